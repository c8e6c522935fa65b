// Painting JPEG images in the coefficient domain: what no paint touches keeps its coefficients,
// what the paint covers shows the fill through libjpeg and through poppler, and no marker that
// could hold a picture survives.

#include "redact/jpeg_blocks.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "image_fixtures.h"
#include "redact/image_codec.h"
#include "redact/image_data.h"

namespace {

using namespace image_fixtures;
using redact::imaging::BlockPaintError;
using redact::imaging::ColorTransform;
using redact::imaging::PixelRect;
using testing_support::TempDir;

// ---------------------------------------------------------------------------------------------
// Reading a JPEG file's coefficients and markers with libjpeg, independent of the code under test

struct ComponentBlocks {
    int h = 1, v = 1;  // sampling factors
    // Block counts of this component, without the dummy blocks libjpeg adds to fill up an MCU. A
    // 61 × 37 picture with 4:2:0 sampling has 8 × 5 luma blocks and 4 × 3 blocks in each chroma
    // component.
    std::uint32_t wide = 0, high = 0;
    std::vector<std::uint16_t> quantisers;  // 64, natural order
    std::vector<JCOEF> coefficients;        // 64 per block, blocks in rows

    // Points at the 64 coefficients of one block, DC first. Blocks lie row by row, so with 8
    // blocks to a row, block (2, 1) starts at (1 * 8 + 2) * 64 = 640. bx and by must be below wide
    // and high.
    const JCOEF* block(std::uint32_t bx, std::uint32_t by) const
    {
        return coefficients.data() + (std::size_t{by} * wide + bx) * DCTSIZE2;
    }
};

// The largest sampling factors are kept beside the components because a block's size in pixels
// depends on the ratio between them and the component's own factors.
struct Blocks {
    int max_h = 1, max_v = 1;
    std::vector<ComponentBlocks> components;
};

// The manager must stay the first member: libjpeg only knows a pointer to it, and jump_back casts
// that pointer back to the whole struct to reach the jump buffer.
struct ReadErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process, which would take the whole test run with it. The
// handler must not return, so it jumps back to the setjmp in read_blocks instead.
[[noreturn]] void jump_back(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ReadErrors*>(cinfo->err)->jump, 1); }

// Copies the coefficients out, because the virtual array belongs to the decompressor and goes away
// when that is destroyed.
ComponentBlocks copy_component(jpeg_decompress_struct& cinfo, jvirt_barray_ptr array, int c)
{
    const jpeg_component_info& info = cinfo.comp_info[c];
    ComponentBlocks out{info.h_samp_factor, info.v_samp_factor, info.width_in_blocks, info.height_in_blocks, {}, {}};
    // libjpeg stores a component's table when its first scan starts, so this pointer can be used
    // only after jpeg_read_coefficients has run.
    out.quantisers.assign(info.quant_table->quantval, info.quant_table->quantval + DCTSIZE2);
    for (JDIMENSION by = 0; by < info.height_in_blocks; ++by) {
        // Asks for one row of blocks at a time, read only (FALSE). The returned pointer holds
        // until the next access to the array, hence the copy inside the loop.
        JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), array, by, 1, FALSE);
        for (JDIMENSION bx = 0; bx < info.width_in_blocks; ++bx)
            out.coefficients.insert(out.coefficients.end(), row[0][bx], row[0][bx] + DCTSIZE2);
    }
    return out;
}

// Gives nothing when libjpeg reports a fatal error, which includes empty input; mere warnings
// about the data do not count. When paint() fails it leaves an empty result, so reading that back
// yields nothing and the calling test stops at its assertion.
std::optional<Blocks> read_blocks(const std::string& jpeg)
{
    // The objects live on the heap and their pointers are set before setjmp and not changed
    // afterwards. Plain local variables changed between setjmp and longjmp would have
    // indeterminate values after the jump.
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto errors = std::make_unique<ReadErrors>();
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jump_back;
    auto blocks = std::make_unique<Blocks>();
    jpeg_create_decompress(cinfo.get());
    // A fatal error in the calls below comes back here with a nonzero value; the decompressor
    // still has to be destroyed to free its memory.
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(cinfo.get());
        return std::nullopt;
    }
    jpeg_mem_src(cinfo.get(), reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(cinfo.get(), TRUE);
    // Undoes only the entropy coding, for all scans, with no dequantising and no inverse DCT. The
    // numbers compared later are therefore the very integers stored in the file, free of decoder
    // rounding.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo.get());
    blocks->max_h = cinfo->max_h_samp_factor;
    blocks->max_v = cinfo->max_v_samp_factor;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks->components.push_back(copy_component(*cinfo, arrays[c], c));
    jpeg_destroy_decompress(cinfo.get());
    return std::move(*blocks);
}

// The code is the second byte of the marker, so APP1, written FF E1, is 0xE1 and equals JPEG_APP0
// + 1.
struct Marker {
    int code = 0;
    std::string data;  // without the length
};

// The markers in front of the first scan, SOI and the tables aside.
std::vector<Marker> header_markers(const std::string& jpeg)
{
    std::vector<Marker> markers;
    std::size_t at = 2;
    // Each step needs four bytes: FF, the code and a big-endian length. Input shorter than that,
    // such as the empty result of a failed paint, gives an empty list. Table and frame segments
    // land in the list as well; the marker test looks only at APPn and COM codes.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int code = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length
            = static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
        // 0xDA starts a scan, after which entropy-coded data follows instead of segments. The
        // length counts its own two bytes, so a value below 2 is invalid and would make length - 2
        // wrap around.
        if (code == 0xDA || length < 2)
            break;
        markers.push_back({code, jpeg.substr(at + 4, length - 2)});
        // With a length of 10 the segment has 8 data bytes and the next marker stands 12 bytes
        // further on.
        at += 2 + length;
    }
    return markers;
}

// ---------------------------------------------------------------------------------------------
// The cases

struct BlockCase {
    // Also becomes the suffix of the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char* name;
    TestJpegOptions options;
    std::uint32_t width = 64, height = 48;
    // x1 and y1 are exclusive. The first rect also decides whether the coefficient test demands
    // wholly painted blocks.
    std::vector<PixelRect> rects;
    // One value per component, in the order decode_jpeg delivers them, so its size must match
    // options.components.
    std::vector<int> fill;  // the decoded samples the paint must show
    ColorTransform transform = ColorTransform::Unspecified;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlockCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

// What a camera or an editor puts in front of the picture: an EXIF block with a thumbnail, an
// ICC profile, Photoshop's resources with another thumbnail, a comment.
const std::vector<std::pair<int, std::string>> k_camera_markers = {
    {JPEG_APP0 + 1, std::string("Exif\0\0", 6) + "thumbnail: \xFF\xD8\xFF\xDB the unredacted photo"},
    {JPEG_APP0 + 2, std::string("ICC_PROFILE\0", 12) + "profile"},
    {JPEG_APP0 + 13, "Photoshop 3.0 8BIM thumbnail"},
    {JPEG_COM, "client: J. Doe"},
};

const std::vector<int> k_grey = {128, 128, 128};

// Every fill is the same mid grey in the file's own terms. Plain CMYK has no C, M or Y ink and K
// 127, which leaves 255 - 127 = 128. Files with inverted CMYK store 255 minus the ink, hence 255,
// 255, 255, 128.
const BlockCase k_cases[] = {
    {"rgb_444", {.luma_sampling = 1}, 67, 45, {{13, 9, 50, 30}}, k_grey},
    {"rgb_420", {}, 61, 37, {{5, 3, 40, 29}}, k_grey},
    {"camera_markers", {.markers = k_camera_markers}, 64, 48, {{20, 0, 44, 48}}, k_grey},
    {"gray", {.in_space = JCS_GRAYSCALE, .components = 1}, 33, 19, {{4, 4, 29, 15}}, {128}},
    {"cmyk_plain", {.in_space = JCS_CMYK, .components = 4}, 40, 40, {{8, 8, 32, 32}}, {0, 0, 0, 127}},
    {"cmyk_adobe_inverted",
     {.in_space = JCS_CMYK, .components = 4, .adobe_marker = true, .markers = k_camera_markers},
     45,
     35,
     {{3, 5, 41, 30}},
     {255, 255, 255, 128}},
    {"ycck_adobe_inverted",
     {.in_space = JCS_CMYK, .components = 4, .adobe_marker = true, .coded_space = JCS_YCCK},
     50,
     34,
     {{10, 2, 44, 31}},
     {255, 255, 255, 128}},
    {"progressive", {.progressive = true, .markers = k_camera_markers}, 70, 50, {{17, 11, 60, 41}}, k_grey},
    {"restart_intervals", {.restart_rows = 1}, 58, 66, {{0, 20, 58, 45}}, k_grey},
    {"to_the_bottom_right_edges", {}, 53, 29, {{30, 10, 53, 29}}, k_grey},
    {"inside_one_block", {.luma_sampling = 1}, 32, 32, {{10, 10, 14, 13}}, k_grey},
    {"two_overlapping_areas", {}, 80, 60, {{4, 4, 40, 30}, {30, 20, 70, 56}}, k_grey},
    {"low_quality", {.quality = 25}, 64, 64, {{8, 8, 56, 56}}, k_grey},
    {"rgb_by_color_transform", {.rgb_without_markers = true}, 80, 72, {{6, 6, 42, 34}}, k_grey, ColorTransform::None},
};

struct Painted {
    std::string source;
    std::string result;
};

// Encodes the case's picture and paints it. A refusal is recorded with ADD_FAILURE, since ASSERT
// macros work only in functions returning void; the result then stays empty.
Painted paint(const BlockCase& c)
{
    const auto samples = photo_samples(c.width, c.height, c.options.components);
    Painted out{encode_test_jpeg(samples, c.width, c.height, c.options), {}};
    auto painted = redact::imaging::paint_jpeg_blocks(out.source, c.rects, c.transform);
    if (!painted) {
        ADD_FAILURE() << "not painted: error " << static_cast<int>(painted.error());
        return out;
    }
    out.result = std::move(*painted);
    return out;
}

// Pixels [from, to) of one axis that the block at `index` holds anything of, for a component
// with `factor` samples to every `max_factor` pixels.
std::pair<std::uint64_t, std::uint64_t> footprint(std::uint32_t index, int factor, int max_factor)
{
    // The factor must divide max_factor. With 4:2:0, block 1 of a chroma component (factor 1 of 2)
    // holds pixels 16 to 32, while luma block 1 (factor 2 of 2) holds 8 to 16.
    const auto scale = static_cast<std::uint64_t>(max_factor / factor);
    return {std::uint64_t{index} * 8 * scale, (std::uint64_t{index} + 1) * 8 * scale};
}

// Where a block stands against the paint: untouched, partly or wholly under it. Paint that
// reaches the picture's edge covers the blocks' padding beyond it.
enum class Cover { None, Part, Whole };

// Whole requires a single rect to contain the block. One that is covered only by two rects
// together counts as Part, for which the coefficient test makes no demand.
Cover cover(const BlockCase& c, const Blocks& blocks, const ComponentBlocks& component, std::uint32_t bx,
            std::uint32_t by)
{
    const auto [x0, x1] = footprint(bx, component.h, blocks.max_h);
    const auto [y0, y1] = footprint(by, component.v, blocks.max_v);
    Cover result = Cover::None;
    for (const auto& rect : c.rects) {
        // In the 53 pixel wide case with paint up to x 53, a full-resolution block spans 48 to 56.
        // Without the stretched edge it would count as Part although none of its visible pixels
        // escape the paint.
        const std::uint64_t right = rect.x1 >= c.width ? UINT64_MAX : rect.x1;
        const std::uint64_t bottom = rect.y1 >= c.height ? UINT64_MAX : rect.y1;
        // Both ranges are half open, so a rect ending at x 8 does not touch the block from 8 to
        // 16.
        if (x0 >= right || x1 <= rect.x0 || y0 >= bottom || y1 <= rect.y0)
            continue;
        if (x0 >= rect.x0 && x1 <= right && y0 >= rect.y0 && y1 <= bottom)
            return Cover::Whole;
        // The search goes on, because a later rect may still contain the whole block.
        result = Cover::Part;
    }
    return result;
}

class JpegBlocksTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(JpegBlocksTest, UntouchedBlocksKeepTheirCoefficientsAndWholeOnesAreFlat)
{
    const auto& c = GetParam();
    const Painted painted = paint(c);
    auto before = read_blocks(painted.source);
    auto after = read_blocks(painted.result);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->components.size(), before->components.size());
    unsigned untouched = 0, whole = 0;
    for (std::size_t k = 0; k < before->components.size(); ++k) {
        const auto& old_blocks = before->components[k];
        const auto& new_blocks = after->components[k];
        // Equal coefficients mean equal picture content only under the same quantisers, and equal
        // block indices mean the same pixels only under the same sampling factors. Both are
        // settled before any block is compared.
        ASSERT_EQ(new_blocks.quantisers, old_blocks.quantisers) << "component " << k;
        ASSERT_EQ(std::pair(new_blocks.h, new_blocks.v), std::pair(old_blocks.h, old_blocks.v));
        // Starts empty for each component. The first wholly painted block sets it, and every later
        // one must have the same DC.
        std::optional<JCOEF> flat_dc;
        for (std::uint32_t by = 0; by < old_blocks.high; ++by)
            for (std::uint32_t bx = 0; bx < old_blocks.wide; ++bx) {
                const JCOEF* was = old_blocks.block(bx, by);
                const JCOEF* is = new_blocks.block(bx, by);
                switch (cover(c, *before, old_blocks, bx, by)) {
                case Cover::None:
                    ++untouched;
                    ASSERT_TRUE(std::equal(was, was + DCTSIZE2, is))
                        << "component " << k << " block " << bx << ", " << by;
                    break;
                case Cover::Whole:
                    ++whole;
                    // Zero AC coefficients make the decoded block one flat value, so no trace of
                    // the picture's detail remains in it.
                    EXPECT_TRUE(std::all_of(is + 1, is + DCTSIZE2, [](JCOEF v) { return v == 0; }));
                    EXPECT_EQ(is[0], flat_dc.value_or(is[0])) << "component " << k << " block " << bx << ", " << by;
                    flat_dc = is[0];
                    break;
                // Such a block mixes fill and picture in all its coefficients, so it is judged by
                // decoded samples in the next test.
                case Cover::Part: break;
                }
            }
    }
    // Each case keeps some blocks and paints some, or it would show nothing.
    EXPECT_GT(untouched, 0u);
    // A rect at least 32 pixels wide spans a full block column even for 16-pixel chroma blocks. A
    // small one may hold no whole block: inside_one_block paints only x 10 to 14 of the block from
    // 8 to 16.
    if (c.rects[0].x1 - c.rects[0].x0 >= 32) {
        EXPECT_GT(whole, 0u);
    }
}

// Mean distance of the decoded samples from `expected` over pixels that `keep` accepts.
template <class Keep, class Expected>
double mean_distance(const redact::imaging::JpegImage& image, Keep keep, Expected expected)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (!keep(x, y))
                continue;
            for (unsigned k = 0; k < image.components; ++k) {
                const std::size_t i = (std::size_t{y} * image.width + x) * image.components + k;
                // The cast matters where char is signed: a sample of 200 would otherwise read as
                // -56. `expected` gets both the sample index, for comparing with another image,
                // and the component, for comparing with a fill.
                sum += std::abs(static_cast<unsigned char>(image.samples[i]) - expected(i, k));
                ++count;
            }
        }
    // No accepted pixel gives 0 rather than 0 / 0, whose NaN would fail the callers' upper bounds.
    // It happens for inside_one_block with margin 2, which would need x >= 12 and x < 12.
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

// Inside a rect by at least `margin` pixels from each edge that is not the picture's.
bool inside(const BlockCase& c, std::uint32_t x, std::uint32_t y, std::uint32_t margin)
{
    // One rect must hold the pixel with its margin; rects are not joined. For the rect 30, 10 to
    // 53, 29 in a 53 × 29 picture, margin 18 leaves pixels 48 to 52 of row 28, as the right and
    // bottom edges need no margin.
    return std::any_of(c.rects.begin(), c.rects.end(), [&](const PixelRect& r) {
        const bool xs = x >= r.x0 + (r.x0 == 0 ? 0 : margin) && x + (r.x1 >= c.width ? 0 : margin) < r.x1;
        const bool ys = y >= r.y0 + (r.y0 == 0 ? 0 : margin) && y + (r.y1 >= c.height ? 0 : margin) < r.y1;
        return xs && ys;
    });
}

// Away from every rect by at least `margin` pixels.
bool outside(const BlockCase& c, std::uint32_t x, std::uint32_t y, std::uint32_t margin)
{
    return std::none_of(c.rects.begin(), c.rects.end(), [&](const PixelRect& r) {
        // A pixel counts as near only if it is within the margin on both axes. For a rect from x
        // 10 to 14 and margin 2, columns 8 to 15 are near, while 7 and 16 are outside.
        return x + margin >= r.x0 && x < r.x1 + margin && y + margin >= r.y0 && y < r.y1 + margin;
    });
}

TEST_P(JpegBlocksTest, LibjpegShowsTheFillUnderThePaintAndThePictureBesideIt)
{
    const auto& c = GetParam();
    const Painted painted = paint(c);
    auto before = redact::imaging::decode_jpeg(painted.source, c.transform);
    auto after = redact::imaging::decode_jpeg(painted.result, c.transform);
    ASSERT_TRUE(before && after);
    // The lambda `original` reads the old samples at indices computed from the new image, so both
    // must have the same shape.
    ASSERT_EQ(std::tuple(after->width, after->height, after->components),
              std::tuple(before->width, before->height, before->components));
    // Readers take the colour transform from this marker, and whether CMYK samples are inverted is
    // commonly judged by it, so losing it would change the colours of the whole picture.
    EXPECT_EQ(after->adobe_marker, before->adobe_marker);
    auto fill = [&](std::size_t, unsigned k) { return c.fill[k]; };
    auto original = [&](std::size_t i, unsigned) { return static_cast<unsigned char>(before->samples[i]); };
    // Wholly painted blocks: the fill within rounding, pixel by pixel.
    for (std::uint32_t y = 0; y < after->height; ++y) {
        for (std::uint32_t x = 0; x < after->width; ++x) {
            // With 4:2:0 a chroma block is 16 pixels wide, and smooth upsampling mixes in the
            // neighbouring chroma sample, 2 pixels on. At 18 pixels from the edge both samples
            // come from wholly painted blocks.
            if (!inside(c, x, y, 18))
                continue;
            for (unsigned k = 0; k < after->components; ++k) {
                const std::size_t i = (std::size_t{y} * after->width + x) * after->components + k;
                ASSERT_NEAR(static_cast<unsigned char>(after->samples[i]), c.fill[k], 2)
                    << "x " << x << " y " << y << " component " << k;
            }
        }
    }
    // Blocks painted in part: the fill and the picture within the quantisers' steps.
    const double step = c.options.quality >= 75 ? 1.0 : 2.0;
    // The bounds double for quality 25, to 4 for the fill and 3 for the picture, because coarser
    // quantisers leave larger errors in the blocks that hold both.
    EXPECT_LT(mean_distance(
                  *after, [&](auto x, auto y) { return inside(c, x, y, 2); }, fill),
              2.0 * step);
    EXPECT_LT(mean_distance(
                  *after, [&](auto x, auto y) { return outside(c, x, y, 2); }, original),
              1.5 * step);
    // Here equality is exact: these pixels depend only on blocks whose coefficients were kept. A
    // margin of 34 is the 18 pixels of block and upsampling reach plus one more 16-pixel block.
    EXPECT_EQ(mean_distance(
                  *after, [&](auto x, auto y) { return outside(c, x, y, 34); }, original),
              0.0);
}

TEST_P(JpegBlocksTest, NoMarkerThatCouldHoldAPictureIsLeft)
{
    const auto& c = GetParam();
    const Painted painted = paint(c);
    const auto source = header_markers(painted.source);
    auto has = [](const std::vector<Marker>& markers, int code, std::string_view prefix) {
        return std::any_of(markers.begin(), markers.end(),
                           [&](const Marker& m) { return m.code == code && m.data.starts_with(prefix); });
    };
    for (const auto& marker : header_markers(painted.result)) {
        const bool app = marker.code >= JPEG_APP0 && marker.code <= JPEG_APP0 + 15;
        EXPECT_FALSE(marker.code == JPEG_COM) << "a comment";
        if (marker.code == JPEG_APP0) {
            // A JFIF segment without a thumbnail has exactly 14 data bytes, so the size proves
            // that none is embedded. The explicit length 5 keeps the NUL that belongs to the
            // identifier.
            EXPECT_EQ(marker.data.substr(0, 5) + std::to_string(marker.data.size()), std::string("JFIF\0", 5) + "14");
        } else if (marker.code == JPEG_APP0 + 14) {
            // Five identifier bytes, three 16-bit fields and the transform byte make 12, which
            // leaves no room for anything else.
            EXPECT_EQ(marker.data.substr(0, 5) + std::to_string(marker.data.size()), "Adobe12");
        } else {
            EXPECT_FALSE(app) << "APP" << marker.code - JPEG_APP0;
        }
    }
    const auto result = header_markers(painted.result);
    // The two markers that steer colour decoding must be neither lost nor added: a file without
    // them, as in rgb_by_color_transform, would be read differently if one appeared.
    EXPECT_EQ(has(result, JPEG_APP0, "JFIF"), has(source, JPEG_APP0, "JFIF"));
    EXPECT_EQ(has(result, JPEG_APP0 + 14, "Adobe"), has(source, JPEG_APP0 + 14, "Adobe"));
}

// ---------------------------------------------------------------------------------------------
// Poppler's view of the painted image inside a PDF

struct Raster {
    std::uint32_t width = 0, height = 0;
    std::string rgb;
};

// Renders the one-page PDF drawing the JPEG (colour space `space`) at one pixel per point.
Raster render_in_pdf(const TempDir& dir, const std::string& jpeg, const BlockCase& c, const std::string& name)
{
    // Indexed by the number of components; 0 and 2 have no entry because no case uses them.
    static const char* const spaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
    std::string entries = "/Width " + std::to_string(c.width) + " /Height " + std::to_string(c.height)
        + " /BitsPerComponent 8 /ColorSpace " + spaces[c.options.components] + " /Filter /DCTDecode";
    // The PDF has to undo the inversion itself: with this array, stored 255, 255, 255, 128 becomes
    // ink 0, 0, 0, 127.
    if (c.options.adobe_marker)
        entries += " /Decode [1 0 1 0 1 0 1 0]";
    // Tells the reader that the three components are already RGB, matching what the painter was
    // told through the case's transform.
    if (c.transform == ColorTransform::None)
        entries += " /DecodeParms << /ColorTransform 0 >>";
    // Puts the picture at the top left of a page 792 points high, where the crop below starts. A
    // height of 48 places its lower edge at y 744.
    const std::string content = "q " + std::to_string(c.width) + " 0 0 " + std::to_string(c.height) + " 0 "
        + std::to_string(792 - c.height) + " cm /Im0 Do Q";
    write_image_pdf(dir.file(name + ".pdf"), content, entries, jpeg);
    // 72 dpi makes one raster pixel per point and so per image sample. With -singlefile the output
    // is name.ppm, without a page number.
    auto run = testing_support::run_tool({"pdftoppm", "-r", "72", "-singlefile", "-x", "0", "-y", "0", "-W",
                                          std::to_string(c.width), "-H", std::to_string(c.height),
                                          dir.file(name + ".pdf"), dir.file(name)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A message from the renderer fails the case even if the exit code is 0.
    EXPECT_EQ(run.err, "");
    std::ifstream file(dir.file(name + ".ppm"), std::ios::binary);
    std::string magic;
    Raster raster;
    int depth = 0;
    file >> magic >> raster.width >> raster.height >> depth;
    // Exactly one white-space byte separates the header from the pixels. Skipping more would
    // swallow samples whose values happen to be white space.
    file.get();
    raster.rgb.assign(std::istreambuf_iterator<char>(file), {});
    return raster;
}

TEST_P(JpegBlocksTest, PopplerShowsTheFillInsideAPdf)
{
    const auto& c = GetParam();
    const Painted painted = paint(c);
    TempDir dir;
    const Raster before = render_in_pdf(dir, painted.source, c, "before");
    const Raster after = render_in_pdf(dir, painted.result, c, "after");
    // Also catches a rendering that produced no file, before the loop indexes into the pixels.
    ASSERT_EQ(after.rgb.size(), std::size_t{c.width} * c.height * 3);
    ASSERT_EQ(before.rgb.size(), after.rgb.size());
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::size_t i = (std::size_t{y} * c.width + x) * 3;
            for (unsigned k = 0; k < 3; ++k) {
                const int now = static_cast<unsigned char>(after.rgb[i + k]);
                if (inside(c, x, y, 18)) {
                    ASSERT_NEAR(now, 128, 4) << "x " << x << " y " << y;  // every fill shows as mid grey
                } else if (outside(c, x, y, 34)) {
                    ASSERT_EQ(now, static_cast<unsigned char>(before.rgb[i + k])) << "x " << x << " y " << y;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegBlocksTest, ::testing::ValuesIn(k_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------------------------------------
// Data that cannot be painted

struct RefusalCase {
    const char* name;
    std::string data;
    // Counts bytes of decoded samples: 32 × 32 pixels of 3 components need 3072, so the case with
    // 3071 falls one short.
    std::uint64_t limit = redact::imaging::k_decode_limit;
};

std::string good_jpeg() { return encode_test_jpeg(photo_samples(32, 32, 3), 32, 32, {}); }

TEST(JpegBlocks, DataThatCannotBeReadToItsEndIsRefused)
{
    const std::string good = good_jpeg();
    const RefusalCase cases[] = {
        {"empty", ""},
        {"not_a_jpeg", "%PDF-1.7 this is not a picture"},
        {"cut_short", good.substr(0, good.size() * 2 / 3)},
        {"over_the_limit", good, 32 * 32 * 3 - 1},
    };
    for (const auto& c : cases) {
        auto painted = redact::imaging::paint_jpeg_blocks(c.data, std::vector<PixelRect>{{0, 0, 8, 8}},
                                                          ColorTransform::Unspecified, c.limit);
        // error() may be read only when there is no value, so this has to stop the test first.
        ASSERT_FALSE(painted) << c.name;
        EXPECT_EQ(painted.error(), BlockPaintError::Damaged) << c.name;
    }
    // The same file and rect succeed under the default limit, which shows that the refusals above
    // come from the data or the limit and not from the rect.
    EXPECT_TRUE(redact::imaging::paint_jpeg_blocks(good, std::vector<PixelRect>{{0, 0, 8, 8}}));
}

}  // namespace

// A whole picture larger than one decode may take is called too large, with the limit, never
// damaged: its headers are read, its data is not.
TEST(RepaintJpeg, APictureBeyondTheDecodeLimitIsTooLargeNotDamaged)
{
    std::string file = encode_test_jpeg(photo_samples(16, 16, 3), 16, 16, TestJpegOptions{});
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow, which
    // puts the height at offset 5 and the width at 7, both big-endian.
    std::size_t sof = file.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (std::size_t at : {sof + 5, sof + 7}) {  // height, then width: 17000 each
        // 17000 is 0x4268, stored as 42 68. The samples would take 17000 × 17000 × 3 = 867,000,000
        // bytes, above 512 MiB (536,870,912), while the scan still holds only 16 × 16 pixels.
        file[at] = static_cast<char>(17000 >> 8);
        file[at + 1] = static_cast<char>(17000 & 0xFF);
    }
    // Draws the picture over 100 × 100 units at the origin, so the mark overlaps it and it has to
    // be repainted.
    const pdf::Matrix placement{100, 0, 0, 100, 0, 0};
    const redact::RedactRect mark{0, 0, 10, 10, std::nullopt};
    auto outcome = redact::imaging::repaint_jpeg(file, ColorTransform::Unspecified, std::span(&placement, 1),
                                                 std::span(&mark, 1));
    EXPECT_EQ(outcome.result, redact::imaging::ImageResult::Unreadable);
    EXPECT_EQ(outcome.reason, "it is too large to decode: its samples would take more than 512 MiB");
}

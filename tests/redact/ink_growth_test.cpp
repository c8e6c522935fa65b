#include "redact/ink_growth.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "image_fixtures.h"
#include "scan_fixtures.h"

namespace {

using namespace image_fixtures;
using redact::GrayImage;
using redact::RedactRect;
using redact::imaging::ImagePlacement;
using redact::imaging::Matrix;
using redact::imaging::PixelRect;
using scan_fixtures::Bitmap;
using scan_fixtures::Fax;
using testing_support::TempDir;

// One printed line of a scan, 80 × 40 pixels, in blocks of ink: a four-letter word whose OCR box
// holds the first three letters but not the fourth, nor the third letter's descender; then the
// next word a word space (3 pixels) away. The letters of a word stand 2 pixels apart.
constexpr std::uint32_t k_width = 80;
constexpr std::uint32_t k_height = 40;
constexpr PixelRect k_box{4, 12, 24, 28};
// Half the box's height above and below, a character (0.6 of its height, 10 pixels) to each side.
constexpr PixelRect k_reach{0, 4, 34, 36};
// The whole first word: its fourth letter ends at column 30, its descender at row 32.
constexpr PixelRect k_word{4, 12, 30, 32};

struct Line {
    bool underline = false;          // a rule under both words, touching the descender
    std::uint32_t next_word = 33;    // where the next word starts
    std::uint32_t next_letters = 5;  // how wide its letters are
    bool stroke_from_above = false;  // a stroke of the line above, reaching down onto the first letter
};

Bitmap scan_line(const Line& line)
{
    Bitmap bitmap{k_width, k_height, std::vector<std::uint8_t>(std::size_t{k_width} * k_height, 0)};
    auto ink = [&](PixelRect r) {
        for (std::uint32_t y = r.y0; y < r.y1; ++y)
            for (std::uint32_t x = r.x0; x < r.x1; ++x)
                bitmap.black[std::size_t{y} * k_width + x] = 1;
    };
    for (std::uint32_t x : {4u, 11u, 18u, 25u})
        ink({x, 12, x + 5, 28});
    ink({20, 28, 22, 32});  // the descender
    for (std::uint32_t i = 0; i < 3; ++i)
        ink({line.next_word + 7 * i, 12, line.next_word + 7 * i + line.next_letters, 28});
    if (line.underline)
        ink({2, 32, 70, 34});
    if (line.stroke_from_above)
        ink({5, 0, 7, 12});
    return bitmap;
}

GrayImage gray(const Bitmap& bitmap, std::uint8_t ink = 0, std::uint8_t paper = 255)
{
    GrayImage image{bitmap.width, bitmap.height, {}};
    for (std::uint8_t black : bitmap.black)
        image.pixels.push_back(black ? ink : paper);
    return image;
}

// ---------------------------------------------------------------------------------------------
// The core

struct GrowCase {
    const char* name;
    GrayImage image;
    PixelRect expected;
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.name; }

class GrowOverInk : public testing::TestWithParam<GrowCase> {};

TEST_P(GrowOverInk, CoversTheWordAndStopsAtItsEnd)
{
    EXPECT_EQ(redact::grow_over_ink(GetParam().image, k_box, k_reach), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowOverInk,
    testing::Values(
        // The letter wholly beside the box and the descender below it join the box.
        GrowCase{"last_letter_and_descender", gray(scan_line({})), k_word},
        // The rule runs on under the next word and out of the reach: it carries nothing along.
        GrowCase{"underline_under_both_words", gray(scan_line({.underline = true})), k_word},
        // Only a letter gap away, the next word's first letter would join; it lies across the
        // reach's edge and is cut off there.
        GrowCase{"next_word_a_letter_gap_away", gray(scan_line({.next_word = 32})), k_word},
        // A narrow letter of the next word inside the reach: a word space away, it stays out.
        GrowCase{"narrow_next_word_within_the_reach", gray(scan_line({.next_letters = 1})), k_word},
        // A stroke from the line above runs out of the reach's top: it does not lift the region.
        GrowCase{"stroke_from_the_line_above", gray(scan_line({.stroke_from_above = true})), k_word},
        // A pale scan: gray ink on gray paper is still ink.
        GrowCase{"gray_ink_on_gray_paper", gray(scan_line({.underline = true}), 90, 200), k_word},
        // Paper alone has no ink to grow over.
        GrowCase{"blank_paper",
                 gray(Bitmap{k_width, k_height, std::vector<std::uint8_t>(std::size_t{k_width} * k_height, 0)}), k_box},
        // Noise of a few levels is not ink.
        GrowCase{"faint_noise", gray(scan_line({}), 240, 250), k_box}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(GrowOverInk, SeedOutsideThePictureIsGivenBack)
{
    const PixelRect outside{100, 100, 120, 110};
    EXPECT_EQ(redact::grow_over_ink(gray(scan_line({})), outside, {90, 90, 130, 120}), outside);
}

// ---------------------------------------------------------------------------------------------
// The reach on the page

void expect_near(const RedactRect& actual, const RedactRect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 0.01);
    EXPECT_NEAR(actual.y, expected.y, 0.01);
    EXPECT_NEAR(actual.width, expected.width, 0.01);
    EXPECT_NEAR(actual.height, expected.height, 0.01);
    EXPECT_EQ(actual.text_to_blank, expected.text_to_blank);
}

struct ReachCase {
    const char* name;
    RedactRect mark;
    RedactRect expected;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

class InkReach : public testing::TestWithParam<ReachCase> {};

TEST_P(InkReach, HalfALineAboveAndBelowACharacterToEachSide)
{
    expect_near(redact::ink_reach(GetParam().mark), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InkReach,
    testing::Values(
        // Three characters in 30 points: 10 to each side.
        ReachCase{"text_gives_the_character_width", {100, 200, 30, 10, "abc"}, {90, 195, 50, 20, "abc"}},
        // Characters, not bytes: two of the three take more than one byte in UTF-8.
        ReachCase{"characters_not_bytes", {100, 200, 30, 10, "\u00e9\u20acx"}, {90, 195, 50, 20, "\u00e9\u20acx"}},
        // Without its characters a mark's character is 0.6 of its height.
        ReachCase{"drawn_area", {100, 200, 30, 10, std::nullopt}, {94, 195, 42, 20, std::nullopt}},
        ReachCase{"select_all_mark", {100, 200, 30, 10, ""}, {94, 195, 42, 20, ""}},
        ReachCase{"drawn_from_its_top_right", {130, 210, -30, -10, std::nullopt}, {94, 195, 42, 20, std::nullopt}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------------------------------------
// Marks over image placements

// The line drawn one pixel to a point, its top-left corner at (100, 540).
const Matrix k_placement{k_width, 0, 0, k_height, 100, 500};
// k_box on the page, carrying the two characters it took (a character 10 points wide).
const RedactRect k_mark{104, 512, 20, 16, "ab"};
// k_word on the page.
const RedactRect k_grown{104, 508, 26, 20, "ab"};
// A mark over nothing, which stays as it is.
const RedactRect k_far{300, 300, 20, 10, "cd"};

std::vector<RedactRect> grow(QPDFObjectHandle image, const Matrix& placement = k_placement)
{
    const ImagePlacement placements[] = {{image, placement, "Im0"}};
    const RedactRect marks[] = {k_mark, k_far};
    return redact::grow_to_ink(placements, marks);
}

std::string gray_samples(const Bitmap& bitmap)
{
    std::string out;
    for (std::uint8_t black : bitmap.black)
        out += black ? '\0' : '\xFF';
    return out;
}

const std::string k_gray = " /ColorSpace /DeviceGray /BitsPerComponent ";

struct EncodingCase {
    const char* name;
    // The image's dictionary entries beyond its size, and its stored data, for the picture.
    std::function<std::pair<std::string, std::string>(const TempDir&, const Bitmap&)> encode;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

const EncodingCase k_encodings[] = {
    {"gray_samples",
     [](const TempDir&, const Bitmap& b) {
         return std::pair{k_gray + "8", gray_samples(b)};
     }},
    {"rgb_samples_behind_flate",
     [](const TempDir&, const Bitmap& b) {
         std::string rgb;
         for (char sample : gray_samples(b))
             rgb += std::string(3, sample);
         return std::pair{std::string("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"),
                          zlib_compress(rgb)};
     }},
    // 1 for black, as /Decode [1 0] reads it.
    {"bits_with_inverting_decode",
     [](const TempDir&, const Bitmap& b) {
         return std::pair{k_gray + "1 /Decode [1 0] /Filter /FlateDecode", zlib_compress(scan_fixtures::pack(b, true))};
     }},
    // 1-bit indices into a palette of white, then black.
    {"indexed_palette",
     [](const TempDir&, const Bitmap& b) {
         return std::pair{std::string("/ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF000000>] /BitsPerComponent 1"),
                          scan_fixtures::pack(b, true)};
     }},
    {"stencil_mask",
     [](const TempDir&, const Bitmap& b) {
         return std::pair{std::string("/ImageMask true"), scan_fixtures::pack(b, false)};
     }},
    {"jpeg",
     [](const TempDir&, const Bitmap& b) {
         TestJpegOptions options{JCS_GRAYSCALE, 1};
         options.quality = 95;
         return std::pair{k_gray + "8 /Filter /DCTDecode",
                          encode_test_jpeg(gray_samples(b), k_width, k_height, options)};
     }},
    // No /ColorSpace: the data's own gray holds.
    {"jpeg_2000",
     [](const TempDir&, const Bitmap& b) {
         return std::pair{std::string("/Filter /JPXDecode"),
                          scan_fixtures::encode_jpx(gray_samples(b), k_width, k_height, 1, OPJ_CLRSPC_GRAY)};
     }},
    {"ccitt_group_4",
     [](const TempDir& dir, const Bitmap& b) {
         return std::pair{k_gray + "1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 80 /Rows 40 >>",
                          scan_fixtures::encode_fax(dir, b, {Fax::G4})};
     }},
    {"jbig2",
     [](const TempDir& dir, const Bitmap& b) {
         return std::pair{
             k_gray + "1 /Filter /JBIG2Decode",
             scan_fixtures::jbig2_mmr_page(scan_fixtures::encode_fax(dir, b, {Fax::G4}), k_width, k_height)};
     }},
};

class GrowToInk : public testing::TestWithParam<EncodingCase> {};

TEST_P(GrowToInk, MarkTakesTheWholeWordOnThePage)
{
    TempDir dir;
    auto [entries, data] = GetParam().encode(dir, scan_line({.underline = true}));
    QPDF qpdf;
    qpdf.emptyPDF();
    auto grown = grow(make_image(qpdf, "/Width 80 /Height 40 " + entries, data));
    ASSERT_EQ(grown.size(), 2u);
    expect_near(grown[0], k_grown);
    EXPECT_EQ(grown[1], k_far);
}

INSTANTIATE_TEST_SUITE_P(Encodings, GrowToInk, testing::ValuesIn(k_encodings),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A scan stored on its side and drawn turned a quarter: the words run down the grid's columns.
TEST(GrowToInk, ImageDrawnTurnedAQuarter)
{
    const Bitmap line = scan_line({.underline = true});
    Bitmap turned{k_height, k_width, std::vector<std::uint8_t>(line.black.size(), 0)};
    for (std::uint32_t y = 0; y < k_height; ++y)
        for (std::uint32_t x = 0; x < k_width; ++x)
            turned.black[std::size_t{x} * k_height + y] = line.at(x, y);
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle image = make_image(qpdf, "/Width 40 /Height 80" + k_gray + "8", gray_samples(turned));
    // Grid column x' and row y' land where the upright line's pixel (y', x') does.
    auto grown = grow(image, {0, -double{k_height}, -double{k_width}, 0, 180, 540});
    ASSERT_EQ(grown.size(), 2u);
    expect_near(grown[0], k_grown);
    EXPECT_EQ(grown[1], k_far);
}

// A scan split into layers: a flat black picture shows through a stencil mask that holds the
// letters' shapes.
TEST(GrowToInk, LettersInTheStencilMaskOfAFlatPicture)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle mask = make_image(qpdf, "/Width 80 /Height 40 /ImageMask true",
                                       scan_fixtures::pack(scan_line({.underline = true}), false));
    QPDFObjectHandle flat = make_image(qpdf, "/Width 8 /Height 4" + k_gray + "8", std::string(32, '\0'));
    flat.getDict().replaceKey("/Mask", mask);
    auto grown = grow(flat);
    ASSERT_EQ(grown.size(), 2u);
    expect_near(grown[0], k_grown);
    EXPECT_EQ(grown[1], k_far);
}

// A small picture drawn large: each pixel is 10 points square, larger than a character. The ink
// the mark reaches is taken no further than the reach on the page.
TEST(GrowToInk, CoarsePixelsAreCutToTheReach)
{
    std::string samples(8 * 4, '\xFF');
    samples.replace(8, 3, 3, '\0');  // the second row's first three pixels
    QPDF qpdf;
    qpdf.emptyPDF();
    const ImagePlacement placements[]
        = {{make_image(qpdf, "/Width 8 /Height 4" + k_gray + "8", samples), k_placement, "Im0"}};
    // Over the second pixel of that row; its one character makes the reach 6 points to each side.
    const RedactRect marks[] = {{112, 522, 6, 6, "a"}};
    auto grown = redact::grow_to_ink(placements, marks);
    ASSERT_EQ(grown.size(), 1u);
    expect_near(grown[0], {106, 520, 18, 10, "a"});
}

struct UnchangedCase {
    const char* name;
    std::string entries;
    std::string data;
};

void PrintTo(const UnchangedCase& c, std::ostream* out) { *out << c.name; }

class GrowToInkUnchanged : public testing::TestWithParam<UnchangedCase> {};

TEST_P(GrowToInkUnchanged, MarksStayAsTheyWere)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    auto grown = grow(make_image(qpdf, GetParam().entries, GetParam().data));
    EXPECT_EQ(grown, (std::vector<RedactRect>{k_mark, k_far}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowToInkUnchanged,
    testing::Values(UnchangedCase{"damaged_flate", "/Width 80 /Height 40" + k_gray + "8 /Filter /FlateDecode",
                                  "not deflated"},
                    UnchangedCase{"samples_short_of_the_grid", "/Width 80 /Height 40" + k_gray + "8",
                                  gray_samples(scan_line({})).substr(0, 80 * 20)},
                    UnchangedCase{"unknown_filter", "/Width 80 /Height 40" + k_gray + "8 /Filter /NoSuchDecode",
                                  gray_samples(scan_line({}))},
                    UnchangedCase{"damaged_jpeg", "/Width 80 /Height 40" + k_gray + "8 /Filter /DCTDecode",
                                  "\xFF\xD8\xFF\xDB not a JPEG"},
                    // A palette over colours that need a tint transform, which this step does not run.
                    UnchangedCase{"palette_over_a_separation",
                                  "/Width 80 /Height 40 /ColorSpace [/Indexed [/Separation /Spot /DeviceGray << "
                                  "/FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] 1 <00FF>] "
                                  "/BitsPerComponent 8",
                                  gray_samples(scan_line({}))},
                    UnchangedCase{"no_size", k_gray + "8", gray_samples(scan_line({}))},
                    // Samples past the decode limit are refused before a byte is decoded.
                    UnchangedCase{"over_the_decode_limit", "/Width 100000 /Height 100000" + k_gray + "8", "tiny"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(GrowToInk, MarksOverNoImageStay)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle image = make_image(qpdf, "/Width 80 /Height 40" + k_gray + "8", gray_samples(scan_line({})));
    // The image drawn elsewhere on the page.
    EXPECT_EQ(grow(image, {k_width, 0, 0, k_height, 400, 100}), (std::vector<RedactRect>{k_mark, k_far}));
    // No image at all.
    const RedactRect marks[] = {k_mark, k_far};
    EXPECT_EQ(redact::grow_to_ink({}, marks), (std::vector<RedactRect>{k_mark, k_far}));
}

}  // namespace

#include "redact/image_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "image_fixtures.h"
#include "redact/placements.h"

namespace {

using redact::RedactRect;
using namespace redact::imaging;
using image_fixtures::encode_test_jpeg;
using image_fixtures::photo_samples;
using image_fixtures::TestJpegOptions;

// ---------------------------------------------------------------------------------------------
// Marks mapped onto an image's sample grid

struct PixelCase {
    const char* name;
    Matrix placement;
    RedactRect mark;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<PixelRect> expected;
};

const float k_nan = std::nanf("");
const float k_half_sqrt2 = 70.710678f;  // 100 · cos 45°

const PixelCase k_pixel_cases[] = {
    // 400 × 200 image drawn as 200 × 100 units at (50, 600); the mark is its upper-left quarter.
    {"upper_left_quarter", {200, 0, 0, 100, 50, 600}, {50, 650, 100, 50}, 400, 200, PixelRect{0, 0, 200, 100}},
    {"lower_right_quarter", {200, 0, 0, 100, 50, 600}, {150, 600, 100, 50}, 400, 200, PixelRect{200, 100, 400, 200}},
    // Touching an edge from outside covers nothing: umax, umin, vmax or vmin exactly on the edge.
    {"touches_left_edge", {200, 0, 0, 100, 50, 600}, {0, 600, 50, 100}, 400, 200, std::nullopt},
    {"touches_right_edge", {200, 0, 0, 100, 50, 600}, {250, 600, 30, 100}, 400, 200, std::nullopt},
    {"touches_bottom_edge", {200, 0, 0, 100, 50, 600}, {50, 580, 200, 20}, 400, 200, std::nullopt},
    {"touches_top_edge", {200, 0, 0, 100, 50, 600}, {50, 700, 200, 20}, 400, 200, std::nullopt},
    {"misses_entirely", {200, 0, 0, 100, 50, 600}, {400, 100, 10, 10}, 400, 200, std::nullopt},
    {"larger_than_image", {200, 0, 0, 100, 50, 600}, {0, 0, 612, 792}, 400, 200, PixelRect{0, 0, 400, 200}},
    {"huge_coordinates", {200, 0, 0, 100, 50, 600}, {-1e30f, -1e30f, 2e30f, 2e30f}, 400, 200,
     PixelRect{0, 0, 400, 200}},
    // A mark with negative extent spans the same corners as its normalised twin.
    {"negative_width", {200, 0, 0, 100, 50, 600}, {150, 700, -100, -50}, 400, 200, PixelRect{0, 0, 200, 100}},
    // Partial pixels count whole: 0.3 of 10 columns starts in column 0 and ends in column 3.
    {"partial_pixels_round_outward", {10, 0, 0, 10, 0, 0}, {0.5f, 0.5f, 2.4f, 1}, 10, 10, PixelRect{0, 8, 3, 10}},
    // Quarter turn: x' = −200·v + 300, y' = 100·u + 500.
    {"quarter_turn", {0, 100, -200, 0, 300, 500}, {200, 500, 100, 25}, 40, 20, PixelRect{0, 10, 10, 20}},
    // 45° turn: a 10 × 10 mark at the centre maps to a diamond; its bounding box is painted.
    {"rotated_45_paints_bounding_box", {k_half_sqrt2, k_half_sqrt2, -k_half_sqrt2, k_half_sqrt2, 100, 100},
     {95, 165.710678f, 10, 10}, 100, 100, PixelRect{42, 42, 58, 58}},
    // Upside-down placement (negative d): rows are still counted from the image's top.
    {"flipped_vertically", {200, 0, 0, -100, 50, 700}, {50, 650, 100, 50}, 400, 200, PixelRect{0, 100, 200, 200}},
    {"singular_zero_width", {0, 0, 0, 100, 50, 600}, {0, 0, 612, 792}, 400, 200, std::nullopt},
    {"singular_all_zero", {0, 0, 0, 0, 0, 0}, {0, 0, 612, 792}, 400, 200, std::nullopt},
    {"nan_mark", {200, 0, 0, 100, 50, 600}, {k_nan, 650, 100, 50}, 400, 200, std::nullopt},
    {"nan_matrix", {k_nan, 0, 0, 100, 50, 600}, {50, 650, 100, 50}, 400, 200, std::nullopt},
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class PixelRectTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelRectTest, MapsMarkOntoSampleGrid)
{
    const auto& c = GetParam();
    EXPECT_EQ(pixel_rect(c.placement, c.mark, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelRectTest, ::testing::ValuesIn(k_pixel_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(PixelRects, KeepMarkOrderAndDropMisses)
{
    const RedactRect marks[] = {{150, 600, 100, 50}, {0, 0, 10, 10}, {50, 650, 100, 50}};
    auto rects = pixel_rects({200, 0, 0, 100, 50, 600}, marks, 400, 200);
    EXPECT_EQ(rects, (std::vector<PixelRect>{{200, 100, 400, 200}, {0, 0, 200, 100}}));
}

// A rotated image: the pixels painted are those whose square shares area with the mark, not the
// bounding box of the mark's outline on the grid (which can hold the whole image when the mark
// misses it).
struct RotatedCase {
    const char* name;
    double degrees;
    RedactRect mark;
};

const RotatedCase k_rotated_cases[] = {
    {"misses_above_the_image", 30, {-1000, 190, 2000, 300}},  // its outline's box covers the grid
    {"left_edge", 30, {-200, -200, 240, 800}},
    {"upper_strip", 45, {-500, 60, 1200, 25}},
    {"corner", 30, {30, -100, 60, 121}},
    {"upside_down", 200, {-80, -40, 70, 50}},
    {"whole_image", 75, {-500, -500, 1000, 1000}},
};

// Whether two convex quadrilaterals share area: no axis of either separates them.
bool share_area(const std::array<pdf::Point, 4>& p, const std::array<pdf::Point, 4>& q)
{
    for (const auto* shape : {&p, &q})
        for (std::size_t i = 0; i < 4; ++i) {
            const pdf::Point a = (*shape)[i], b = (*shape)[(i + 1) % 4];
            const double nx = b.y - a.y, ny = a.x - b.x;
            double p_lo = INFINITY, p_hi = -INFINITY, q_lo = INFINITY, q_hi = -INFINITY;
            for (const auto& v : p) {
                p_lo = std::fmin(p_lo, nx * v.x + ny * v.y);
                p_hi = std::fmax(p_hi, nx * v.x + ny * v.y);
            }
            for (const auto& v : q) {
                q_lo = std::fmin(q_lo, nx * v.x + ny * v.y);
                q_hi = std::fmax(q_hi, nx * v.x + ny * v.y);
            }
            const double tolerance = 1e-6 * (std::fabs(nx) + std::fabs(ny));
            if (p_hi <= q_lo + tolerance || q_hi <= p_lo + tolerance)
                return false;
        }
    return true;
}

class RotatedPlacementTest : public ::testing::TestWithParam<RotatedCase> {};

TEST_P(RotatedPlacementTest, PaintsThePixelsTheMarkReachesAndNoOther)
{
    const auto& c = GetParam();
    const double r = c.degrees * 3.14159265358979323846 / 180;
    // A 64 × 48 image drawn 160 × 120 around (0, 0), turned by the case's angle.
    const Matrix placement{160 * std::cos(r), 160 * std::sin(r), -120 * std::sin(r), 120 * std::cos(r), 0, 0};
    const std::uint32_t width = 64, height = 48;
    const RedactRect marks[] = {c.mark};
    std::vector<std::vector<bool>> painted(height, std::vector<bool>(width, false));
    for (const auto& rect : pixel_rects(placement, marks, width, height))
        for (std::uint32_t y = rect.y0; y < rect.y1; ++y)
            for (std::uint32_t x = rect.x0; x < rect.x1; ++x)
                painted[y][x] = true;
    const double mx0 = c.mark.x, my0 = c.mark.y, mx1 = mx0 + c.mark.width, my1 = my0 + c.mark.height;
    const std::array<pdf::Point, 4> mark{{{mx0, my0}, {mx1, my0}, {mx1, my1}, {mx0, my1}}};
    std::size_t reached = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Row 0 is at the top of the image.
            const double u0 = x / 64.0, u1 = (x + 1) / 64.0, v0 = 1 - (y + 1) / 48.0, v1 = 1 - y / 48.0;
            const std::array<pdf::Point, 4> pixel{pdf::apply(placement, {u0, v0}), pdf::apply(placement, {u1, v0}),
                                                  pdf::apply(placement, {u1, v1}), pdf::apply(placement, {u0, v1})};
            const bool expected = share_area(pixel, mark);
            reached += expected;
            EXPECT_EQ(painted[y][x], expected) << "pixel " << x << ", " << y;
        }
    if (std::string(c.name) == "misses_above_the_image")
        EXPECT_EQ(reached, 0u);
    else
        EXPECT_GT(reached, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotatedPlacementTest, ::testing::ValuesIn(k_rotated_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(PixelRects, TallRotatedImageIsPaintedInBoundedBandsThatCoverTheMark)
{
    // 10,000 rows: bands of 20 rows, each as wide as the mark's reach anywhere in it.
    const double r = 0.5;
    const Matrix placement{100 * std::cos(r), 100 * std::sin(r), -1000 * std::sin(r), 1000 * std::cos(r), 0, 0};
    const RedactRect marks[] = {{-600, 100, 700, 400}};
    auto rects = pixel_rects(placement, marks, 100, 10000);
    ASSERT_FALSE(rects.empty());
    EXPECT_LE(rects.size(), 512u);
    // Every pixel centre inside the mark is painted.
    for (std::uint32_t y = 0; y < 10000; y += 7)
        for (std::uint32_t x = 0; x < 100; x += 3) {
            const pdf::Point centre = pdf::apply(placement, {(x + 0.5) / 100, 1 - (y + 0.5) / 10000});
            if (centre.x <= -600 || centre.x >= 100 || centre.y <= 100 || centre.y >= 500)
                continue;
            bool covered = std::any_of(rects.begin(), rects.end(), [&](const PixelRect& p) {
                return x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1;
            });
            EXPECT_TRUE(covered) << "pixel " << x << ", " << y;
        }
}

TEST(Concat, AppliesFirstMatrixFirst)
{
    // Scale by 2, then move by (10, 20): the point (1, 1) lands on (12, 22).
    Matrix m = concat({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20});
    EXPECT_EQ(m, (Matrix{2, 0, 0, 2, 10, 20}));
    // The other order moves first: (1, 1) → (11, 21) → (22, 42).
    EXPECT_EQ(concat({1, 0, 0, 1, 10, 20}, {2, 0, 0, 2, 0, 0}), (Matrix{2, 0, 0, 2, 20, 40}));
}

// ---------------------------------------------------------------------------------------------
// Sample grids

TEST(ImageBytes, RowsPadToWholeBytesAndLimitIsCheckedFirst)
{
    EXPECT_EQ(image_bytes({10, 3, 1, 1}), 6u);        // 10 bits → 2 bytes per row
    EXPECT_EQ(image_bytes({3, 2, 3, 4}), 10u);        // 36 bits → 5 bytes per row
    EXPECT_EQ(image_bytes({400, 200, 3, 16}), 480000u);
    EXPECT_EQ(image_bytes({0, 200, 3, 8}), std::nullopt);
    EXPECT_EQ(image_bytes({200, 0, 3, 8}), std::nullopt);
    EXPECT_EQ(image_bytes({10, 10, 3, 3}), std::nullopt);   // 3 bits is not a PDF depth
    EXPECT_EQ(image_bytes({10, 10, 0, 8}), std::nullopt);
    EXPECT_EQ(image_bytes({16384, 16384, 3, 8}), std::nullopt);  // 768 MiB
    EXPECT_EQ(image_bytes({16384, 8192, 4, 8}), k_decode_limit);  // exactly 512 MiB is allowed
    EXPECT_EQ(image_bytes({0xFFFFFFFFu, 0xFFFFFFFFu, 32, 16}), std::nullopt);  // no overflow
}

TEST(MidFill, EightBitsUseTheFixedBytesOtherDepthsHalfTheRange)
{
    using Fill = std::vector<std::uint16_t>;
    EXPECT_EQ(mid_fill(1, 8), Fill{0x80});
    EXPECT_EQ(mid_fill(3, 8), (Fill{0x80, 0x80, 0x80}));
    EXPECT_EQ(mid_fill(4, 8, FillKind::Cmyk), (Fill{0, 0, 0, 0x7F}));
    EXPECT_EQ(mid_fill(4, 8, FillKind::InvertedCmyk), (Fill{0xFF, 0xFF, 0xFF, 0x80}));
    EXPECT_EQ(mid_fill(4, 8), (Fill{0x80, 0x80, 0x80, 0x80}));  // four colourants that are not CMYK
    EXPECT_EQ(mid_fill(1, 1), Fill{1});
    EXPECT_EQ(mid_fill(2, 2), (Fill{2, 2}));
    EXPECT_EQ(mid_fill(1, 4), Fill{8});
    EXPECT_EQ(mid_fill(3, 16), (Fill{0x8000, 0x8000, 0x8000}));
}

struct PaintCase {
    const char* name;
    SampleLayout layout;
    std::string before;
    std::vector<PixelRect> rects;
    std::vector<std::uint16_t> fill;
    std::string after;
};

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

const PaintCase k_paint_cases[] = {
    // 1 bit, 10 columns: two bytes per row, the last six bits padding.
    {"one_bit_middle_columns", {10, 2, 1, 1}, bytes({0, 0, 0, 0}), {{2, 1, 5, 2}}, {1}, bytes({0, 0, 0x38, 0})},
    {"one_bit_whole_row_keeps_padding", {10, 1, 1, 1}, bytes({0, 0}), {{0, 0, 10, 1}}, {1}, bytes({0xFF, 0xC0})},
    {"one_bit_clears_bits_too", {8, 1, 1, 1}, bytes({0xFF}), {{3, 0, 5, 1}}, {0}, bytes({0xE7})},
    {"two_bits", {5, 1, 1, 2}, bytes({0, 0}), {{1, 0, 4, 1}}, {2}, bytes({0x2A, 0})},
    // 4-bit RGB, 3 columns: 36 bits per row; pixel 1 is samples 3 to 5.
    {"four_bit_rgb", {3, 1, 3, 4}, bytes({0, 0, 0, 0, 0}), {{1, 0, 2, 1}}, {8, 8, 8}, bytes({0, 0x08, 0x88, 0, 0})},
    {"eight_bit_cmyk", {2, 1, 4, 8}, std::string(8, '\xFF'), {{1, 0, 2, 1}}, {0, 0, 0, 0x7F},
     bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x7F})},
    {"sixteen_bit_big_endian", {3, 1, 1, 16}, std::string(6, '\x11'), {{2, 0, 3, 1}}, {0x8000},
     bytes({0x11, 0x11, 0x11, 0x11, 0x80, 0})},
    {"rect_beyond_grid_is_clamped", {2, 2, 1, 8}, bytes({1, 2, 3, 4}), {{1, 1, 9, 9}}, {0x80}, bytes({1, 2, 3, 0x80})},
    // Rows the data does not hold are left alone instead of written past the end.
    {"short_data_paints_rows_it_holds", {2, 3, 1, 8}, bytes({1, 2, 3}), {{0, 0, 2, 3}}, {0x80},
     bytes({0x80, 0x80, 3})},
    {"several_rects", {4, 1, 1, 8}, bytes({1, 2, 3, 4}), {{0, 0, 1, 1}, {3, 0, 4, 1}}, {0x80},
     bytes({0x80, 2, 3, 0x80})},
    {"wrong_fill_size_changes_nothing", {2, 1, 3, 8}, bytes({1, 2, 3, 4, 5, 6}), {{0, 0, 2, 1}}, {0x80},
     bytes({1, 2, 3, 4, 5, 6})},
};

void PrintTo(const PaintCase& c, std::ostream* out) { *out << c.name; }

class PaintSamplesTest : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PaintSamplesTest, WritesFillIntoRects)
{
    const auto& c = GetParam();
    std::string data = c.before;
    paint_samples(data, c.layout, c.rects, c.fill);
    EXPECT_EQ(data, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintSamplesTest, ::testing::ValuesIn(k_paint_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------------------------------------
// JPEG

double mean_abs_difference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    return sum / static_cast<double>(a.size());
}

struct JpegCase {
    const char* name;
    TestJpegOptions options;
};

const JpegCase k_jpeg_cases[] = {
    {"gray", {JCS_GRAYSCALE, 1}},
    {"rgb", {JCS_RGB, 3}},
    {"cmyk_plain", {JCS_CMYK, 4, false}},
    {"cmyk_adobe_inverted", {JCS_CMYK, 4, true}},
};

void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }

class JpegRoundTripTest : public ::testing::TestWithParam<JpegCase> {};

// The component count and the Adobe marker survive decoding and encoding again, so the image's
// /ColorSpace and /Decode stay true.
TEST_P(JpegRoundTripTest, KeepsComponentsAndMarker)
{
    const auto& c = GetParam();
    const std::string samples = photo_samples(64, 48, c.options.components);
    auto decoded = decode_jpeg(encode_test_jpeg(samples, 64, 48, c.options));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->height, 48u);
    EXPECT_EQ(decoded->components, static_cast<unsigned>(c.options.components));
    EXPECT_EQ(decoded->adobe_marker, c.options.components == 4 && c.options.adobe_marker);
    EXPECT_LT(mean_abs_difference(decoded->samples, samples), 4.0);

    auto encoded = encode_jpeg(*decoded);
    ASSERT_TRUE(encoded);
    auto again = decode_jpeg(*encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->components, decoded->components);
    EXPECT_EQ(again->adobe_marker, decoded->adobe_marker);
    EXPECT_LT(mean_abs_difference(again->samples, samples), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegRoundTripTest, ::testing::ValuesIn(k_jpeg_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DecodeJpeg, ColorTransformZeroReadsUntransformedRgb)
{
    const std::string samples = photo_samples(32, 32, 3);
    std::string file = encode_test_jpeg(samples, 32, 32, {JCS_RGB, 3, false, true});
    auto as_rgb = decode_jpeg(file, ColorTransform::None);
    ASSERT_TRUE(as_rgb);
    EXPECT_LT(mean_abs_difference(as_rgb->samples, samples), 4.0);
    // Without the PDF's word, libjpeg takes the samples for YCbCr and the colours go wrong.
    auto guessed = decode_jpeg(file);
    ASSERT_TRUE(guessed);
    EXPECT_GT(mean_abs_difference(guessed->samples, samples), 20.0);
}

TEST(DecodeJpeg, PaintedGreyReadsBackAsMidGrey)
{
    JpegImage image{64, 64, 3, false, photo_samples(64, 64, 3)};
    const PixelRect rect{16, 16, 48, 48};
    paint_samples(image.samples, image.layout(), std::span(&rect, 1), mid_fill(3, 8));
    auto again = decode_jpeg(*encode_jpeg(image));
    ASSERT_TRUE(again);
    for (std::uint32_t y = 24; y < 40; ++y)
        for (std::uint32_t x = 24; x < 40; ++x)
            for (unsigned k = 0; k < 3; ++k)
                EXPECT_NEAR(static_cast<unsigned char>(again->samples[(y * 64 + x) * 3 + k]), 128, 2);
}

// Sets the frame size in the SOF0 marker of a baseline file.
std::string with_frame_size(std::string file, std::uint16_t w, std::uint16_t h)
{
    for (std::size_t i = 0; i + 9 < file.size(); ++i)
        if (static_cast<unsigned char>(file[i]) == 0xFF && static_cast<unsigned char>(file[i + 1]) == 0xC0) {
            file[i + 5] = static_cast<char>(h >> 8);
            file[i + 6] = static_cast<char>(h & 0xFF);
            file[i + 7] = static_cast<char>(w >> 8);
            file[i + 8] = static_cast<char>(w & 0xFF);
            return file;
        }
    return file;
}

TEST(DecodeJpeg, BadInputGivesNothing)
{
    const std::string good = encode_test_jpeg(photo_samples(64, 48, 3), 64, 48, {});
    ASSERT_TRUE(decode_jpeg(good));
    struct Case {
        const char* name;
        std::string data;
        std::uint64_t limit;
    } cases[] = {
        {"empty", "", k_decode_limit},
        {"not_jpeg", "this is not a JPEG file at all", k_decode_limit},
        {"header_only", good.substr(0, 200), k_decode_limit},
        {"truncated_half", good.substr(0, good.size() / 2), k_decode_limit},
        // 60000 × 60000 × 3 bytes is far over the limit: refused from the header alone.
        {"bomb_header", with_frame_size(good, 60000, 60000), k_decode_limit},
        {"over_given_limit", good, 64 * 48 * 3 - 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode_jpeg(c.data, ColorTransform::Unspecified, c.limit)) << c.name;
}

TEST(EncodeJpeg, RefusesImpossibleImages)
{
    EXPECT_FALSE(encode_jpeg(JpegImage{0, 10, 3, false, ""}));
    EXPECT_FALSE(encode_jpeg(JpegImage{10, 10, 2, false, std::string(200, '\0')}));  // two components
    EXPECT_FALSE(encode_jpeg(JpegImage{10, 10, 3, false, std::string(299, '\0')}));  // short samples
    EXPECT_FALSE(encode_jpeg(JpegImage{70000, 1, 1, false, std::string(70000, '\0')}));  // beyond JPEG's size
}

}  // namespace

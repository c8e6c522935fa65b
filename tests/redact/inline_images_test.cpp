#include "redact/inline_images.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "image_fixtures.h"
#include "pdf/content.h"
#include "pdf/filters.h"
#include "redact/image_codec.h"

namespace {

using namespace image_fixtures;
using redact::RedactRect;

// Every case draws a 4 × 2 image as 4 × 2 units at (100, 100), so one unit is one pixel; the
// mark covers the two left pixels of the top row (row 0 is the top of the image).
const std::string k_place = "q 4 0 0 2 100 100 cm ";
const RedactRect k_top_left{100, 101, 2, 1};

const std::string k_gray = bytes({1, 2, 3, 4, 5, 6, 7, 8});
const std::string k_gray_painted = bytes({128, 128, 3, 4, 5, 6, 7, 8});

std::string rgb_samples()
{
    std::string s;
    for (int i = 1; i <= 24; ++i)
        s += static_cast<char>(i);
    return s;
}

std::string rgb_painted()
{
    std::string s = rgb_samples();
    for (std::size_t i = 0; i < 6; ++i)
        s[i] = static_cast<char>(128);
    return s;
}

std::string inline_image(const std::string& dict, const std::string& data, const std::string& end = "\nEI")
{
    return "BI " + dict + " ID " + data + end;
}

// The one inline image operation of a list.
const pdf::ContentOp* find_inline_image(const pdf::OperationList& ops)
{
    for (const auto& op : ops)
        if (op.kind == pdf::OpKind::InlineImage)
            return &op;
    return nullptr;
}

// The samples of an inline image written by the redaction: ASCIIHex around Flate, no parameters.
std::optional<std::string> painted_samples(const std::string& raw)
{
    const std::string head = " /F [/AHx /Fl] ID ";
    auto at = raw.find(head);
    if (at == std::string::npos || raw.find("/DP") != std::string::npos || raw.size() < at + head.size() + 3)
        return std::nullopt;
    std::string data = raw.substr(at + head.size(), raw.size() - 3 - (at + head.size()));
    const std::vector<std::string> filters{"ASCIIHexDecode", "FlateDecode"};
    return pdf::decode_filter_chain(data, filters);
}

struct Case {
    const char* name;
    std::string before;  // operations in front of the image
    std::string dict;
    std::string data;
    std::vector<RedactRect> marks;
    std::optional<std::string> painted;  // the samples afterwards; nothing: left byte-identical
    const char* end = "\nEI";
};

std::vector<Case> cases()
{
    RedactRect text_mark = k_top_left;
    text_mark.text_to_blank = "abc";
    return {
        {"GrayFlate", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /Fl", zlib_compress(k_gray), {k_top_left}, k_gray_painted},
        // The last sample is a space and "EI" follows it directly: that space is image data.
        {"UncompressedEndingInWhiteSpace", k_place, "/W 4 /H 2 /CS /G /BPC 8", bytes({1, 2, 3, 4, 5, 6, 7, 32}),
         {k_top_left}, bytes({128, 128, 3, 4, 5, 6, 7, 32}), "EI"},
        {"RgbUncompressed", k_place, "/W 4 /H 2 /CS /RGB /BPC 8", rgb_samples(), {k_top_left}, rgb_painted()},
        {"GrayAsciiHexFullNames", k_place,
         "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCIIHexDecode", ascii_hex(k_gray),
         {k_top_left}, k_gray_painted},
        {"GrayAscii85Flate", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F [/A85 /Fl]", ascii85(zlib_compress(k_gray)),
         {k_top_left}, k_gray_painted},
        {"GrayRunLength", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /RL", run_length(k_gray), {k_top_left}, k_gray_painted},
        {"GrayLzw", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /LZW /DP << /EarlyChange 1 >>", lzw(k_gray), {k_top_left},
         k_gray_painted},
        // One bit per pixel, one byte per row: the two left bits of the top row become 1.
        {"OneBitGray", k_place, "/W 4 /H 2 /CS /G /BPC 1", bytes({0x00, 0x00}), {k_top_left}, bytes({0xC0, 0x00})},
        {"IndexedPaletteGivenInline", k_place, "/W 4 /H 2 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 8", k_gray,
         {k_top_left}, k_gray_painted},
        // A dictionary giving a key twice, or both forms of one, is read as viewers read it: the
        // full key first, the last of a repeated one.
        {"FullKeysOverAbbreviations", k_place,
         "/CS /G /W 2 /Width 4 /H 4 /Height 2 /BPC 1 /BitsPerComponent 8 /F /AHx /Filter /Fl", zlib_compress(k_gray),
         {k_top_left}, k_gray_painted},
        {"LastOfARepeatedKey", k_place, "/CS /G /W 9 /W 4 /H 2 /BPC 8", k_gray, {k_top_left}, k_gray_painted},
        {"MarkLargerThanImage", k_place, "/W 4 /H 2 /CS /G /BPC 8", k_gray, {{0, 0, 500, 500}},
         bytes({128, 128, 128, 128, 128, 128, 128, 128})},
        // Nested q/cm: the outer matrix scales by 2, the inner one places the image at (50, 50)
        // in that space, which is (100, 100) on the page again.
        {"NestedMatrices", "q 2 0 0 2 0 0 cm q 2 0 0 1 50 50 cm ", "/W 4 /H 2 /CS /G /BPC 8", k_gray,
         {k_top_left}, k_gray_painted},
        {"OutsideTheMark", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /Fl", zlib_compress(k_gray), {{300, 300, 10, 10}},
         std::nullopt},
        {"MarkTouchingTheLeftEdge", k_place, "/W 4 /H 2 /CS /G /BPC 8", k_gray, {{96, 100, 4, 2}}, std::nullopt},
        // After "Q" the placement is gone: the image fills the unit square at the origin.
        {"MatrixRestoredByQ", "q 4 0 0 2 100 100 cm Q ", "/W 4 /H 2 /CS /G /BPC 8", k_gray, {k_top_left},
         std::nullopt},
        {"TextMarkIgnored", k_place, "/W 4 /H 2 /CS /G /BPC 8", k_gray, {text_mark}, std::nullopt},
        {"DamagedCcittFaxLeftAlone", k_place, "/W 4 /H 2 /IM true /F /CCF", std::string(16, '\0'), {k_top_left},
         std::nullopt},
        {"UnknownFilterLeftAlone", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /JBIG2Decode", "\x01\x02", {k_top_left},
         std::nullopt},
        {"ColourSpaceFromResourcesLeftAlone", k_place, "/W 4 /H 2 /CS /CS0 /BPC 8", k_gray, {k_top_left},
         std::nullopt},
        {"ShortDataLeftAlone", k_place, "/W 4 /H 2 /CS /G /BPC 8", bytes({1, 2, 3}), {k_top_left}, std::nullopt},
        {"DamagedFlateLeftAlone", k_place, "/W 4 /H 2 /CS /G /BPC 8 /F /Fl", "not deflate", {k_top_left},
         std::nullopt},
    };
}

class InlineImageCase : public ::testing::TestWithParam<Case> {};

TEST_P(InlineImageCase, PaintsExactlyTheCoveredSamples)
{
    const Case& c = GetParam();
    std::string image = inline_image(c.dict, c.data, c.end);
    auto ops = pdf::parse_content(c.before + image + " Q Q");
    const pdf::ContentOp* before = find_inline_image(ops);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->raw, image);

    auto result = redact::redact_inline_images(ops, c.marks);
    ASSERT_EQ(result.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].kind != pdf::OpKind::InlineImage) {
            EXPECT_EQ(result[i], ops[i]) << "operation " << i;
        }
    const pdf::ContentOp* after = find_inline_image(result);
    ASSERT_NE(after, nullptr);

    if (!c.painted) {
        EXPECT_EQ(after->raw, image);
        return;
    }
    EXPECT_EQ(painted_samples(after->raw), c.painted) << after->raw;
    // Written back and read again, the image still ends where it should: nothing in the new
    // data reads as "EI", and the other entries are kept.
    auto reparsed = pdf::parse_content(pdf::encode_content(result));
    EXPECT_EQ(reparsed, result);
    EXPECT_NE(after->raw.find(c.dict.substr(0, 8)), std::string::npos) << after->raw;
}

// The painted image's dictionary keeps only the entries it was read by, so that every reader
// takes the same geometry from it.
TEST(InlineImageDictionary, EntriesNoReaderTakesAreNotWrittenBack)
{
    const std::string image =
        inline_image("/CS /G /W 2 /Width 4 /H 4 /Height 2 /BPC 1 /BitsPerComponent 8 /W 7", k_gray);
    auto ops = pdf::parse_content(k_place + image + " Q");
    auto result = redact::redact_inline_images(ops, std::span(&k_top_left, 1));
    const pdf::ContentOp* after = find_inline_image(result);
    ASSERT_NE(after, nullptr);
    const std::string dict = after->raw.substr(0, after->raw.find(" ID "));
    EXPECT_EQ(dict, "BI /CS /G /Width 4 /Height 2 /BitsPerComponent 8 /F [/AHx /Fl]");
    EXPECT_EQ(painted_samples(after->raw), k_gray_painted);
}

INSTANTIATE_TEST_SUITE_P(InlineImages, InlineImageCase, ::testing::ValuesIn(cases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A JPEG inline image is decoded, painted on its own grid and written back as [/AHx /DCT].
TEST(InlineImageJpeg, PaintsTheMarkedBlockGrey)
{
    const std::uint32_t size = 32;
    std::string jpeg = encode_test_jpeg(photo_samples(size, size, 3), size, size, TestJpegOptions{});
    std::string image = inline_image("/W 32 /H 32 /CS /RGB /BPC 8 /F /DCT", jpeg);
    // The image covers 32 × 32 units at (100, 100); the mark the upper-left 16 × 16 block, one
    // whole JPEG block of subsampled colour, so only its border blends with the picture.
    auto ops = pdf::parse_content("q 32 0 0 32 100 100 cm " + image + " Q");
    ASSERT_NE(find_inline_image(ops), nullptr);
    auto result = redact::redact_inline_images(ops, std::vector<RedactRect>{{100, 116, 16, 16}});
    const std::string raw = find_inline_image(result)->raw;

    const std::string head = " /F [/AHx /DCT] ID ";
    auto at = raw.find(head);
    ASSERT_NE(at, std::string::npos) << raw.substr(0, 80);
    auto data = pdf::ascii_hex_decode(raw.substr(at + head.size(), raw.size() - 3 - (at + head.size())));
    auto decoded = redact::imaging::decode_jpeg(data);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, size);
    ASSERT_EQ(decoded->components, 3u);
    for (std::uint32_t y = 0; y < 14; ++y)
        for (std::uint32_t x = 0; x < 14; ++x)
            for (unsigned k = 0; k < 3; ++k) {
                int v = static_cast<unsigned char>(decoded->samples[(y * size + x) * 3 + k]);
                EXPECT_NEAR(v, 128, 4) << "pixel " << x << ", " << y;
            }
    EXPECT_EQ(pdf::parse_content(pdf::encode_content(result)), result);
}

// ---------------------------------------------------------------------------------------------
// Through the command: the page's inline image is painted only when the boxes are opaque.

struct CommandCase {
    const char* name;
    double opacity;
    bool painted;
    std::string dict = "/W 4 /H 2 /CS /G /BPC 8 /F /Fl";
    // The page's /ColorSpace resources, as PDF syntax.
    std::string colour_spaces = "";
    // An image under an opaque box that cannot be painted stops the command: nothing is written.
    bool fails = false;
};

class InlineImageCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(InlineImageCommand, PaintsThePageInlineImageWhenOpaque)
{
    const CommandCase& c = GetParam();
    testing_support::TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    std::string image = inline_image(c.dict, zlib_compress(k_gray));
    testing_support::TestPage page;
    page.contents = {k_place + image + " Q"};
    if (!c.colour_spaces.empty())
        page.resources = "<< /ColorSpace " + c.colour_spaces + " >>";
    testing_support::build_pdf(input, {page});

    nlohmann::json args{{"filePath", input},
                        {"outputPath", output},
                        {"pageIndex", 0},
                        {"rects", nlohmann::json::array({{{"x", 100}, {"y", 101}, {"width", 2}, {"height", 1}}})},
                        {"rectOpacity", c.opacity}};
    auto run = testing_support::invoke("redact_areas", args.dump());
    if (c.fails) {
        EXPECT_EQ(run.exit_code, 1) << run.out;
        EXPECT_EQ(run.err.rfind("Inline image 1 on page 1 ", 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    auto check = testing_support::run_tool({"qpdf", "--check", output});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    auto saved = testing_support::load(output);
    auto ops = pdf::parse_content(testing_support::page_content_text(*saved, 0));
    const pdf::ContentOp* after = find_inline_image(ops);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ops.back().kind, pdf::OpKind::Operator) << "the content after the image was lost";
    if (c.painted)
        EXPECT_EQ(painted_samples(after->raw), k_gray_painted) << after->raw;
    else
        EXPECT_EQ(after->raw, image);
}

INSTANTIATE_TEST_SUITE_P(InlineImages, InlineImageCommand,
                         ::testing::Values(CommandCase{"Opaque", 1.0, true},
                                           CommandCase{"Translucent", 127.0 / 255.0, false},
                                           // An inline image may name a colour space of the page's resources.
                                           CommandCase{"ColourSpaceOfThePage", 1.0, true,
                                                       "/W 4 /H 2 /CS /CS0 /BPC 8 /F /Fl",
                                                       "<< /CS0 [/Indexed /DeviceGray 255 <00>] >>"},
                                           CommandCase{"UnknownColourSpace", 1.0, false,
                                                       "/W 4 /H 2 /CS /CS9 /BPC 8 /F /Fl",
                                                       "<< /CS0 /DeviceGray >>", true},
                                           CommandCase{"UnknownColourSpaceTranslucent", 127.0 / 255.0, false,
                                                       "/W 4 /H 2 /CS /CS9 /BPC 8 /F /Fl"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace

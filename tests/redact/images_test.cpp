#include "redact/images.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "fixtures.h"
#include "image_fixtures.h"
#include "pdf/document.h"
#include "redact/image_codec.h"

namespace {

using namespace image_fixtures;
using redact::ImageRedactionReport;
using redact::RedactRect;
using testing_support::TempDir;

// Every case below draws a 4 × 2 image as 4 × 2 units at (100, 100), so one unit is one pixel;
// the mark covers the two left pixels of the top row.
const char* const k_content = "q 4 0 0 2 100 100 cm /Im0 Do Q";
const RedactRect k_top_left_mark{100, 101, 2, 1};

struct Outcome {
    pdf::Document saved;
    ImageRedactionReport report;
    QPDFObjectHandle image;
    std::string raw_before;
    std::string raw_after;
};

Outcome redact_one(const TempDir& dir, const std::string& content, const std::string& entries,
                   const std::string& data, std::vector<RedactRect> marks = {k_top_left_mark})
{
    std::string path = dir.file("in.pdf");
    write_image_pdf(path, content, entries, data);
    auto document = open(path);
    Outcome outcome;
    outcome.raw_before = raw_data(xobject(document, "Im0"));
    outcome.report = redact::redact_page_images(document, first_page(document), marks);
    // Saved and read back, as the pipeline's output would be.
    std::string out = dir.file("out.pdf");
    EXPECT_EQ(pdf::save_document(document, out), std::nullopt);
    outcome.saved = open(out);
    outcome.image = xobject(outcome.saved, "Im0");
    outcome.raw_after = raw_data(outcome.image);
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// Raw samples: the image is painted and stored with FlateDecode alone.

const std::string k_gray = bytes({1, 2, 3, 4, 5, 6, 7, 8});
const std::string k_gray_painted = bytes({0x80, 0x80, 3, 4, 5, 6, 7, 8});
const std::string k_rgb = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
const std::string k_rgb_painted = std::string(6, '\x80') + k_rgb.substr(6);

struct PaintedCase {
    const char* name;
    std::string entries;  // everything but /Type and /Subtype
    std::string stored;
    std::string expected;  // the samples afterwards
};

const std::string k_gray8 = "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 ";
const std::string k_rgb8 = "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";

const PaintedCase k_painted_cases[] = {
    {"gray_flate", k_gray8 + "/Filter /FlateDecode", zlib_compress(k_gray), k_gray_painted},
    {"rgb_flate", k_rgb8 + "/Filter /FlateDecode", zlib_compress(k_rgb), k_rgb_painted},
    {"rgb_flate_in_array", k_rgb8 + "/Filter [/FlateDecode]", zlib_compress(k_rgb), k_rgb_painted},
    // Left unfiltered, the samples would keep what lay under the mark.
    {"no_filter", k_rgb8, k_rgb, k_rgb_painted},
    {"ascii85_then_flate", k_rgb8 + "/Filter [/ASCII85Decode /FlateDecode]", ascii85(zlib_compress(k_rgb)),
     k_rgb_painted},
    {"ascii85_alone", k_rgb8 + "/Filter /ASCII85Decode", ascii85(k_rgb), k_rgb_painted},
    {"ascii_hex", k_gray8 + "/Filter /ASCIIHexDecode", ascii_hex(k_gray), k_gray_painted},
    {"lzw", k_gray8 + "/Filter /LZWDecode", lzw(k_gray), k_gray_painted},
    {"lzw_then_ascii_hex_order", k_gray8 + "/Filter [/ASCIIHexDecode /LZWDecode]", ascii_hex(lzw(k_gray)),
     k_gray_painted},
    {"run_length", k_gray8 + "/Filter /RunLengthDecode", run_length(k_gray), k_gray_painted},
    {"abbreviated_names", k_gray8 + "/Filter [/AHx /Fl]", ascii_hex(zlib_compress(k_gray)), k_gray_painted},
    {"flate_without_zlib_header", k_gray8 + "/Filter /FlateDecode", raw_deflate(k_gray), k_gray_painted},
    // Predicted samples are undone before painting and stored without /DecodeParms.
    {"png_predictor", k_rgb8 + "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >>",
     zlib_compress(png_sub(k_rgb, 12, 3)), k_rgb_painted},
    {"png_predictor_in_array", k_rgb8 + "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Colors 3 /Columns 4 >>]",
     zlib_compress(png_sub(k_rgb, 12, 3)), k_rgb_painted},
    {"tiff_predictor", k_rgb8 + "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 4 >>",
     zlib_compress(tiff_predict(k_rgb, 12, 3)), k_rgb_painted},
    // Samples narrower than a byte: rows padded to whole bytes.
    {"one_bit", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
     zlib_compress(bytes({0x00, 0xF0})), bytes({0xC0, 0xF0})},
    {"two_bits", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 2", bytes({0xFF, 0x1B}),
     bytes({0xAF, 0x1B})},
    {"four_bits_rgb", "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 4",
     std::string(6, '\x12') + std::string(6, '\x34'), bytes({0x88, 0x88, 0x88, 0x12, 0x12, 0x12}) + std::string(6, '\x34')},
    {"sixteen_bits", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16", std::string(16, '\x01'),
     bytes({0x80, 0, 0x80, 0}) + std::string(12, '\x01')},
    {"image_mask", "/Width 4 /Height 2 /ImageMask true /Filter /FlateDecode", zlib_compress(bytes({0x00, 0x00})),
     bytes({0xC0, 0x00})},
    {"image_mask_with_bits", "/Width 4 /Height 2 /ImageMask true /BitsPerComponent 1", bytes({0x00, 0x00}),
     bytes({0xC0, 0x00})},
    // Component counts come from the colour space, not from its name alone.
    {"device_cmyk", "/Width 4 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", std::string(32, '\x11'),
     bytes({0, 0, 0, 0x7F, 0, 0, 0, 0x7F}) + std::string(24, '\x11')},
    {"icc_four_components", "/Width 4 /Height 2 /ColorSpace [/ICCBased 9 0 R] /BitsPerComponent 8",
     std::string(32, '\x11'), bytes({0, 0, 0, 0x7F, 0, 0, 0, 0x7F}) + std::string(24, '\x11')},
    {"icc_one_component", "/Width 4 /Height 2 /ColorSpace [/ICCBased 10 0 R] /BitsPerComponent 8", k_gray,
     k_gray_painted},
    {"cal_rgb", "/Width 4 /Height 2 /ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8", k_rgb,
     k_rgb_painted},
    {"lab", "/Width 4 /Height 2 /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8", k_rgb,
     k_rgb_painted},
    {"indexed", "/Width 4 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8", k_gray,
     k_gray_painted},
    {"separation", "/Width 4 /Height 2 /ColorSpace [/Separation /Spot /DeviceGray 11 0 R] /BitsPerComponent 8",
     k_gray, k_gray_painted},
    {"device_n_two", "/Width 4 /Height 2 /ColorSpace [/DeviceN [/A /B] /DeviceGray 11 0 R] /BitsPerComponent 8",
     std::string(16, '\x01'), std::string(4, '\x80') + std::string(12, '\x01')},
    // Bytes past the last row are not samples; they are dropped.
    {"trailing_bytes", k_gray8, k_gray + "junk", k_gray_painted},
};

void PrintTo(const PaintedCase& c, std::ostream* out) { *out << c.name; }

class PaintedTest : public ::testing::TestWithParam<PaintedCase> {};

// Objects the colour spaces above refer to; numbered so that the references in the cases hold.
void write_with_colour_objects(const std::string& path, const std::string& entries, const std::string& data)
{
    write_pdf(path, k_content, [&](QPDF& qpdf) {
        // Objects 1 to 8 come from emptyPDF, the page and its content; 9 to 11 are made here.
        while (qpdf.getObjectCount() < 8)
            qpdf.makeIndirectObject(QPDFObjectHandle::newNull());
        make_stream(qpdf, "/N 4", "icc");
        make_stream(qpdf, "/N 1", "icc");
        make_stream(qpdf, "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{}");
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", make_image(qpdf, entries, data));
        return xobjects;
    });
}

TEST_P(PaintedTest, SamplesUnderMarkBecomeMidValue)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_with_colour_objects(path, c.entries, c.stored);
    auto document = open(path);
    auto report = redact::redact_page_images(document, first_page(document), std::span(&k_top_left_mark, 1));
    EXPECT_EQ(report, (ImageRedactionReport{1, 0, 0}));
    QPDFObjectHandle image = xobject(document, "Im0");
    QPDFObjectHandle dict = image.getDict();
    EXPECT_TRUE(dict.getKey("/Filter").isNameAndEquals("/FlateDecode"));
    EXPECT_TRUE(dict.getKey("/DecodeParms").isNull());
    EXPECT_EQ(decoded_data(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintedTest, ::testing::ValuesIn(k_painted_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stored form of the 400 × 200 example: 200 × 100 units at (50, 600), upper-left quarter marked.
TEST(RedactImages, UpperLeftQuarterOfRgbImage)
{
    TempDir dir;
    std::string samples(400 * 200 * 3, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>(i % 251);
    auto outcome = redact_one(dir, "q 200 0 0 100 50 600 cm /Im0 Do Q",
                              "/Width 400 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                              zlib_compress(samples), {{50, 650, 100, 50}});
    EXPECT_EQ(outcome.report.painted, 1u);
    std::string after = decoded_data(outcome.image);
    ASSERT_EQ(after.size(), samples.size());
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 400; ++x)
            for (std::size_t k = 0; k < 3; ++k) {
                std::size_t i = (y * 400 + x) * 3 + k;
                char expected = x < 200 && y < 100 ? '\x80' : samples[i];
                wrong += after[i] != expected;
            }
    EXPECT_EQ(wrong, 0u);
    // The rest of the dictionary is kept; /Length is the new data's length.
    QPDFObjectHandle dict = outcome.image.getDict();
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), 400);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), 200);
    EXPECT_TRUE(dict.getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"));
    EXPECT_EQ(dict.getKey("/Length").getIntValue(), static_cast<long long>(outcome.raw_after.size()));
}

// ---------------------------------------------------------------------------------------------
// Images left exactly as they were

struct UnchangedCase {
    const char* name;
    std::string content;
    std::string entries;
    std::string stored;
    ImageRedactionReport report;
};

const ImageRedactionReport k_missed{0, 0, 0};
const ImageRedactionReport k_unsupported{0, 1, 0};
const ImageRedactionReport k_unreadable{0, 0, 1};

const UnchangedCase k_unchanged_cases[] = {
    // Geometry.
    {"mark_touches_edge", "q 4 0 0 2 102 100 cm /Im0 Do Q", k_gray8, k_gray, k_missed},
    {"singular_placement", "q 0 0 0 2 100 100 cm /Im0 Do Q", k_gray8, k_gray, k_missed},
    {"not_drawn", "", k_gray8, k_gray, k_missed},
    {"drawn_under_other_name", "q 4 0 0 2 100 100 cm /Im9 Do Q", k_gray8, k_gray, k_missed},
    // Encodings this step does not decode.
    {"jbig2", k_content, k_gray8 + "/Filter /JBIG2Decode", "jbig2 data", k_unsupported},
    {"jpx", k_content, k_gray8 + "/Filter /JPXDecode", "jpx data", k_unsupported},
    {"ccitt", k_content, "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode",
     "ccitt data", k_unsupported},
    {"flate_then_jbig2", k_content, k_gray8 + "/Filter [/FlateDecode /JBIG2Decode]", zlib_compress("x"),
     k_unsupported},
    {"dct_then_flate", k_content, k_gray8 + "/Filter [/DCTDecode /FlateDecode]", zlib_compress("x"), k_unsupported},
    {"unknown_filter", k_content, k_gray8 + "/Filter /NoSuchDecode", k_gray, k_unsupported},
    // Bad data and dictionaries that make no sense.
    {"truncated_flate", k_content, k_rgb8 + "/Filter /FlateDecode", zlib_compress(k_rgb).substr(0, 12), k_unreadable},
    {"garbage_flate", k_content, k_rgb8 + "/Filter /FlateDecode", "\xFF\xFE garbage", k_unreadable},
    {"short_unfiltered", k_content, k_rgb8, k_rgb.substr(0, 23), k_unreadable},
    {"bad_ascii85", k_content, k_gray8 + "/Filter /ASCII85Decode", "abc{}def~>", k_unreadable},
    {"zero_width", k_content, "/Width 0 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"negative_height", k_content, "/Width 4 /Height -2 /ColorSpace /DeviceGray /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"width_not_a_number", k_content, "/Width (4) /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", k_gray,
     k_unreadable},
    // 100000 × 100000 RGB would be 28 GiB: refused before anything is decoded.
    {"absurd_size", "q 4 0 0 2 100 100 cm /Im0 Do Q",
     "/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
     zlib_compress(std::string(1 << 20, '\0')), k_unreadable},
    {"pattern_colour_space", k_content, "/Width 4 /Height 2 /ColorSpace /Pattern /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"missing_colour_space", k_content, "/Width 4 /Height 2 /BitsPerComponent 8", k_gray, k_unreadable},
    {"unknown_colour_space", k_content, "/Width 4 /Height 2 /ColorSpace /Fancy /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"icc_without_n", k_content, "/Width 4 /Height 2 /ColorSpace [/ICCBased << /N 5 >>] /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"empty_device_n", k_content, "/Width 4 /Height 2 /ColorSpace [/DeviceN [] /DeviceGray 1] /BitsPerComponent 8",
     k_gray, k_unreadable},
    {"three_bits", k_content, "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 3", k_gray, k_unreadable},
    {"missing_bits", k_content, "/Width 4 /Height 2 /ColorSpace /DeviceGray", k_gray, k_unreadable},
    {"image_mask_of_eight_bits", k_content, "/Width 4 /Height 2 /ImageMask true /BitsPerComponent 8", k_gray,
     k_unreadable},
    {"filter_not_a_name", k_content, k_gray8 + "/Filter 7", k_gray, k_unreadable},
    {"corrupt_jpeg", k_content, k_rgb8 + "/Filter /DCTDecode", "\xFF\xD8\xFF\xE0 not really a jpeg", k_unreadable},
    {"jpeg_behind_bad_ascii85", k_content, k_rgb8 + "/Filter [/ASCII85Decode /DCTDecode]", "{{{", k_unreadable},
};

void PrintTo(const UnchangedCase& c, std::ostream* out) { *out << c.name; }

class UnchangedTest : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(UnchangedTest, ImageKeepsDataAndDictionary)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_image_pdf(path, c.content, c.entries, c.stored);
    auto document = open(path);
    QPDFObjectHandle image = xobject(document, "Im0");
    const std::string dict_before = image.getDict().unparse();
    const std::string data_before = raw_data(image);
    auto report = redact::redact_page_images(document, first_page(document), std::span(&k_top_left_mark, 1));
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(image.getDict().unparse(), dict_before);
    EXPECT_EQ(raw_data(image), data_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedTest, ::testing::ValuesIn(k_unchanged_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

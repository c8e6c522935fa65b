#include "redact/images.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "image_fixtures.h"
#include "pdf/document.h"
#include "redact/image_codec.h"
#include "redact/pipeline.h"
#include "redact/placements.h"

namespace {

using namespace image_fixtures;
using redact::ImageRedactionReport;
using redact::RedactRect;
using testing_support::TempDir;
using image_fixtures::TestJpegOptions;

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
    outcome.report = redact::redact_page_images(first_page(document), marks);
    // Saved and read back, as the pipeline's output would be.
    std::string out = dir.file("out.pdf");
    EXPECT_TRUE(pdf::save_document(document, out));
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
    auto report = redact::redact_page_images(first_page(document), std::span(&k_top_left_mark, 1));
    EXPECT_EQ(report, (ImageRedactionReport{1, 0, 0}));
    QPDFObjectHandle image = xobject(document, "Im0");
    QPDFObjectHandle dict = image.getDict();
    EXPECT_TRUE(dict.getKey("/Filter").isNameAndEquals("/FlateDecode"));
    EXPECT_TRUE(dict.getKey("/DecodeParms").isNull());
    EXPECT_EQ(decoded_data(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintedTest, ::testing::ValuesIn(k_painted_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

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
    // Scans whose data their libraries cannot decode.
    {"jbig2", k_content, "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
     "jbig2 data", k_unreadable},
    {"jpx", k_content, k_gray8 + "/Filter /JPXDecode", "jpx data", k_unreadable},
    // (Short fax data such as "ccitt data" is a valid 4 × 2 picture; zeros are not fax data.)
    {"ccitt", k_content, "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode",
     std::string(16, '\0'), k_unreadable},
    {"flate_then_jbig2", k_content,
     "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /JBIG2Decode]",
     zlib_compress("x"), k_unreadable},
    // CCITT fax and JBIG2 give one 1-bit component, whatever the dictionary says.
    {"ccitt_of_eight_bits", k_content, k_gray8 + "/Filter /CCITTFaxDecode", "ccitt data", k_unreadable},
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
    auto report = redact::redact_page_images(first_page(document), std::span(&k_top_left_mark, 1));
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(image.getDict().unparse(), dict_before);
    EXPECT_EQ(raw_data(image), data_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedTest, ::testing::ValuesIn(k_unchanged_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });


// ---------------------------------------------------------------------------------------------
// Where images are drawn

TEST(RedactImages, ImageInsideNestedFormsIsPainted)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    // Page → Fm0 (/Matrix moves up 100) → Fm1 (/Matrix scales by 2): the image covers 8 × 4 units
    // at (100, 100), so the mark over its top-left quarter is 4 × 2 units at (100, 102).
    write_pdf(path, "q 1 0 0 1 100 0 cm /Fm0 Do Q", [](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_gray8, k_gray);
        auto resources = [](const char* name, QPDFObjectHandle object) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey(std::string("/") + name, object);
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/XObject", xobjects);
            return dict;
        };
        QPDFObjectHandle fm1 = make_stream(qpdf, "/Subtype /Form /BBox [0 0 9 9] /Matrix [2 0 0 2 0 0]",
                                           "q 4 0 0 2 0 0 cm /Im0 Do Q");
        fm1.getDict().replaceKey("/Resources", resources("Im0", image));
        QPDFObjectHandle fm0 = make_stream(qpdf, "/Subtype /Form /BBox [0 0 9 9] /Matrix [1 0 0 1 0 100]", "/Fm1 Do");
        fm0.getDict().replaceKey("/Resources", resources("Fm1", fm1));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Fm0", fm0);
        return xobjects;
    });
    auto document = open(path);
    const RedactRect mark{100, 102, 4, 2};
    auto report = redact::redact_page_images(first_page(document), std::span(&mark, 1));
    EXPECT_EQ(report, (ImageRedactionReport{1, 0, 0}));
    QPDFObjectHandle image = xobject(document, "Fm0").getDict().getKey("/Resources").getKey("/XObject")
                                 .getKey("/Fm1").getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0");
    EXPECT_EQ(decoded_data(image), k_gray_painted);
}

// One image drawn twice, marked once in each place: both regions are painted in one pass.
TEST(RedactImages, ImageDrawnTwicePaintsEveryMarkedRegion)
{
    TempDir dir;
    std::vector<RedactRect> marks = {{100, 101, 1, 1}, {303, 300, 1, 1}};
    auto outcome = redact_one(dir, "q 4 0 0 2 100 100 cm /Im0 Do Q q 4 0 0 2 300 300 cm /Im0 Do Q", k_gray8, k_gray,
                              marks);
    EXPECT_EQ(outcome.report, (ImageRedactionReport{1, 0, 0}));
    EXPECT_EQ(decoded_data(outcome.image), bytes({0x80, 2, 3, 4, 5, 6, 7, 0x80}));
}

// A picture's soft mask and stencil mask hold its shapes too (a signature on a transparent
// background lives entirely in its soft mask), so they are painted under the same marks.
TEST(RedactImages, SoftMaskAndStencilMaskArePaintedWithTheImage)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, k_content, [](QPDF& qpdf) {
        QPDFObjectHandle smask = make_image(qpdf, k_gray8 + "/Filter /FlateDecode", zlib_compress(k_gray));
        QPDFObjectHandle image = make_image(qpdf, k_rgb8, k_rgb);
        image.getDict().replaceKey("/SMask", smask);
        QPDFObjectHandle stencil = make_image(qpdf, "/Width 8 /Height 4 /ImageMask true", std::string(4, '\0'));
        QPDFObjectHandle masked = make_image(qpdf, k_gray8, k_gray);
        masked.getDict().replaceKey("/Mask", stencil);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        xobjects.replaceKey("/Im1", masked);
        return xobjects;
    });
    {
        // Im1 is drawn over the same square as Im0.
        auto document = open(path);
        QPDFObjectHandle contents = first_page(document).getKey("/Contents");
        contents.replaceStreamData(std::string(k_content) + " q 4 0 0 2 100 100 cm /Im1 Do Q",
                                   QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        auto report = redact::redact_page_images(first_page(document), std::span(&k_top_left_mark, 1));
        EXPECT_EQ(report, (ImageRedactionReport{4, 0, 0}));
        EXPECT_EQ(decoded_data(xobject(document, "Im0")), k_rgb_painted);
        EXPECT_EQ(decoded_data(xobject(document, "Im0").getDict().getKey("/SMask")), k_gray_painted);
        EXPECT_EQ(decoded_data(xobject(document, "Im1")), k_gray_painted);
        // The stencil mask is 8 × 4 over the same square: its top-left 4 × 2 bits are set.
        EXPECT_EQ(decoded_data(xobject(document, "Im1").getDict().getKey("/Mask")), bytes({0xF0, 0xF0, 0, 0}));
    }
}

// zlib data of `head` followed by `zeros` zero bytes, made in small pieces.
std::string compressed_with_zeros(const std::string& head, std::size_t zeros)
{
    z_stream z{};
    deflateInit(&z, 1);
    std::string out;
    const std::string chunk(1 << 20, '\0');
    char buffer[1 << 16];
    auto feed = [&](const std::string& data, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (std::size_t done = 0; done < zeros; done += chunk.size())
        feed(chunk, Z_NO_FLUSH);
    feed("", Z_FINISH);
    deflateEnd(&z);
    return out;
}

long peak_memory_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A small stream that inflates to 600 MiB: decoding stops once the image's 8 bytes are in.
TEST(RedactImages, InflationStopsAtTheImageSize)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_image_pdf(path, k_content, k_gray8 + "/Filter /FlateDecode", compressed_with_zeros(k_gray, 600u << 20));
    auto document = open(path);
    long before = peak_memory_kib();
    auto report = redact::redact_page_images(first_page(document), std::span(&k_top_left_mark, 1));
    EXPECT_LT(peak_memory_kib() - before, 64 * 1024);
    EXPECT_EQ(report, (ImageRedactionReport{1, 0, 0}));
    EXPECT_EQ(decoded_data(xobject(document, "Im0")), k_gray_painted);
}

TEST(RedactImages, NoMarksChangeNothing)
{
    TempDir dir;
    auto outcome = redact_one(dir, k_content, k_gray8, k_gray, {});
    EXPECT_EQ(outcome.report, (ImageRedactionReport{}));
    EXPECT_EQ(outcome.raw_after, k_gray);
}

// ---------------------------------------------------------------------------------------------
// JPEG images: stored again as DCTDecode alone, with their component count

struct JpegDocCase {
    const char* name;
    TestJpegOptions options;
    std::string colour_space;
    std::string filter;
    std::string (*wrap)(const std::string&);
    std::vector<int> fill;  // the samples expected under the mark, as stored
};

void PrintTo(const JpegDocCase& c, std::ostream* out) { *out << c.name; }

std::string as_is(const std::string& data) { return data; }
std::string wrap_ascii85(const std::string& data) { return ascii85(data); }
std::string wrap_ascii_hex(const std::string& data) { return ascii_hex(data); }
std::string wrap_flate(const std::string& data) { return zlib_compress(data); }

const JpegDocCase k_jpeg_doc_cases[] = {
    {"rgb", {JCS_RGB, 3}, "/DeviceRGB", "/DCTDecode", as_is, {128, 128, 128}},
    {"gray_stays_gray", {JCS_GRAYSCALE, 1}, "/DeviceGray", "/DCTDecode", as_is, {128}},
    {"cmyk_stays_cmyk", {JCS_CMYK, 4, false}, "/DeviceCMYK", "/DCTDecode", as_is, {0, 0, 0, 127}},
    // Adobe applications store CMYK inverted (and mark the file); the grey is written the same way.
    {"adobe_inverted_cmyk", {JCS_CMYK, 4, true}, "/DeviceCMYK /Decode [1 0 1 0 1 0 1 0]", "/DCTDecode", as_is,
     {255, 255, 255, 128}},
    {"behind_ascii85", {JCS_RGB, 3}, "/DeviceRGB", "[/ASCII85Decode /DCTDecode]", wrap_ascii85, {128, 128, 128}},
    {"behind_ascii_hex", {JCS_RGB, 3}, "/DeviceRGB", "[/ASCIIHexDecode /DCTDecode]", wrap_ascii_hex, {128, 128, 128}},
    {"behind_flate", {JCS_RGB, 3}, "/DeviceRGB", "[/FlateDecode /DCTDecode]", wrap_flate, {128, 128, 128}},
    {"abbreviated", {JCS_RGB, 3}, "/DeviceRGB", "/DCT", as_is, {128, 128, 128}},
};

class JpegDocTest : public ::testing::TestWithParam<JpegDocCase> {};

// A 64 × 32 JPEG drawn as 64 × 32 units at (100, 100); the mark covers its left half.
TEST_P(JpegDocTest, LeftHalfBecomesGreyRightHalfKept)
{
    const auto& c = GetParam();
    const unsigned n = static_cast<unsigned>(c.options.components);
    const std::string samples = photo_samples(64, 32, c.options.components);
    const std::string jpeg = encode_test_jpeg(samples, 64, 32, c.options);
    auto original = redact::imaging::decode_jpeg(jpeg);
    ASSERT_TRUE(original);
    TempDir dir;
    const std::string entries = "/Width 64 /Height 32 /BitsPerComponent 8 /ColorSpace " + c.colour_space +
                                " /Filter " + c.filter + " /DecodeParms null";
    auto outcome = redact_one(dir, "q 64 0 0 32 100 100 cm /Im0 Do Q", entries, c.wrap(jpeg), {{100, 100, 32, 32}});
    EXPECT_EQ(outcome.report, (ImageRedactionReport{1, 0, 0}));

    QPDFObjectHandle dict = outcome.image.getDict();
    EXPECT_TRUE(dict.getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_FALSE(dict.hasKey("/DecodeParms"));
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), 64);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), 32);
    EXPECT_EQ(dict.getKey("/ColorSpace").unparse(),
              QPDFObjectHandle::parse("<< /ColorSpace " + c.colour_space + " >>").getKey("/ColorSpace").unparse());
    EXPECT_EQ(dict.getKey("/Length").getIntValue(), static_cast<long long>(outcome.raw_after.size()));

    auto after = redact::imaging::decode_jpeg(outcome.raw_after);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->components, n);
    EXPECT_EQ(after->adobe_marker, original->adobe_marker);
    double outside = 0;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            for (unsigned k = 0; k < n; ++k) {
                std::size_t i = (y * 64 + x) * n + k;
                int value = static_cast<unsigned char>(after->samples[i]);
                if (x < 28 && y >= 4 && y < 28)  // inside the mark, away from its edge
                    EXPECT_NEAR(value, c.fill[k], 3) << "x " << x << " y " << y;
                else if (x >= 40)
                    outside += std::abs(value - static_cast<unsigned char>(original->samples[i]));
            }
    EXPECT_LT(outside / (24.0 * 32 * n), 3.0);  // re-encoding costs little outside the mark
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegDocTest, ::testing::ValuesIn(k_jpeg_doc_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Photos are repainted beside the page's other work: nothing changes until finish(), every photo
// under the mark is painted, and the report still lists what stayed in drawing order.
TEST(RedactImages, StartedRepaintsChangeNothingUntilFinished)
{
    const std::string jpeg = encode_test_jpeg(photo_samples(64, 32, 1), 64, 32, {JCS_GRAYSCALE, 1});
    const std::string entries = "/Width 64 /Height 32 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode";
    TempDir dir;
    // A good photo, one whose data breaks off after its header, and another good one, side by side.
    image_fixtures::write_pdf(dir.file("in.pdf"),
                              "q 64 0 0 32 100 100 cm /A Do Q q 64 0 0 32 200 100 cm /B Do Q "
                              "q 64 0 0 32 300 100 cm /C Do Q",
                              [&](QPDF& qpdf) {
                                  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                                  xobjects.replaceKey("/A", image_fixtures::make_image(qpdf, entries, jpeg));
                                  xobjects.replaceKey("/B", image_fixtures::make_image(qpdf, entries, jpeg.substr(0, 400)));
                                  xobjects.replaceKey("/C", image_fixtures::make_image(qpdf, entries, jpeg));
                                  return xobjects;
                              });
    auto document = open(dir.file("in.pdf"));
    const std::vector<RedactRect> marks{{90, 90, 300, 20}};
    auto placements = redact::imaging::find_image_placements(first_page(document));
    redact::StartedImageRedaction started(placements, marks);
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(raw_data(xobject(document, name)), name[0] == 'B' ? jpeg.substr(0, 400) : jpeg) << name;
    ImageRedactionReport report = started.finish();
    EXPECT_EQ(report, (ImageRedactionReport{2, 0, 1}));
    ASSERT_EQ(report.unpainted.size(), 1u);
    EXPECT_NE(report.unpainted[0].name.find("image B"), std::string::npos) << report.unpainted[0].name;
    EXPECT_NE(raw_data(xobject(document, "A")), jpeg);
    EXPECT_NE(raw_data(xobject(document, "C")), jpeg);
    // The two painted the same: their pictures and marks are the same.
    EXPECT_EQ(raw_data(xobject(document, "A")), raw_data(xobject(document, "C")));

    // Dropped unfinished, a started redaction changes nothing.
    auto again = open(dir.file("in.pdf"));
    { redact::StartedImageRedaction dropped(redact::imaging::find_image_placements(first_page(again)), marks); }
    EXPECT_EQ(raw_data(xobject(again, "A")), jpeg);
}

// Viewers stretch the decoded picture over the placement, so a dictionary that understates the
// picture's size must not shrink the painted region.
TEST(RedactImages, JpegPaintedOnItsOwnGridWhenDictionarySizeDisagrees)
{
    const std::string jpeg = encode_test_jpeg(photo_samples(64, 32, 1), 64, 32, {JCS_GRAYSCALE, 1});
    TempDir dir;
    auto outcome = redact_one(dir, "q 64 0 0 32 100 100 cm /Im0 Do Q",
                              "/Width 32 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                              jpeg, {{100, 100, 32, 32}});
    EXPECT_EQ(outcome.report, (ImageRedactionReport{1, 0, 0}));
    auto after = redact::imaging::decode_jpeg(outcome.raw_after);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->width, 64u);
    for (std::uint32_t y = 4; y < 28; ++y)
        for (std::uint32_t x = 0; x < 28; ++x)
            EXPECT_NEAR(static_cast<unsigned char>(after->samples[y * 64 + x]), 128, 3) << "x " << x << " y " << y;
}

TEST(RedactImages, JpegBombIsRefusedUnchanged)
{
    // A valid 16 × 16 file whose frame header claims 60000 × 60000 pixels (10 GB of samples).
    std::string jpeg = encode_test_jpeg(photo_samples(16, 16, 3), 16, 16, {});
    std::size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xEA);
    jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0x60);
    TempDir dir;
    auto outcome = redact_one(dir, "q 16 0 0 16 100 100 cm /Im0 Do Q",
                              "/Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                              jpeg, {{100, 100, 8, 8}});
    EXPECT_EQ(outcome.report, (ImageRedactionReport{0, 0, 1}));
    EXPECT_EQ(outcome.raw_after, jpeg);
}

// ---------------------------------------------------------------------------------------------
// Whole files, read back by another PDF reader (poppler's pdfimages)

struct Picture {
    std::uint32_t width = 0, height = 0;
    unsigned components = 0;
    std::string samples;
};

// The first image of the file as pdfimages extracts it (PPM or PGM).
Picture extract_first_image(const TempDir& dir, const std::string& pdf_path, const std::string& prefix)
{
    auto run = testing_support::run_tool({"pdfimages", pdf_path, dir.file(prefix)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* ext : {"-000.ppm", "-000.pgm"}) {
        std::ifstream file(dir.file(prefix) + ext, std::ios::binary);
        if (!file)
            continue;
        std::string magic;
        Picture p;
        int max = 0;
        file >> magic >> p.width >> p.height >> max;
        file.get();
        p.components = magic == "P6" ? 3 : 1;
        p.samples.assign(std::istreambuf_iterator<char>(file), {});
        EXPECT_EQ(p.samples.size(), std::size_t{p.width} * p.height * p.components);
        return p;
    }
    ADD_FAILURE() << "pdfimages wrote no image";
    return {};
}

struct Region {
    std::uint32_t x0, y0, x1, y1;
    bool contains(std::uint32_t x, std::uint32_t y, std::uint32_t margin = 0) const
    {
        return x + margin >= x0 && x < x1 + margin && y + margin >= y0 && y < y1 + margin;
    }
};

// 160 × 120 picture drawn as 160 × 120 units at (100, 100); the mark x 140–200, y 160–190 covers
// columns 40–99 and rows 30–59 (rows count from the top).
const RedactRect k_photo_mark{140, 160, 60, 30};
const Region k_photo_region{40, 30, 100, 60};

void redact_file(const std::string& in, const std::string& out)
{
    auto document = open(in);
    auto report = redact::redact_page_images(first_page(document), std::span(&k_photo_mark, 1));
    EXPECT_EQ(report, (ImageRedactionReport{1, 0, 0}));
    ASSERT_TRUE(pdf::save_document(document, out));
}

TEST(RedactImagesFile, FlatePictureHasMidGreyUnderMarkAndSamePixelsElsewhere)
{
    TempDir dir;
    const std::string samples = photo_samples(160, 120, 3);
    write_image_pdf(dir.file("in.pdf"), "q 160 0 0 120 100 100 cm /Im0 Do Q",
                    "/Width 160 /Height 120 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                    zlib_compress(samples));
    redact_file(dir.file("in.pdf"), dir.file("out.pdf"));
    Picture before = extract_first_image(dir, dir.file("in.pdf"), "before");
    Picture after = extract_first_image(dir, dir.file("out.pdf"), "after");
    ASSERT_EQ(before.samples, samples);
    ASSERT_EQ(after.samples.size(), samples.size());
    std::size_t wrong_inside = 0, changed_outside = 0;
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 160; ++x)
            for (unsigned k = 0; k < 3; ++k) {
                std::size_t i = (y * 160 + x) * 3 + k;
                if (k_photo_region.contains(x, y))
                    wrong_inside += after.samples[i] != '\x80';
                else
                    changed_outside += after.samples[i] != samples[i];
            }
    EXPECT_EQ(wrong_inside, 0u);
    EXPECT_EQ(changed_outside, 0u);
}

TEST(RedactImagesFile, JpegPhotoHasMidGreyUnderMarkAndNearlySamePixelsElsewhere)
{
    TempDir dir;
    const std::string jpeg = encode_test_jpeg(photo_samples(160, 120, 3), 160, 120, {});
    write_image_pdf(dir.file("in.pdf"), "q 160 0 0 120 100 100 cm /Im0 Do Q",
                    "/Width 160 /Height 120 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg);
    redact_file(dir.file("in.pdf"), dir.file("out.pdf"));
    Picture before = extract_first_image(dir, dir.file("in.pdf"), "before");
    Picture after = extract_first_image(dir, dir.file("out.pdf"), "after");
    ASSERT_EQ(after.samples.size(), before.samples.size());
    ASSERT_EQ(after.samples.size(), std::size_t{160} * 120 * 3);
    double outside_total = 0;
    std::size_t outside_count = 0;
    int outside_max = 0;
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 160; ++x)
            for (unsigned k = 0; k < 3; ++k) {
                std::size_t i = (y * 160 + x) * 3 + k;
                int value = static_cast<unsigned char>(after.samples[i]);
                int old = static_cast<unsigned char>(before.samples[i]);
                if (k_photo_region.contains(x, y)) {
                    // JPEG works in blocks of 16 × 16 pixels (8 × 8 of subsampled colour): blocks that lie
                    // wholly under the mark are flat grey, the others blur a little across its edge.
                    int tolerance = Region{49, 33, 95, 47}.contains(x, y) ? 3 : 28;
                    EXPECT_NEAR(value, 128, tolerance) << "x " << x << " y " << y;
                } else if (!k_photo_region.contains(x, y, 16)) {
                    outside_total += std::abs(value - old);
                    outside_max = std::max(outside_max, std::abs(value - old));
                    ++outside_count;
                }
            }
    EXPECT_LT(outside_total / static_cast<double>(outside_count), 2.0);
    EXPECT_LT(outside_max, 24);
}


// ---------------------------------------------------------------------------------------------
// Through the command: only opaque boxes (drawn areas) touch images

struct OpacityCase {
    const char* name;
    const char* opacity;
    bool painted;
};

void PrintTo(const OpacityCase& c, std::ostream* out) { *out << c.name; }

const OpacityCase k_opacity_cases[] = {
    {"text_mark_half_black", "0.4980392", false},
    {"just_below_opaque", "0.998", false},
    {"opaque_threshold", "0.999", true},
    {"opaque", "1", true},
};

// The RGB image's samples after one redact_areas call over its top-left pixels on a page drawn by
// `content`; `mark_extra` adds keys to the mark (PDF user space, JSON).
std::string samples_after_command(const std::string& content, const std::string& mark_extra, const std::string& opacity)
{
    TempDir dir;
    write_image_pdf(dir.file("in.pdf"), content, k_rgb8 + "/Filter /FlateDecode", zlib_compress(k_rgb));
    auto run = testing_support::invoke(
        "redact_areas", R"({"filePath":")" + dir.file("in.pdf") + R"(","outputPath":")" + dir.file("out.pdf") +
                            R"(","pageIndex":0,"rects":[{"x":100,"y":101,"width":2,"height":1)" + mark_extra +
                            R"(}],"rectOpacity":)" + opacity + "}");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (run.exit_code != 0)
        return {};
    auto out = open(dir.file("out.pdf"));
    return decoded_data(xobject(out, "Im0"));
}

class OpacityTest : public ::testing::TestWithParam<OpacityCase> {};

TEST_P(OpacityTest, ImagesArePaintedOnlyUnderOpaqueBoxes)
{
    const auto& c = GetParam();
    EXPECT_EQ(samples_after_command(k_content, "", c.opacity), c.painted ? k_rgb_painted : k_rgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpacityTest, ::testing::ValuesIn(k_opacity_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// An image the page draws under an area and beside it: the placement under the area shows the
// paint, the one beside it the picture and its soft mask as they were, whether the page draws it
// directly or through a form that it draws twice.
struct SharedImageCase {
    const char* name;
    const char* content;
};

const SharedImageCase k_shared_image_cases[] = {
    {"drawn_twice_by_the_page", "q 4 0 0 2 100 100 cm /Im0 Do Q q 4 0 0 2 300 300 cm /Im0 Do Q"},
    {"one_form_drawn_twice", "q 1 0 0 1 100 100 cm /Fm0 Do Q q 1 0 0 1 300 300 cm /Fm0 Do Q"},
};

class SharedImageTest : public ::testing::TestWithParam<SharedImageCase> {};

TEST_P(SharedImageTest, OnlyThePlacementUnderTheAreaShowsThePaint)
{
    TempDir dir;
    write_pdf(dir.file("in.pdf"), GetParam().content, [](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_rgb8 + "/Filter /FlateDecode", zlib_compress(k_rgb));
        image.getDict().replaceKey("/SMask", make_image(qpdf, k_gray8, k_gray));
        QPDFObjectHandle form = make_stream(qpdf, "/Type /XObject /Subtype /Form /BBox [0 0 4 2]",
                                            "q 4 0 0 2 0 0 cm /Im0 Do Q");
        QPDFObjectHandle form_xobjects = QPDFObjectHandle::newDictionary();
        form_xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
        form_resources.replaceKey("/XObject", form_xobjects);
        form.getDict().replaceKey("/Resources", form_resources);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        xobjects.replaceKey("/Fm0", form);
        return xobjects;
    });
    auto run = testing_support::invoke(
        "redact_areas", R"({"filePath":")" + dir.file("in.pdf") + R"(","outputPath":")" + dir.file("out.pdf") +
                            R"(","pageIndex":0,"rects":[{"x":100,"y":101,"width":2,"height":1}],"rectOpacity":1})");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = open(dir.file("out.pdf"));
    auto placements = redact::imaging::find_image_placements(first_page(out));
    ASSERT_EQ(placements.size(), 2u);
    for (auto& placement : placements) {
        const bool under = placement.matrix.e == 100;
        SCOPED_TRACE(under ? "under the area" : "beside it");
        EXPECT_EQ(decoded_data(placement.image), under ? k_rgb_painted : k_rgb);
        EXPECT_EQ(decoded_data(placement.image.getDict().getKey("/SMask")), under ? k_gray_painted : k_gray);
    }
    EXPECT_NE(placements[0].image.getObjGen(), placements[1].image.getObjGen());
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedImageTest, ::testing::ValuesIn(k_shared_image_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A text mark on a scanned page: the text it takes is the invisible OCR layer, and the words the
// reader sees are the image's pixels under it, which go too: under the glyphs the mark took,
// wherever its rectangle was. Visible text over a picture is what the reader sees, and the
// picture stays. A mark whose text is not where it was made changes nothing.
enum class ImageAfter { Painted, Kept, Refused };

struct TextOverImageCase {
    const char* name;
    const char* text;  // drawn over the image's top row, size 1, after the image
    ImageAfter after;
};

void PrintTo(const TextOverImageCase& c, std::ostream* out) { *out << c.name; }

const TextOverImageCase k_text_over_image_cases[] = {
    {"invisible_ocr_layer", "BT 3 Tr /F1 1 Tf 1 0 0 1 100 101 Tm (ab) Tj ET", ImageAfter::Painted},
    {"invisible_clipping", "BT 7 Tr /F1 1 Tf 1 0 0 1 100 101 Tm (ab) Tj ET", ImageAfter::Painted},
    {"visible_caption", "BT /F1 1 Tf 1 0 0 1 100 101 Tm (ab) Tj ET", ImageAfter::Kept},
    {"text_far_from_the_mark", "BT 3 Tr /F1 1 Tf 1 0 0 1 300 300 Tm (ab) Tj ET", ImageAfter::Refused},
};

class TextOverImageTest : public ::testing::TestWithParam<TextOverImageCase> {};

TEST_P(TextOverImageTest, ATextMarkPaintsTheImageUnderInvisibleText)
{
    const auto& c = GetParam();
    // "ab" at size 1 from (100, 101) covers the left two pixels of both rows: its descent
    // reaches into the lower one.
    const std::string under_glyphs =
        std::string(6, '\x80') + k_rgb.substr(6, 6) + std::string(6, '\x80') + k_rgb.substr(18);
    TempDir dir;
    write_image_pdf(dir.file("in.pdf"), k_content + std::string(" ") + c.text, k_rgb8 + "/Filter /FlateDecode",
                    zlib_compress(k_rgb));
    auto run = testing_support::invoke(
        "redact_areas", R"({"filePath":")" + dir.file("in.pdf") + R"(","outputPath":")" + dir.file("out.pdf") +
                            R"(","pageIndex":0,"rects":[{"x":100,"y":101,"width":2,"height":1,"textToBlank":"ab"}],)"
                            R"("rectOpacity":0.4980392})");
    if (c.after == ImageAfter::Refused) {
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.err.find("\u201Cab\u201D is not on the page"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
        return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = open(dir.file("out.pdf"));
    EXPECT_EQ(decoded_data(xobject(out, "Im0")),
              c.after == ImageAfter::Painted ? under_glyphs : k_rgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextOverImageTest, ::testing::ValuesIn(k_text_over_image_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------------
// A picture wholly under a mark: nothing of it stays visible, so it is replaced by a uniform one of
// the same size without being decoded, whatever its encoding or damage. Partly under a mark, the
// same picture still has to be decoded, and one that cannot be fails.

TEST(CoveredImages, AreReplacedWithoutDecodingWhateverTheirData)
{
    const RedactRect whole{90, 90, 30, 30};
    struct Case {
        const char* name;
        std::string entries;
        std::string data;
    } cases[] = {
        {"damaged JPEG", "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
         "\xFF\xD8\xFF\xE0 not a JPEG at all"},
        {"JBIG2 it cannot read",
         "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms << /Unknown 1 >>",
         "\x97\x4A\x42\x32 unreadable"},
        {"a filter no one knows", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /MadeUpDecode",
         "secret pixels"},
        {"a stencil mask", "/Width 4 /Height 2 /ImageMask true /Filter /MadeUpDecode", "secret shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Outcome whole_image = redact_one(dir, k_content, c.entries, c.data, {whole});
        EXPECT_EQ(whole_image.report.painted, 1u);
        EXPECT_TRUE(whole_image.report.unpainted.empty());
        QPDFObjectHandle dict = whole_image.image.getDict();
        EXPECT_EQ(dict.getKey("/Width").getIntValue(), 4);
        EXPECT_EQ(dict.getKey("/Height").getIntValue(), 2);
        EXPECT_FALSE(dict.hasKey("/DecodeParms"));
        std::string samples = decoded_data(whole_image.image);
        EXPECT_EQ(samples.find(c.data), std::string::npos);
        EXPECT_EQ(samples.size(), dict.hasKey("/ImageMask") ? 2u : 8u);
        EXPECT_EQ(samples.find_first_not_of(samples.front()), std::string::npos) << "a uniform picture";

        TempDir partly;
        Outcome part = redact_one(partly, k_content, c.entries, c.data);
        EXPECT_EQ(part.report.painted, 0u);
        EXPECT_EQ(part.report.unpainted.size(), 1u);
        EXPECT_EQ(part.raw_after, part.raw_before);
    }
}

namespace {

// A scan's OCR word box is narrower than the printed word: a text mark on it paints the whole
// word's ink, its last letter and descender included, and leaves the next word's ink alone.
TEST(OcrTextMark, PaintsThePrintedWordToItsInk)
{
    const std::uint32_t w = 100, h = 20;
    std::string gray(std::size_t{w} * h, '\xFF');
    auto ink = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                gray[std::size_t{y} * w + x] = '\0';
    };
    ink(10, 37, 8, 15);   // the marked word, beyond its OCR box (columns 10 to 33) on the right
    ink(30, 33, 15, 19);  // its descender
    ink(44, 60, 8, 15);   // the next word
    // One point per pixel, row 0 at y = 120; the OCR layer's baseline at y = 105 (row 15).
    const std::string content =
        "q 100 0 0 20 100 100 cm /Im0 Do Q BT 3 Tr /F1 10 Tf 1 0 0 1 110 105 Tm (Abcd) Tj ( Efg) Tj ET";
    TempDir dir;
    write_image_pdf(dir.file("in.pdf"), content,
                    "/Width 100 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                    zlib_compress(gray));
    auto run = testing_support::invoke(
        "redact_areas", R"({"filePath":")" + dir.file("in.pdf") + R"(","outputPath":")" + dir.file("out.pdf") +
                            R"(","pageIndex":0,"rects":[{"x":110,"y":103,"width":23,"height":9,"textToBlank":"Abcd"}],)"
                            R"("rectOpacity":0.498})");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = open(dir.file("out.pdf"));
    std::string after = decoded_data(xobject(out, "Im0"));
    ASSERT_EQ(after.size(), gray.size());
    std::size_t word_ink_left = 0, next_word_ink = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            bool was_ink = gray[std::size_t{y} * w + x] == '\0';
            bool is_ink = after[std::size_t{y} * w + x] == '\0';
            if (was_ink && is_ink && x < 40)
                ++word_ink_left;
            if (was_ink && is_ink && x >= 44)
                ++next_word_ink;
        }
    EXPECT_EQ(word_ink_left, 0u);
    EXPECT_EQ(next_word_ink, 16u * 7u);
}

}  // namespace

namespace {

// Two pages draw one 64 × 64 photo as the square (100,100)-(300,300).
void write_shared_photo_pdf(const std::string& path, const std::string& jpeg)
{
    testing_support::build_pdf(path,
                               {testing_support::TestPage{{"q 200 0 0 200 100 100 cm /Im1 Do Q"}, ""},
                                testing_support::TestPage{{"q 200 0 0 200 100 100 cm /Im1 Do Q"}, ""}},
                               [&](QPDF& qpdf) {
                                   QPDFObjectHandle photo = qpdf.makeIndirectObject(make_image(
                                       qpdf, "/Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                             "/Filter /DCTDecode",
                                       jpeg));
                                   for (QPDFObjectHandle page : qpdf.getAllPages())
                                       page.replaceKey("/Resources",
                                                       QPDFObjectHandle::parse(&qpdf, "<< /XObject << /Im1 " +
                                                                                          photo.unparse() + " >> >>"));
                               });
}

// The spread of the decoded samples over the picture's columns [x0, x1): a painted half is flat.
double spread(const redact::imaging::JpegImage& image, std::uint32_t x0, std::uint32_t x1)
{
    double lo = 255, hi = 0;
    for (std::uint32_t y = 4; y + 4 < image.height; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            for (unsigned k = 0; k < image.components; ++k) {
                double v = static_cast<unsigned char>(image.samples[(std::size_t{y} * image.width + x) * image.components + k]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    return hi - lo;
}

}  // namespace

// Page 1's area takes the photo's left half, page 2's its right half. Page 2's repaint must start
// from page 1's, though page 1's is still waiting in the queue when page 2 reads the image.
TEST(ImageRedactionQueue, AnImageAWaitingRepaintPaintsIsSettledBeforeTheNextPageReadsIt)
{
    TempDir dir;
    write_shared_photo_pdf(dir.file("in.pdf"), encode_test_jpeg(photo_samples(64, 64, 3), 64, 64, {}));
    pdf::Document document = open(dir.file("in.pdf"));
    redact::ImageRedactionQueue queue(8);
    redact::PageOptions options;
    options.image_queue = &queue;
    ASSERT_TRUE(redact::redact_page_marks(document, 0, {RedactRect{100, 100, 100, 200}}, 1.0f, options, pdf::StreamForm::Plain));
    ASSERT_TRUE(redact::redact_page_marks(document, 1, {RedactRect{200, 100, 100, 200}}, 1.0f, options, pdf::StreamForm::Plain));
    queue.finish_all();
    ASSERT_FALSE(queue.failure());

    QPDFObjectHandle page = *pdf::find_page(document, 0);
    QPDFObjectHandle photo = page.getKey("/Resources").getKey("/XObject").getKey("/Im1");
    auto image = redact::imaging::decode_jpeg(raw_data(photo));
    ASSERT_TRUE(image);
    auto original = redact::imaging::decode_jpeg(encode_test_jpeg(photo_samples(64, 64, 3), 64, 64, {}));
    ASSERT_TRUE(original);
    EXPECT_GT(spread(*original, 0, 32), 40);
    EXPECT_LT(spread(*image, 0, 32), 8) << "page 1's paint was lost";
    EXPECT_LT(spread(*image, 32, 64), 8) << "page 2's paint is missing";
}

// A photo that cannot be decoded, partly under page 1's area, fails the whole apply with page 1's
// text once the queue reaches it, and nothing is written.
TEST(ImageRedactionQueue, AnImageLeftUnpaintedFailsTheApplyNamingItsPage)
{
    TempDir dir;
    std::string jpeg = encode_test_jpeg(photo_samples(64, 64, 3), 64, 64, {});
    write_shared_photo_pdf(dir.file("in.pdf"), jpeg.substr(0, jpeg.size() / 3));
    nlohmann::json args = {{"filePath", dir.file("in.pdf")},
                           {"outputPath", dir.file("out.pdf")},
                           {"pages", nlohmann::json::array({{{"pageIndex", 0},
                                                             {"rects", nlohmann::json::array({testing_support::area_json(
                                                                           100, 100, 100, 100)})},
                                                             {"rectOpacity", 1}}})}};
    auto run = testing_support::invoke("redact_document", args.dump());
    EXPECT_NE(run.exit_code, 0);
    const std::string error = testing_support::error_of(run);
    EXPECT_EQ(error.rfind("Page 1: Image Im1 (object ", 0), 0u) << error;
    EXPECT_NE(error.find("on page 1 lies under a redaction area but cannot be redacted"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
}

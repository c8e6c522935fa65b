// Small PDFs with image XObjects for the image redaction tests: stream data is written exactly as
// given (no filter is undone or added on the way), plus the encoders that make such data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <jpeglib.h>
#include <zlib.h>

#include "encoders.h"
#include "fixtures.h"
#include "pdf/document.h"

namespace image_fixtures {

using testing_support::ascii85;
using testing_support::ascii_hex;
using testing_support::lzw;
using testing_support::raw_deflate;
using testing_support::run_length;

// A stream object with the given dictionary entries (PDF syntax, without << >>) and stored data.
inline QPDFObjectHandle make_stream(QPDF& qpdf, const std::string& entries, const std::string& data)
{
    QPDFObjectHandle stream = qpdf.newStream(data);
    QPDFObjectHandle dict = QPDFObjectHandle::parse(&qpdf, "<< " + entries + " >>");
    for (const auto& key : dict.getKeys())
        stream.getDict().replaceKey(key, dict.getKey(key));
    return stream;
}

inline QPDFObjectHandle make_image(QPDF& qpdf, const std::string& entries, const std::string& data)
{
    return make_stream(qpdf, "/Type /XObject /Subtype /Image " + entries, data);
}

// Builds a one-page document. `fill` adds objects and returns the page's /XObject dictionary;
// the page's content is `content`.
inline void write_pdf(const std::string& path, const std::string& content,
                      const std::function<QPDFObjectHandle(QPDF&)>& fill)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle page =
        qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Parent", pages);
    page.replaceKey("/Contents", qpdf.newStream(content));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", fill(qpdf));
    page.replaceKey("/Resources", resources);
    pages.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    QPDFWriter writer(qpdf, path.c_str());
    writer.setStaticID(true);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
}

// A one-page document drawing one image /Im0 with the given content.
inline void write_image_pdf(const std::string& path, const std::string& content, const std::string& entries,
                            const std::string& data)
{
    write_pdf(path, content, [&](QPDF& qpdf) {
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", make_image(qpdf, entries, data));
        return xobjects;
    });
}

inline pdf::Document open(const std::string& path)
{
    auto document = pdf::open_document(path);
    if (!document)
        throw std::runtime_error(document.error().text);
    return std::move(*document);
}

inline QPDFObjectHandle first_page(pdf::Document& document)
{
    return *pdf::find_page(document, 0);
}

// An XObject of the first page by resource name.
inline QPDFObjectHandle xobject(pdf::Document& document, const std::string& name)
{
    return first_page(document).getKey("/Resources").getKey("/XObject").getKey("/" + name);
}

inline std::string raw_data(QPDFObjectHandle stream)
{
    auto buffer = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline std::string decoded_data(QPDFObjectHandle stream)
{
    auto buffer = stream.getStreamData(qpdf_dl_specialized);
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Encoders (ISO 32000-1 7.4)

inline std::string zlib_compress(const std::string& data)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    out.resize(size);
    return out;
}

// PNG "Sub" rows (predictor 11, written under /Predictor 15 as producers do) of 8-bit samples.
inline std::string png_sub(const std::string& data, std::size_t row_bytes, std::size_t pixel_bytes)
{
    std::string out;
    for (std::size_t row = 0; row < data.size(); row += row_bytes) {
        out += '\x01';
        for (std::size_t i = 0; i < row_bytes; ++i) {
            unsigned char left = i >= pixel_bytes ? static_cast<unsigned char>(data[row + i - pixel_bytes]) : 0;
            out += static_cast<char>(static_cast<unsigned char>(data[row + i]) - left);
        }
    }
    return out;
}

// TIFF predictor 2 on 8-bit samples: each sample minus the same component of the pixel before.
inline std::string tiff_predict(const std::string& data, std::size_t row_bytes, std::size_t pixel_bytes)
{
    std::string out = data;
    for (std::size_t row = 0; row < data.size(); row += row_bytes)
        for (std::size_t i = pixel_bytes; i < row_bytes; ++i)
            out[row + i] = static_cast<char>(static_cast<unsigned char>(data[row + i]) -
                                             static_cast<unsigned char>(data[row + i - pixel_bytes]));
    return out;
}

// ---------------------------------------------------------------------------------------------
// JPEG files made with libjpeg directly, independent of the code under test

struct TestJpegOptions {
    J_COLOR_SPACE in_space = JCS_RGB;
    int components = 3;
    bool adobe_marker = false;     // CMYK only
    bool rgb_without_markers = false;  // RGB stored untransformed with plain component ids
    J_COLOR_SPACE coded_space = JCS_UNKNOWN;  // the components' coding, where not libjpeg's choice
    int luma_sampling = 0;                     // the first component's factors (both), where not libjpeg's
    bool progressive = false;
    int restart_rows = 0;   // a restart marker every so many MCU rows
    int quality = 90;
    std::vector<std::pair<int, std::string>> markers;  // written after the headers: code, data
};

// A photo-like picture: smooth gradients with a little deterministic noise.
inline std::string photo_samples(std::uint32_t w, std::uint32_t h, int components)
{
    const auto n = static_cast<std::uint32_t>(components);
    std::string s(static_cast<std::size_t>(w) * h * n, '\0');
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t k = 0; k < n; ++k) {
                seed = seed * 1103515245u + 12345u;
                int noise = static_cast<int>((seed >> 16) % 9) - 4;
                int v = static_cast<int>(40 + 150.0 * (x + (k * 37) % w) / w * 0.6 + 60.0 * y / h) + noise;
                s[(static_cast<std::size_t>(y) * w + x) * n + k] = static_cast<char>(std::clamp(v, 0, 255));
            }
    return s;
}

// Encodes with libjpeg directly, independent of the code under test.
inline std::string encode_test_jpeg(const std::string& samples, std::uint32_t w, std::uint32_t h, TestJpegOptions o)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.in_space;
    jpeg_set_defaults(&cinfo);
    if (o.coded_space != JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, o.coded_space);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.components == 4)
        cinfo.write_Adobe_marker = o.adobe_marker;
    if (o.luma_sampling > 0)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = o.luma_sampling;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = o.restart_rows;
    if (o.rgb_without_markers) {
        jpeg_set_colorspace(&cinfo, JCS_RGB);
        cinfo.write_JFIF_header = FALSE;
        cinfo.write_Adobe_marker = FALSE;
        for (int i = 0; i < 3; ++i)
            cinfo.comp_info[i].component_id = i + 1;  // ids that do not say "RGB"
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& [code, data] : o.markers)
        jpeg_write_marker(&cinfo, code, reinterpret_cast<const JOCTET*>(data.data()), static_cast<unsigned>(data.size()));
    const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(o.components);
    while (cinfo.next_scanline < h) {
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data() + cinfo.next_scanline * stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace image_fixtures

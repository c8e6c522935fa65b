// Scanned-image data for the tests, made at test time with the libraries' own encoders (libtiff
// for CCITT fax, OpenJPEG for JPEG 2000) and a JBIG2 segment writer, independent of the code
// under test; plus pdfimages' output read back.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <tiffio.h>

#include "fixtures.h"

namespace scan_fixtures {

// A 1-bit picture: one byte per pixel, 1 for black, row 0 at the top.
struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> black;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return black[std::size_t{y} * width + x]; }
};

// "Two lines of text": blocks of ink in two bands, in a pattern no run-length trick reproduces;
// `framed` adds a black column at each side.
inline Bitmap two_lines(std::uint32_t width, std::uint32_t height, bool framed = false)
{
    Bitmap bitmap{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
    if (framed)
        for (std::uint32_t y = 0; y < height; ++y)
            bitmap.black[std::size_t{y} * width] = bitmap.black[std::size_t{y} * width + width - 1] = 1;
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        bool in_line = (y >= height / 8 && y < height * 3 / 8) || (y >= height * 5 / 8 && y < height * 7 / 8);
        for (std::uint32_t x = 2; x + 2 < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            if (in_line && (seed >> 16) % 3 != 0)
                bitmap.black[std::size_t{y} * width + x] = 1;
        }
    }
    return bitmap;
}

// Rows packed most significant bit first, padded to bytes; `one_is_black` picks the convention.
inline std::string pack(const Bitmap& bitmap, bool one_is_black)
{
    const std::size_t stride = (bitmap.width + 7) / 8;
    std::string out(stride * bitmap.height, '\0');
    for (std::uint32_t y = 0; y < bitmap.height; ++y)
        for (std::uint32_t x = 0; x < bitmap.width; ++x)
            if (bitmap.at(x, y) == (one_is_black ? 1 : 0))
                out[y * stride + x / 8] = static_cast<char>(out[y * stride + x / 8] | (0x80 >> (x % 8)));
    return out;
}

enum class Fax { G4, G3OneD, G3TwoD };

struct FaxOptions {
    Fax kind = Fax::G4;
    bool eol = true;         // Group 3: EOL codes before each row
    bool byte_align = false; // each row (Group 3 without EOL, Group 4) or EOL starts on a byte
    bool end_of_block = false; // EOFB (Group 4) or RTC (Group 3) after the last row
};

// Encodes with libtiff's fax encoder (through a TIFF file in `dir`) and returns the strip's data.
inline std::string encode_fax(const testing_support::TempDir& dir, const Bitmap& bitmap, FaxOptions options)
{
    const std::string path = dir.file("fax.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, bitmap.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, bitmap.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, bitmap.height);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.kind == Fax::G4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    int mode = options.end_of_block ? FAXMODE_CLASSIC : FAXMODE_NORTC;
    if (options.kind != Fax::G4) {
        std::uint32_t t4 = options.kind == Fax::G3TwoD ? GROUP3OPT_2DENCODING : 0;
        if (options.byte_align && options.eol)
            t4 |= GROUP3OPT_FILLBITS;
        TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, t4);
        if (!options.eol)
            mode |= FAXMODE_NOEOL;
    }
    if (options.byte_align && !(options.kind != Fax::G4 && options.eol))
        mode |= FAXMODE_BYTEALIGN;
    TIFFSetField(tiff, TIFFTAG_FAXMODE, mode);
    std::string rows = pack(bitmap, true);  // WhiteIsZero: 1 is black
    const std::size_t stride = (bitmap.width + 7) / 8;
    for (std::uint32_t y = 0; y < bitmap.height; ++y)
        TIFFWriteScanline(tiff, rows.data() + y * stride, y, 0);
    TIFFClose(tiff);

    tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    std::string out(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    tmsize_t got = TIFFReadRawStrip(tiff, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(tiff);
    EXPECT_GT(got, 0);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

// ---------------------------------------------------------------------------------------------
// JBIG2 (ITU-T T.88), embedded as PDF stores it: segments without the file header.

inline void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// A segment header (7.2) with no referred-to segments, associated with page 1, and its data.
inline std::string jbig2_segment(std::uint32_t number, std::uint8_t type, const std::string& data)
{
    std::string out;
    put32(out, number);
    out += static_cast<char>(type);
    out += '\0';  // no referred-to segments
    out += '\x01';  // page 1
    put32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

// A page information segment (7.4.8) and an immediate lossless generic region (7.4.6) coded
// with MMR, which is Group 4 fax data with 1 for black.
inline std::string jbig2_mmr_page(const std::string& g4, std::uint32_t width, std::uint32_t height)
{
    std::string page;
    put32(page, width);
    put32(page, height);
    put32(page, 0);  // resolutions unknown
    put32(page, 0);
    page += '\0';        // flags: default pixel 0, combination OR
    page += std::string("\0\0", 2);  // no striping
    std::string region;
    put32(region, width);
    put32(region, height);
    put32(region, 0);  // at (0, 0)
    put32(region, 0);
    region += '\0';      // combination OR
    region += '\x01';    // generic region flags: MMR
    region += g4;
    return jbig2_segment(0, 48, page) + jbig2_segment(1, 39, region);
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000, lossless (the reversible 5/3 wavelet), as a bare codestream

struct OpjWriter {
    std::string data;
    std::uint64_t position = 0;
};

inline OPJ_SIZE_T opj_write(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* writer = static_cast<OpjWriter*>(user);
    if (writer->data.size() < writer->position + size)
        writer->data.resize(writer->position + size);
    std::memcpy(writer->data.data() + writer->position, buffer, size);
    writer->position += size;
    return size;
}

inline OPJ_OFF_T opj_skip(OPJ_OFF_T count, void* user)
{
    auto* writer = static_cast<OpjWriter*>(user);
    writer->position += static_cast<std::uint64_t>(count);
    if (writer->data.size() < writer->position)
        writer->data.resize(writer->position);
    return count;
}

inline OPJ_BOOL opj_seek(OPJ_OFF_T offset, void* user)
{
    static_cast<OpjWriter*>(user)->position = static_cast<std::uint64_t>(offset);
    return OPJ_TRUE;
}

// `samples`: one byte each, `components` interleaved per pixel. `alpha`: the last component is opacity.
// `precision`: the bits of each sample in the data (the samples' values must fit).
inline std::string encode_jpx(const std::string& samples, std::uint32_t width, std::uint32_t height,
                              unsigned components, OPJ_COLOR_SPACE space, bool alpha = false,
                              unsigned precision = 8)
{
    std::vector<opj_image_cmptparm_t> parms(components);
    for (auto& p : parms) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = width;
        p.h = height;
        p.prec = precision;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(components, parms.data(), space);
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (unsigned c = 0; c < components; ++c) {
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
            image->comps[c].data[i] = static_cast<unsigned char>(samples[i * components + c]);
        image->comps[c].alpha = alpha && c + 1 == components ? 1 : 0;
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.numresolution = 3;
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0;  // lossless
    cp.cp_disto_alloc = 1;
    cp.irreversible = 0;
    cp.tcp_mct = components >= 3 ? 1 : 0;
    // A JP2 file carries the colour space and the opacity channel; a codestream cannot.
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &cp, image);
    OpjWriter writer;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(stream, &writer, nullptr);
    opj_stream_set_write_function(stream, opj_write);
    opj_stream_set_skip_function(stream, opj_skip);
    opj_stream_set_seek_function(stream, opj_seek);
    bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    EXPECT_TRUE(ok);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return writer.data;
}

// ---------------------------------------------------------------------------------------------
// Reading the images of a file back with poppler's pdfimages

struct Extracted {
    std::string magic;  // P4 (1-bit, 1 for black), P5 (gray) or P6 (RGB)
    std::uint32_t width = 0, height = 0;
    std::string data;   // as stored in the file: P4 rows padded to bytes

    // A pixel's value: the bit for P4, the sample(s) for P5 and P6 as one number.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const
    {
        if (magic == "P4") {
            std::size_t stride = (width + 7) / 8;
            return (static_cast<unsigned char>(data[y * stride + x / 8]) >> (7 - x % 8)) & 1;
        }
        unsigned n = magic == "P6" ? 3 : 1;
        std::uint32_t v = 0;
        for (unsigned k = 0; k < n; ++k)
            v = v << 8 | static_cast<unsigned char>(data[(std::size_t{y} * width + x) * n + k]);
        return v;
    }
};

// Every image of the file as pdfimages writes it, in its order.
inline std::vector<Extracted> extract_images(const testing_support::TempDir& dir, const std::string& pdf,
                                             const std::string& prefix)
{
    auto run = testing_support::run_tool({"pdfimages", pdf, dir.file(prefix)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<Extracted> images;
    for (int i = 0;; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", i);
        bool found = false;
        for (const char* ext : {".pbm", ".pgm", ".ppm"}) {
            std::ifstream file(dir.file(prefix) + number + ext, std::ios::binary);
            if (!file)
                continue;
            Extracted image;
            file >> image.magic >> image.width >> image.height;
            if (image.magic != "P4") {
                int max = 0;
                file >> max;
            }
            file.get();
            image.data.assign(std::istreambuf_iterator<char>(file), {});
            images.push_back(std::move(image));
            found = true;
            break;
        }
        if (!found)
            return images;
    }
}

}  // namespace scan_fixtures

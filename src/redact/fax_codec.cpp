#include "redact/fax_codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace redact::imaging {

namespace {

// The fax data wrapped in the smallest TIFF file that libtiff decodes it from: one strip holding
// the whole image (TIFF 6.0, sections 8 and 11, and its CCITT annexes).
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::uint32_t value;
};

void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string tiff_file(std::string_view data, std::uint32_t columns, std::uint32_t rows, unsigned compression,
                      std::uint32_t t4_options)
{
    std::vector<TiffEntry> entries = {
        {256, 4, columns},      // ImageWidth
        {257, 4, rows},         // ImageLength
        {258, 3, 1},            // BitsPerSample
        {259, 3, compression},  // Compression
        {262, 3, 0},            // PhotometricInterpretation: WhiteIsZero, as fax data is coded
        {273, 4, 0},            // StripOffsets, set below
        {277, 3, 1},            // SamplesPerPixel
        {278, 4, rows},         // RowsPerStrip
        {279, 4, static_cast<std::uint32_t>(data.size())},  // StripByteCounts
    };
    if (compression == COMPRESSION_CCITTFAX3)
        entries.push_back({292, 4, t4_options});  // T4Options
    const std::uint32_t data_offset = 8 + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    entries[5].value = data_offset;
    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        put16(out, entry.tag);
        put16(out, entry.type);
        put32(out, 1);
        if (entry.type == 3) {
            put16(out, entry.value);
            put16(out, 0);
        } else {
            put32(out, entry.value);
        }
    }
    put32(out, 0);  // no further directory
    out.append(data);
    return out;
}

// libtiff reads the file through these, from memory.
struct MemoryFile {
    std::string bytes;
    std::uint64_t position = 0;
    std::string error;  // the first error libtiff reported
};

tmsize_t read_file(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->position >= file->bytes.size())
        return 0;
    auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_file(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_file(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    file->position = base + offset;
    return file->position;
}

int close_file(thandle_t) { return 0; }

toff_t file_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

int map_file(thandle_t, void**, toff_t*) { return 0; }

void unmap_file(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user_data, const char*, const char* format, va_list args)
{
    auto* file = static_cast<MemoryFile*>(user_data);
    if (file->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        file->error = text;
    }
    return 1;  // handled: nothing goes to standard error
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Whether the data opens with an EOL code: at least eleven 0 bits, then a 1 (ITU-T T.4 4.1.2).
// No run-length code of a row starts with more than seven 0 bits.
bool starts_with_eol(std::string_view data)
{
    unsigned zeros = 0;
    for (char raw : data) {
        const auto byte = static_cast<unsigned char>(raw);
        for (int bit = 7; bit >= 0; --bit) {
            if (byte >> bit & 1)
                return zeros >= 11;
            ++zeros;
        }
        if (zeros > 64)
            return true;  // fill bits before an EOL
    }
    return false;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

std::optional<FaxParams> read_fax_params(const std::function<ParamEntry(std::string_view key)>& lookup)
{
    FaxParams params;
    bool ok = true;
    // A number within [low, 10^9], or the default when absent.
    auto number = [&](std::string_view key, double low, double fallback) {
        const ParamEntry value = lookup(key);
        if (value.kind == ParamEntry::Kind::Absent)
            return fallback;
        double n = value.kind == ParamEntry::Kind::Number ? value.number : low - 1;
        if (!(n >= low && n <= 1e9)) {
            ok = false;
            return fallback;
        }
        return n;
    };
    auto flag = [&](std::string_view key, bool& out) {
        const ParamEntry value = lookup(key);
        if (value.kind == ParamEntry::Kind::Boolean)
            out = value.boolean;
        else if (value.kind != ParamEntry::Kind::Absent)
            ok = false;
    };
    params.k = static_cast<int>(number("K", -1e9, params.k));
    params.columns = static_cast<std::uint32_t>(number("Columns", 1, params.columns));
    params.rows = static_cast<std::uint32_t>(number("Rows", 0, params.rows));
    flag("EndOfLine", params.end_of_line);
    flag("EncodedByteAlign", params.encoded_byte_align);
    flag("EndOfBlock", params.end_of_block);
    flag("BlackIs1", params.black_is_1);
    if (!ok)
        return std::nullopt;
    return params;
}

namespace {

// How libtiff is to read the data: its compression, Group 3 options and fax mode.
struct TiffCoding {
    unsigned compression = COMPRESSION_CCITTFAX4;
    std::uint32_t t4_options = 0;
    int mode = FAXMODE_CLASSIC;
};

TiffCoding tiff_coding(std::string_view data, const FaxParams& params)
{
    TiffCoding coding;
    // Group 3 one-dimensional data without EOL codes is what TIFF calls Modified Huffman (its
    // compression 2); with EOL codes it is ordinary Group 3.
    if (params.k >= 0) {
        bool eol = params.k > 0 || params.end_of_line || starts_with_eol(data);
        coding.compression = eol ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE;
        if (params.k > 0)
            coding.t4_options |= GROUP3OPT_2DENCODING;
        if (params.encoded_byte_align)
            coding.t4_options |= GROUP3OPT_FILLBITS;
        if (!eol)
            coding.mode = FAXMODE_NORTC | FAXMODE_NOEOL;
        if (params.encoded_byte_align)
            coding.mode |= FAXMODE_BYTEALIGN;
    }
    return coding;
}

// libtiff's rows turned into what the filter gives: libtiff gives 1 for black, as the data codes
// it, the filter 0 unless /BlackIs1; and padding bits past the last column are 0, whatever their
// colour.
void as_filter_gives(std::string& rows, const FaxParams& params, std::uint64_t stride)
{
    if (!params.black_is_1)
        for (char& byte : rows)
            byte = static_cast<char>(~byte);
    if (unsigned spare = static_cast<unsigned>(stride * 8 - params.columns); spare > 0) {
        const auto mask = static_cast<unsigned char>(0xFF << spare);
        for (std::uint64_t row = 0; row < params.rows; ++row) {
            auto& last = reinterpret_cast<unsigned char&>(rows[row * stride + stride - 1]);
            last &= mask;
        }
    }
}

}  // namespace

io::Result<std::string> decode_fax(std::string_view data, const FaxParams& params, std::uint64_t limit)
{
    if (params.columns == 0 || params.rows == 0)
        return io::fail(io::ErrorKind::InvalidDocument, "the fax image has no rows or columns");
    const std::uint64_t stride = (std::uint64_t{params.columns} + 7) / 8;
    if (stride > limit / params.rows)
        return io::fail(io::ErrorKind::LimitReached, "the fax image is too large to decode");
    const std::uint64_t size = stride * params.rows;
    if (data.empty())
        return io::fail(io::ErrorKind::InvalidDocument, "the fax data is empty");
    // libtiff's Group 4 decoder reads rows back to back; it has no way to skip the fill bits.
    if (params.k < 0 && params.encoded_byte_align)
        return io::fail(io::ErrorKind::Unsupported, "Group 4 fax data with /EncodedByteAlign is not supported");

    const TiffCoding coding = tiff_coding(data, params);
    MemoryFile file;
    file.bytes = tiff_file(data, params.columns, params.rows, coding.compression, coding.t4_options);
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return io::fail(io::ErrorKind::Internal, "the fax decoder could not start");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                           limit + 1024, static_cast<std::uint64_t>(INT64_MAX))));
    // "m": read from our buffer, never map a file.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("fax", "rm", &file, read_file, write_file, seek_file,
                                                             close_file, file_size, map_file, unmap_file,
                                                             options.get()));
    if (!tiff)
        return io::fail(io::ErrorKind::InvalidDocument, "the fax data cannot be read: " + file.error);
    if (!TIFFSetField(tiff.get(), TIFFTAG_FAXMODE, coding.mode))
        return io::fail(io::ErrorKind::InvalidDocument, "the fax data cannot be read: " + file.error);

    std::string out(static_cast<std::size_t>(size), '\0');
    tmsize_t got = TIFFReadEncodedStrip(tiff.get(), 0, out.data(), static_cast<tmsize_t>(size));
    if (got < 0 || static_cast<std::uint64_t>(got) < size || !file.error.empty())
        return io::fail(io::ErrorKind::InvalidDocument,
                        "the fax data is damaged" + (file.error.empty() ? "" : ": " + file.error));
    as_filter_gives(out, params, stride);
    return out;
}

}  // namespace redact::imaging

#include "redact/image_codec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "redact/jpeg_common.h"

namespace redact::imaging {

std::uint64_t row_bytes(const SampleLayout& layout)
{
    return (std::uint64_t{layout.width} * layout.components * layout.bits + 7) / 8;
}

std::optional<std::uint64_t> image_bytes(const SampleLayout& layout, std::uint64_t limit)
{
    switch (layout.bits) {
    case 1: case 2: case 4: case 8: case 16:
        break;
    default:
        return std::nullopt;
    }
    // Component counts beyond 32 exceed ISO 32000-1's limit for DeviceN (Annex C) anyway.
    if (layout.width == 0 || layout.height == 0 || layout.components == 0 || layout.components > 32)
        return std::nullopt;
    std::uint64_t row = row_bytes(layout);  // at most 2^32 · 32 · 16 / 8: no overflow
    if (row > limit / layout.height)
        return std::nullopt;
    return row * layout.height;
}

std::vector<std::uint16_t> mid_fill(unsigned components, unsigned bits, FillKind kind)
{
    if (bits == 8 && components == 4 && kind == FillKind::Cmyk)
        return {0x00, 0x00, 0x00, 0x7F};
    if (bits == 8 && components == 4 && kind == FillKind::InvertedCmyk)
        return {0xFF, 0xFF, 0xFF, 0x80};
    std::uint16_t mid = bits == 0 || bits > 16 ? 0 : static_cast<std::uint16_t>(1u << (bits - 1));
    return std::vector<std::uint16_t>(components, mid);
}

namespace {

// Sets sample `index` of a row (counting samples, not pixels) to `value`.
void set_sample(unsigned char* row, std::uint64_t index, unsigned bits, std::uint16_t value)
{
    switch (bits) {
    case 8:
        row[index] = static_cast<unsigned char>(value);
        return;
    case 16:
        row[index * 2] = static_cast<unsigned char>(value >> 8);  // big-endian, ISO 32000-1 8.9.3
        row[index * 2 + 1] = static_cast<unsigned char>(value);
        return;
    default: {
        // Samples are packed from the most significant bit of each byte.
        std::uint64_t bit = index * bits;
        unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        unsigned mask = ((1u << bits) - 1) << shift;
        unsigned char& byte = row[bit / 8];
        byte = static_cast<unsigned char>((byte & ~mask) | ((value << shift) & mask));
        return;
    }
    }
}

}  // namespace

void paint_samples(std::string& data, const SampleLayout& layout, std::span<const PixelRect> rects,
                   std::span<const std::uint16_t> fill)
{
    if (!image_bytes(layout, UINT64_MAX) || fill.size() != layout.components)
        return;
    const std::uint64_t stride = row_bytes(layout);
    const std::uint64_t rows_held = stride == 0 ? 0 : data.size() / stride;
    const unsigned n = layout.components;
    auto* base = reinterpret_cast<unsigned char*>(data.data());
    for (const auto& rect : rects) {
        std::uint64_t y_end = std::min<std::uint64_t>({rect.y1, layout.height, rows_held});
        std::uint32_t x_end = std::min(rect.x1, layout.width);
        for (std::uint64_t y = rect.y0; y < y_end; ++y) {
            unsigned char* row = base + y * stride;
            if (layout.bits == 8) {
                // The common case: one byte per sample, so the fill can be copied pixel by pixel.
                for (std::uint64_t x = rect.x0; x < x_end; ++x)
                    for (unsigned k = 0; k < n; ++k)
                        row[x * n + k] = static_cast<unsigned char>(fill[k]);
                continue;
            }
            for (std::uint64_t x = rect.x0; x < x_end; ++x)
                for (unsigned k = 0; k < n; ++k)
                    set_sample(row, x * n + k, layout.bits, fill[k]);
        }
    }
}

namespace {

struct DecodeWork {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    jpeg_progress_mgr progress{};
    JpegImage image;
    bool created = false;

    ~DecodeWork()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Returns false when the image is not one we can hold; fatal errors jump out of here.
bool run_decode(DecodeWork& work, std::string_view data, ColorTransform transform, std::uint64_t limit)
{
    jpeg_decompress_struct& cinfo = work.cinfo;
    jpeg_create_decompress(&cinfo);
    work.created = true;
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limit, LONG_MAX));
    limit_scans(cinfo, work.progress);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !settle_colour_space(cinfo, transform))
        return false;
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : cinfo.num_components == 3 ? JCS_RGB : JCS_CMYK;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&cinfo);
    const SampleLayout layout{cinfo.output_width, cinfo.output_height,
                              static_cast<unsigned>(cinfo.output_components), 8};
    auto size = image_bytes(layout, limit);
    if (!size)
        return false;
    jpeg_start_decompress(&cinfo);
    JpegImage& image = work.image;
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.components = static_cast<unsigned>(cinfo.output_components);
    image.adobe_marker = cinfo.saw_Adobe_marker;
    image.samples.assign(*size, '\0');
    const std::uint64_t stride = row_bytes(layout);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(image.samples.data() + cinfo.output_scanline * stride);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&cinfo);
    return !work.errors.truncated;
}

struct EncodeWork {
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;

    ~EncodeWork()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

void run_encode(EncodeWork& work, const JpegImage& image, int quality)
{
    jpeg_compress_struct& cinfo = work.cinfo;
    jpeg_create_compress(&cinfo);
    work.created = true;
    jpeg_mem_dest(&cinfo, &work.buffer, &work.size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = static_cast<int>(image.components);
    cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // libjpeg marks every CMYK file with an Adobe marker, which readers take to mean inverted
    // samples; keep the source's convention so the colours read back as they did.
    if (image.components == 4)
        cinfo.write_Adobe_marker = image.adobe_marker ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::uint64_t stride = row_bytes(image.layout());
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<char*>(image.samples.data() + cinfo.next_scanline * stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

}  // namespace

std::optional<JpegImage> decode_jpeg(std::string_view data, ColorTransform transform, std::uint64_t limit)
{
    if (data.empty())
        return std::nullopt;
    auto work = std::make_unique<DecodeWork>();
    set_up_errors(*reinterpret_cast<j_common_ptr>(&work->cinfo), work->errors);
    if (!guarded(work->errors, [&] { return run_decode(*work, data, transform, limit); }))
        return std::nullopt;
    return std::move(work->image);
}

std::optional<std::string> encode_jpeg(const JpegImage& image, int quality)
{
    if (image.components != 1 && image.components != 3 && image.components != 4)
        return std::nullopt;
    auto size = image_bytes(image.layout(), UINT64_MAX);
    if (!size || image.samples.size() < *size)
        return std::nullopt;
    auto work = std::make_unique<EncodeWork>();
    set_up_errors(*reinterpret_cast<j_common_ptr>(&work->cinfo), work->errors);
    if (!guarded(work->errors, [&] {
            run_encode(*work, image, quality);
            return true;
        }))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(work->buffer), work->size);
}

}  // namespace redact::imaging

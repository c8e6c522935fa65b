// Image samples as the redaction paints them: raw sample grids of 1 to 16 bits per component
// (ISO 32000-1 8.9.3) and 8-bit JPEG images decoded and encoded with libjpeg. Pure: bytes in,
// bytes out; nothing here knows a document.
//
// Every decoder refuses, before allocating, anything whose decoded samples would exceed the
// limit, so a hostile image cannot make memory grow without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "redact/placements.h"

namespace redact::imaging {

// The most decoded sample bytes one image may take: 512 MiB.
constexpr std::uint64_t k_decode_limit = std::uint64_t{1} << 29;

// A grid of samples: `height` rows of `width` pixels of `components` samples of `bits` bits,
// each row padded to a whole byte (ISO 32000-1 8.9.3).
struct SampleLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 1;
    unsigned bits = 8;  // 1, 2, 4, 8 or 16
};

// Bytes in one row: width × components × bits, rounded up to whole bytes.
std::uint64_t row_bytes(const SampleLayout& layout);

// Bytes of the whole grid, or nothing when the layout is unusable (a zero dimension, bits other
// than 1, 2, 4, 8 or 16, no components) or its size exceeds `limit`.
std::optional<std::uint64_t> image_bytes(const SampleLayout& layout, std::uint64_t limit = k_decode_limit);

// How the mid value is spelled in a colour space.
enum class FillKind {
    Neutral,       // every component at its mid value
    Cmyk,          // 8-bit CMYK: no ink but 50 % black
    InvertedCmyk,  // 8-bit CMYK stored inverted, as Adobe applications write it into JPEG files
};

// The sample values painted over a pixel: for 8 bits 0x80 per component, or 0, 0, 0, 0x7F for
// CMYK (0xFF, 0xFF, 0xFF, 0x80 inverted); for other depths 2^(bits − 1) per component.
std::vector<std::uint16_t> mid_fill(unsigned components, unsigned bits, FillKind kind = FillKind::Neutral);

// Writes `fill` (one value per component) into every pixel of the rectangles, clamped to the grid.
// Rows that the data does not hold completely are left alone. Padding bits are never touched.
void paint_samples(std::string& data, const SampleLayout& layout, std::span<const PixelRect> rects,
                   std::span<const std::uint16_t> fill);

// A decoded JPEG image: 8-bit samples, rows packed, components interleaved.
struct JpegImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 0;    // 1 (gray), 3 (RGB) or 4 (CMYK)
    bool adobe_marker = false;  // an Adobe APP14 marker: CMYK samples are stored inverted
    std::string samples;

    SampleLayout layout() const { return {width, height, components, 8}; }
};

// The DCTDecode /ColorTransform parameter (ISO 32000-1 Table 13), which a PDF may give instead
// of a marker in the JPEG data.
enum class ColorTransform { Unspecified, None, YCbCr };

// Decodes a baseline or progressive JPEG with 1, 3 or 4 components into 8-bit samples in its
// own colour space (YCbCr becomes RGB, YCCK becomes CMYK). Nothing on any decoding error, on
// data that ends before the image does, on more than 500 scans, or when the decoded samples
// would exceed `limit`.
std::optional<JpegImage> decode_jpeg(std::string_view data, ColorTransform transform = ColorTransform::Unspecified,
                                     std::uint64_t limit = k_decode_limit);

// Encodes the samples as a JPEG with the same component count (gray, YCbCr for RGB, CMYK with
// an Adobe marker only when the image had one). Nothing on failure.
std::optional<std::string> encode_jpeg(const JpegImage& image, int quality = 90);

}  // namespace redact::imaging

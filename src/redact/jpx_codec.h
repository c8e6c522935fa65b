// JPEG 2000 data (the JPXDecode filter, ISO 32000-1 7.4.9): a JP2 file or a bare codestream,
// decoded through OpenJPEG into samples of 8 or 16 bits. Pure: bytes in, samples out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace redact::imaging {

// The colour space the JPEG 2000 data names or implies.
enum class JpxColour { Gray, Rgb, Cmyk, Unknown };

struct JpxImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bits = 8;          // 8, or 16 for colours of more than 8 bits of precision
    JpxColour colour = JpxColour::Unknown;
    // One plane per component, in the data's order: width × height samples of bits / 8 bytes
    // (16-bit ones big-endian), signed ones shifted to unsigned.
    std::vector<std::string> planes;
    std::vector<bool> alpha;    // per component: an opacity channel (JP2 channel definitions)
};

// What the samples stand for: colours, scaled to the full range of 8 or 16 bits, or the indices
// into an /Indexed colour space's palette, kept as they are in 8 bits.
enum class JpxSamples { Colours, Indices };

// Decodes the whole image at full resolution. The error says why it cannot: damaged data
// (ErrorKind::InvalidDocument), a YCC colour space or indices over 8 bits (Unsupported), or
// samples over `limit` bytes (LimitReached, checked before decoding).
io::Result<JpxImage> decode_jpx(std::string_view data, std::uint64_t limit, JpxSamples samples = JpxSamples::Colours);

// The planes `components` (indices into image.planes) interleaved pixel by pixel.
std::string interleave(const JpxImage& image, const std::vector<unsigned>& components);

}  // namespace redact::imaging

// JBIG2 data embedded in PDF (the JBIG2Decode filter, ISO 32000-1 7.4.7) decoded through
// jbig2dec into the bytes the filter produces: the page's rows of 1-bit pixels, each padded to a
// whole byte, 0 for black. Pure: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/result.h"

namespace redact::imaging {

struct Bilevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string samples;  // height rows of (width + 7) / 8 bytes
};

// Decodes the segments of `data` after those of `globals` (the /JBIG2Globals stream's data, maybe
// empty). The error says why it cannot: damaged data, no page, or decoding that would take more
// than `limit` bytes of memory.
io::Result<Bilevel> decode_jbig2(std::string_view data, std::string_view globals, std::uint64_t limit);

}  // namespace redact::imaging

// The stream filters the program undoes itself: ASCII85, ASCIIHex, Flate (zlib and raw) and
// chains of them. None may crash, and outputs stay within the bounds the encodings allow.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // "z" stands for four zero bytes; every other group of five characters for at most four.
    if (auto decoded = pdf::ascii85_decode(text); decoded && decoded->size() > 4 * size)
        std::abort();
    if (pdf::ascii_hex_decode(text).size() > size / 2 + 1)
        std::abort();
    pdf::inflate(text, pdf::InflateMode::Zlib);
    pdf::inflate(text, pdf::InflateMode::Raw);

    // A chain chosen by the first byte, applied to the rest.
    if (size > 0) {
        static const std::array<std::string, 4> names = {"FlateDecode", "ASCII85Decode", "ASCIIHexDecode", "LZWDecode"};
        std::array<std::string, 3> chain;
        unsigned selector = data[0];
        for (auto& name : chain) {
            name = names[selector % names.size()];
            selector /= names.size();
        }
        pdf::decode_filter_chain(text.substr(1), chain);
    }

    // Whatever deflate writes inflates back to it.
    std::string packed = pdf::deflate(text, 1);
    auto unpacked = pdf::inflate(packed, pdf::InflateMode::Zlib);
    if (!unpacked || *unpacked != text)
        std::abort();
    return 0;
}

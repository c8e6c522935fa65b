/*
 * Converts text between UTF-8, UTF-16BE and single code points. The two whole-string converters
 * walk their input once from the front and give a result for any bytes, while next_code_point is
 * the strict one and stops at a malformed character. append_utf8 does the writing for
 * utf16be_to_utf8, so its replacement of surrogates is also what handles a lone one there. No
 * state is kept between calls.
 */
#include "pdf/unicode.h"

#include <cstddef>

namespace pdf {

void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf16be_to_utf8(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    // Reads two bytes, the high one first. The byte at + 1 must lie inside the string; both uses
    // below test i + 1 < bytes.size() beforehand.
    auto unit = [&](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 8 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 1])};
    };
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            std::uint32_t low = unit(i);
            // The second unit is consumed only when it completes the pair. Otherwise the next
            // round reads it as a unit of its own, so D800 0041 gives U+FFFD and then "A".
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        append_utf8(out, u);
    }
    // A lone last byte, as some producers write one-byte destinations: read as Latin-1.
    if (i < bytes.size())
        append_utf8(out, static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string utf8_to_utf16be(std::string_view text)
{
    std::string out;
    auto put = [&](std::uint32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        // The lead byte alone decides how many bytes follow, and the mask then drops its length
        // bits: C3 A9 has extra 1, keeps 3 of C3 and gives 3 << 6 | 0x29 = 0xE9.
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra)
            cp = c & (0x3Fu >> extra);
        ++i;
        for (std::size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into the units D83D and DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& at)
{
    if (at >= text.size())
        return std::nullopt;
    auto c0 = static_cast<unsigned char>(text[at]);
    std::size_t len = c0 < 0x80 ? 1 : (c0 & 0xE0) == 0xC0 ? 2 : (c0 & 0xF0) == 0xE0 ? 3 : (c0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || at + len > text.size())
        return std::nullopt;
    std::uint32_t cp = len == 1 ? c0 : c0 & (0x7Fu >> len);
    for (std::size_t i = 1; i < len; ++i) {
        auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    at += len;
    return cp;
}

}  // namespace pdf

/*
 * Converts UTF-8 text into the byte forms that string operands may hold, and searches bytes for
 * them. The trimming, splitting and converting functions step through their input with
 * decode_utf8, whose length is at least one, so malformed input still moves them forward. The
 * searches work on plain bytes, know nothing of characters, and report a miss as an empty
 * optional.
 */
#include "redact/text_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace redact {

namespace {

// Check `valid` before trusting `code`: a stray byte A0 gives code 0xA0, which would otherwise
// pass for a no-break space.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

// One UTF-8 sequence at `at`; an invalid byte decodes as itself, invalid, one byte long.
Decoded decode_utf8(std::string_view text, std::size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    Decoded d;
    d.code = c;
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
        d.valid = true;
        return d;
    }
    // C0 and C1 could only start overlong forms, and bytes from F5 up would exceed U+10FFFF, so
    // these lead bytes stay invalid.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return d;
    }
    if (at + len > text.size())
        return d;
    // E2 82 AC starts with cp = 2, which becomes 0x82 and then 0x20AC. Until the last check
    // passes, d keeps its one-byte invalid result, so the early returns need no reset.
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char n = static_cast<unsigned char>(text[at + k]);
        if ((n & 0xC0) != 0x80)
            return d;
        cp = (cp << 6) | (n & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the Unicode range.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return d;
    d.code = cp;
    d.length = len;
    d.valid = true;
    return d;
}

}  // namespace

bool is_unicode_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trim_text(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-space character
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_utf8(text, i);
        bool space = d.valid && is_unicode_space(d.code);
        if (!space) {
            if (!seen)
                begin = i;
            seen = true;
            // Inner spaces survive because the next visible character moves the end past them: " a
            // b " gives begin 1 and end 4. An invalid byte counts as visible.
            end = i + d.length;
        }
        i += d.length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> split_words(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_utf8(text, i);
        if (d.valid && is_unicode_space(d.code)) {
            if (!current.empty())
                words.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is emptied before the next word.
            current.clear();
        } else {
            current.append(text.substr(i, d.length));
        }
        i += d.length;
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::optional<std::string> single_byte_form(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_utf8(text, i);
        // One character that does not fit declines the whole text: C3 A9 becomes the byte E9, but
        // U+20AC gives nothing.
        if (!d.valid || d.code > 0xFF)
            return std::nullopt;
        out += static_cast<char>(d.code);
        i += d.length;
    }
    return out;
}

std::string utf16_form(std::string_view text)
{
    std::string out;
    auto unit = [&out](std::uint32_t u) {
        out += static_cast<char>((u >> 8) & 0xFF);
        out += static_cast<char>(u & 0xFF);
    };
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_utf8(text, i);
        std::uint32_t cp = d.valid ? d.code : 0xFFFD;
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
        i += d.length;
    }
    return out;
}

std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle, std::size_t from)
{
    if (from > haystack.size())
        return std::nullopt;
    std::size_t at = haystack.find(needle, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

std::optional<std::size_t> find_nearest(std::string_view haystack, std::string_view needle, const ByteStarts& starts,
                                        float target)
{
    std::optional<std::size_t> best = find_bytes(haystack, needle);
    if (!best || !starts || needle.empty())
        return best;
    float best_distance = std::fabs(starts(*best) - target);
    // The search resumes one byte after the last match, so overlapping occurrences count too: "aa"
    // lies in "aaa" at 0 and 1.
    for (auto at = find_bytes(haystack, needle, *best + 1); at; at = find_bytes(haystack, needle, *at + 1)) {
        float distance = std::fabs(starts(*at) - target);
        // The strict comparison keeps the earlier occurrence on a tie. A NaN distance would never
        // lose a comparison, so the first real distance replaces it.
        if (distance < best_distance || (std::isnan(best_distance) && !std::isnan(distance))) {
            best = at;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<std::size_t> find_partial_tail(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return std::nullopt;
    for (std::size_t p = 0; p < haystack.size(); ++p) {
        // Near the end only the remaining bytes are compared: "xxSec" against "Secret" matches at
        // 2 with n = 3. A single last byte is enough, so "cats" against "secret" gives 3; a full
        // occurrence also matches if it comes first.
        std::size_t n = std::min(needle.size(), haystack.size() - p);
        if (haystack.substr(p, n) == needle.substr(0, n))
            return p;
    }
    return std::nullopt;
}

bool has_zero_byte(std::string_view bytes)
{
    return bytes.find('\0') != std::string_view::npos;
}

std::string_view slice(std::string_view bytes, std::size_t from, std::size_t to)
{
    // The end is clamped before the start, so a start beyond either gives an empty view instead of
    // making substr throw.
    to = std::min(to, bytes.size());
    from = std::min(from, to);
    return bytes.substr(from, to - from);
}

}  // namespace redact

#include "inspect/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "pdf/unicode.h"

namespace inspect {

namespace {

const char* non_finite(float value)
{
    if (std::isnan(value))
        return "NaN";
    return value > 0 ? "inf" : "-inf";
}

bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

}  // namespace

// Inspection texts are written at float precision, as they always have been: a double is
// rounded to float first, so the printed digits do not depend on the caller's type.
std::string fixed(double precise, int places)
{
    const float value = static_cast<float>(precise);
    if (!std::isfinite(value))
        return non_finite(value);
    // Large enough for the widest float written without exponent.
    char buffer[400];
    int length = std::snprintf(buffer, sizeof buffer, "%.*f", places, static_cast<double>(value));
    if (length < 0)
        return "0";
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string whole(double precise)
{
    const float value = static_cast<float>(precise);
    if (!std::isfinite(value))
        return non_finite(value);
    return fixed(std::round(value) + 0.0f, 0);
}

std::string shortest(float value)
{
    if (!std::isfinite(value))
        return non_finite(value);
    // The shortest round-trip digits come from the scientific form; they are then written out
    // without exponent, padding with zeros (1e20 is "100000000000000000000", not the float's
    // exact value 100000002004087734272).
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "0";
    std::string text(buffer, end);
    std::size_t e = text.find('e');
    int exponent = std::stoi(text.substr(e + 1));
    std::string mantissa = text.substr(0, e);
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // digits = d0 d1 d2 …, the value is d0.d1d2… × 10^exponent.
    int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

std::string utf8_lossy(std::string_view bytes)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        unsigned char lead = at(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The sequence length and the range of the second byte (Unicode Table 3-7, well-formed
        // UTF-8 byte sequences); the later bytes are always 80..BF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, low = 0xA0;
        } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4, low = 0x90;
        } else if (in_range(lead, 0xF1, 0xF3)) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, high = 0x8F;
        }
        if (length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // The longest prefix that is still the start of a valid sequence is replaced as a whole.
        std::size_t good = 1;
        while (good < length && i + good < bytes.size()) {
            unsigned char c = at(i + good);
            bool ok = good == 1 ? in_range(c, low, high) : in_range(c, 0x80, 0xBF);
            if (!ok)
                break;
            ++good;
        }
        if (good == length)
            out.append(bytes.substr(i, length));
        else
            out += replacement;
        i += good;
    }
    return out;
}

std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\0': out += "\\0"; ++i; continue;
        default: break;
        }
        char32_t cp = 0;
        std::size_t length = 1;
        if (c < 0x80) {
            cp = c;
        } else if (in_range(c, 0xC2, 0xDF) && i + 1 < text.size() &&
                   in_range(static_cast<unsigned char>(text[i + 1]), 0x80, 0xBF)) {
            cp = static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            length = 2;
        } else {
            // Longer sequences hold no control characters; copy the byte as it is.
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // C0 controls, DEL and the C1 controls (Unicode general category Cc).
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            pdf::append_utf8(out, cp);
        }
        i += length;
    }
    out += '"';
    return out;
}

std::string hex_bytes(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace inspect

// Encoders for the standard stream filters, for building fixtures with stored data in a given
// filter chain (ISO 32000-1 7.4): the program under test only ever decodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace testing_support {

inline std::string ascii_hex(const std::string& data)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char byte : data) {
        const auto c = static_cast<unsigned char>(byte);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

inline std::string ascii85(const std::string& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

// Literal runs only: a length byte (n − 1) and n bytes; 128 ends the data.
inline std::string run_length(const std::string& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 128) {
        std::size_t n = std::min<std::size_t>(128, data.size() - i);
        out += static_cast<char>(n - 1);
        out += data.substr(i, n);
    }
    return out + static_cast<char>(128);
}

// LZW with 9-bit codes only: a clear-table code before every 200 literal codes keeps the table
// from growing into 10-bit codes.
inline std::string lzw(const std::string& data)
{
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        buffer = buffer << 9 | code;
        bits += 9;
        while (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 200 == 0)
            put(256);
        put(static_cast<unsigned char>(data[i]));
    }
    put(257);
    if (bits > 0)
        out += static_cast<char>((buffer << (8 - bits)) & 0xFF);
    return out;
}

}  // namespace testing_support

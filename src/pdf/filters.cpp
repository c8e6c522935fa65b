/*
 * Turns encoded stream bytes into plain ones and compresses bytes with zlib. decode_filter_chain
 * feeds the output of each decoder to the next and gives up at the first that returns nothing.
 * Names are matched in full, so an abbreviation has to go through full_filter_name before it
 * reaches the chain. The functions keep no state here between calls, but inflate charges its
 * output to the decode budget through draw_decoded, so its result can also depend on what was
 * drawn before.
 */
#include "pdf/filters.h"

#include <zlib.h>

#include "pdf/decode_budget.h"

namespace pdf {

std::optional<Bytes> ascii85_decode(std::string_view data)
{
    Bytes out;
    std::uint32_t group[5];
    int count = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20)
            continue;
        if (c == '~') {
            if (i + 1 >= data.size() || data[i + 1] != '>')
                return std::nullopt;
            // A short final group is padded with the top digit 84 and gives one byte fewer than it
            // has digits. "5l~>" holds the digits 20 and 75, which pad to 1090685999, whose top
            // byte is 65, "A". A lone digit gives no byte.
            if (count > 0) {
                for (int k = count; k < 5; ++k)
                    group[k] = 84;
                std::uint32_t value = 0;
                for (int k = 0; k < 5; ++k)
                    value = value * 85u + group[k];
                for (int k = 0; k < count - 1; ++k)
                    out += static_cast<char>((value >> (24 - 8 * k)) & 0xff);
            }
            return out;
        }
        // Tested before the range check, since "z" lies above "u" and would be refused there.
        if (c == 'z') {
            if (count != 0)
                return std::nullopt;
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            return std::nullopt;
        group[count++] = c - '!';
        if (count == 5) {
            std::uint32_t value = 0;  // wraps on overflow, as 32-bit arithmetic does
            for (int k = 0; k < 5; ++k)
                value = value * 85u + group[k];
            for (int k = 0; k < 4; ++k)
                out += static_cast<char>((value >> (24 - 8 * k)) & 0xff);
            count = 0;
        }
    }
    return out;
}

Bytes ascii_hex_decode(std::string_view data)
{
    std::string kept;
    kept.reserve(data.size());
    for (char c : data)
        if (c != '\n' && c != '\r' && c != ' ')
            kept += c;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    // Pairs go by position, so a bad character takes its partner with it: "4G41" loses "4G" and
    // gives "A", and "414>" gives "A" as well.
    for (std::size_t i = 0; i + 1 < kept.size(); i += 2) {
        int high = value(kept[i]);
        int low = value(kept[i + 1]);
        if (high >= 0 && low >= 0)
            out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::optional<Bytes> inflate(std::string_view data, InflateMode mode)
{
    z_stream stream{};
    // 15 window bits expect a zlib header and checksum; the negative value reads bare deflate
    // data.
    if (inflateInit2(&stream, mode == InflateMode::Zlib ? 15 : -15) != Z_OK)
        return std::nullopt;
    Bytes out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    // Inputs over 4 GiB are fed in slices; avail_in is 32 bits wide.
    std::size_t remaining = data.size() - stream.avail_in;
    char buffer[65536];
    int status = Z_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = ::inflate(&stream, Z_NO_FLUSH);
        // Each chunk is charged before it is appended, and a refusal discards what was already
        // decoded.
        if (!draw_decoded(sizeof buffer - stream.avail_out)) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (status == Z_STREAM_END)
            break;
        // Z_BUF_ERROR with no input left means the slice is used up. next_in already points at the
        // following byte, so only the count is refilled; with nothing remaining, the data was cut
        // short and the loop ends.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining > 0) {
            std::size_t take = std::min<std::size_t>(remaining, 1u << 30);
            stream.avail_in = static_cast<uInt>(take);
            remaining -= take;
            continue;
        }
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    bool clean_end = status == Z_STREAM_END || (status == Z_BUF_ERROR && stream.avail_in == 0);
    if (out.empty() && !clean_end)
        return std::nullopt;
    // Empty input counts as a failure, while a valid stream that holds no data returns an empty
    // string.
    if (out.empty() && data.empty())
        return std::nullopt;
    return out;
}

std::optional<Bytes> flate_decode(std::string_view data)
{
    // Partial zlib output counts as success, so the raw attempt, which starts again at the first
    // byte, runs only after nullopt.
    if (auto out = inflate(data, InflateMode::Zlib))
        return out;
    return inflate(data, InflateMode::Raw);
}

Bytes deflate(std::string_view data, int level)
{
    // compress2 reads size as the room available and overwrites it with the length produced, hence
    // the resize. Success always leaves at least a header, so an empty result means failure.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::string full_filter_name(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> abbreviations[] = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},    {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
    };
    for (const auto& [abbreviation, full] : abbreviations)
        if (name == abbreviation)
            return std::string(full);
    return std::string(name);
}

// True for LZWDecode and RunLengthDecode too, which decode_filter_chain refuses.
bool is_general_filter(std::string_view name)
{
    return name == "FlateDecode" || name == "LZWDecode" || name == "RunLengthDecode" || name == "ASCIIHexDecode" ||
           name == "ASCII85Decode";
}

std::optional<Bytes> decode_filter_chain(std::string_view data, std::span<const std::string> filters)
{
    Bytes current(data);
    for (const auto& filter : filters) {
        std::optional<Bytes> next;
        if (filter == "FlateDecode")
            next = flate_decode(current);
        else if (filter == "ASCII85Decode")
            next = ascii85_decode(current);
        else if (filter == "ASCIIHexDecode")
            next = ascii_hex_decode(current);
        // Unset both for an unknown name and for a failed decoder; callers cannot tell them apart.
        // An empty filter list returns the data unchanged.
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

}  // namespace pdf

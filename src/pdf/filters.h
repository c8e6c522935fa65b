// Stream filters the program undoes itself (ISO 32000-1 7.4). Every decoder takes the encoded
// bytes as a span and returns the decoded bytes, or nothing when the data cannot be decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

using Bytes = std::string;  // byte strings travel as std::string: cheap to build, slice and compare

// ASCII base-85 (7.4.3). Fails on a character outside the alphabet, "z" inside a group, or "~"
// not directly followed by ">". Without an end marker the complete groups read so far count.
std::optional<Bytes> ascii85_decode(std::string_view data);

// ASCII hexadecimal (7.4.2), as this program has always read it: line feeds, carriage returns
// and spaces are removed, the rest is read in pairs, pairs that are not hexadecimal are dropped
// and a final single character is lost. Never fails.
Bytes ascii_hex_decode(std::string_view data);

enum class InflateMode { Zlib, Raw };

// Inflates deflate data. A stream that breaks off or is damaged part-way gives the bytes
// decoded before the damage; nullopt only when not a single byte could be decoded and the
// data did not end cleanly, or when the output does not fit the command's decode budget.
std::optional<Bytes> inflate(std::string_view data, InflateMode mode);

// FlateDecode as content readers apply it: zlib first, then raw deflate when zlib yields nothing.
std::optional<Bytes> flate_decode(std::string_view data);

// Deflates with zlib at the given level (a zlib stream with header).
Bytes deflate(std::string_view data, int level = 6);

// The full name of a filter written under its abbreviation (ISO 32000-1 Table 94: AHx, A85, LZW,
// Fl, RL, CCF, DCT), which viewers accept in stream dictionaries too; any other name as it is.
std::string full_filter_name(std::string_view name);

// The general-purpose filters (ISO 32000-1 7.4: Flate, LZW, RunLength, ASCIIHex, ASCII85), which
// QPDF undoes; full names only.
bool is_general_filter(std::string_view name);

// Applies the named filters in order, as decode_content_stream does for content streams:
// FlateDecode, ASCII85Decode and ASCIIHexDecode. Any other name gives nullopt.
std::optional<Bytes> decode_filter_chain(std::string_view data, std::span<const std::string> filters);

}  // namespace pdf

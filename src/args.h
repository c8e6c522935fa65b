// Conversion of a command's JSON arguments to typed values, one key at a time in the order the
// command table reads them. The first failure is the call's error text:
//   a missing key:          "command {} missing required key {}"
//   a wrong type or range:  "invalid args `{}` for command `{}`: {}"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "json.h"
#include "redact/rect.h"

namespace app {

class ArgReader {
public:
    // Arguments that are not a JSON object read as an empty object.
    ArgReader(std::string command, const ArgsJson& args);

    std::expected<std::string, std::string> text(const std::string& key) const;
    // A text that names a file: as text(), and refused when it holds a NUL character, which the
    // system would read as the end of the path.
    std::expected<std::string, std::string> path(const std::string& key) const;
    // A whole number from 0 to 65535 (1.0, -1 and 70000 fail).
    std::expected<std::uint16_t, std::string> page_index(const std::string& key) const;
    // A whole number from 0 to 4294967295.
    std::expected<std::uint32_t, std::string> page_number(const std::string& key) const;
    // Any number, rounded to the nearest 32-bit float; too large becomes an infinity.
    std::expected<float, std::string> number(const std::string& key) const;
    // A coordinate or size on a page: a number within ±k_max_coordinate (an infinity or a
    // number beyond that is refused).
    std::expected<float, std::string> coordinate(const std::string& key) const;
    // An array of rectangles, each an object or an array of 4 or 5 elements, normalised: a
    // negative width or height is turned into the same area with a positive one.
    // Coordinates as coordinate().
    std::expected<std::vector<redact::RedactRect>, std::string> rects(const std::string& key) const;
    // An array of strings; a missing key or null is an empty list.
    std::expected<std::vector<std::string>, std::string> optional_texts(const std::string& key) const;
    // An array of JSON objects, each read by an ArgReader of its own.
    std::expected<std::vector<const ArgsJson*>, std::string> objects(const std::string& key) const;
    // true or false; a missing key or null is false.
    std::expected<bool, std::string> optional_flag(const std::string& key) const;

private:
    std::expected<const ArgsJson*, std::string> value(const std::string& key) const;
    std::string invalid(const std::string& key, const std::string& reason) const;

    std::string m_command;
    const ArgsJson* m_args;
};

// No page comes near this in any coordinate (PDF viewers stop at 14,400 units a side); larger
// values are mistakes, and PDF readers cannot read integers of 2^31 and beyond.
inline constexpr double k_max_coordinate = 1e7;

// Converts one JSON value to a rectangle, normalised; the error is the reader's description.
std::expected<redact::RedactRect, std::string> rect_from_json(const ArgsJson& value);

}  // namespace app

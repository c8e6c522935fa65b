// JSON of the command bridge.
//
// Results (Json): numbers that are not whole are 32-bit floats, printed as the shortest text
// that reads back as the same float, keeping a decimal point (612.0); a non-finite number
// prints as null.
// Arguments (ArgsJson): read with 64-bit floats, so a number too large for 32 bits still reads
// and then converts to an infinity. A key given twice: the later value wins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

using ArgsJson = nlohmann::json;

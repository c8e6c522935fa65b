// The JSON type of the command bridge: numbers that are not whole are 32-bit floats, so
// arguments convert as the commands expect (an overflow reads as an infinity) and results
// print the shortest text that reads back as the same float, keeping a decimal point (612.0);
// a non-finite number prints as null. A key given twice: the later value wins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

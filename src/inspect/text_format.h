// How the inspection reports write numbers and text.
#pragma once

#include <string>
#include <string_view>

namespace inspect {

// The value with exactly `places` decimals (72.0, 0.50); "NaN", "inf" or "-inf" when not finite.
std::string fixed(double value, int places);

// The value rounded to a whole number, halves away from zero (720, -14); "NaN", "inf", "-inf"
// when not finite. A value that rounds to zero prints "0", never "-0".
std::string whole(double value);

// The shortest text that reads back as the same 32-bit float, without exponent and without a
// decimal point for whole values (72, 72.5, 0.1).
std::string shortest(float value);

// Bytes read as UTF-8; each maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-8 text between double quotes, with the quote, the backslash and control characters escaped
// ("\"", "\\", "\n", "\r", "\t", "\0", others as "\u{1b}").
std::string quoted_text(std::string_view text);

// Each byte as two upper-case hexadecimal digits, separated by single blanks ("48 65 6C").
std::string hex_bytes(std::string_view bytes);

}  // namespace inspect

// Byte-level helpers for matching selected text against string operands.
//
// Selected text arrives as UTF-8. It is compared with string bytes as they are (plain ASCII),
// as single bytes (each character up to U+00FF as one byte, for one-byte encodings such as
// WinAnsi) or as UTF-16BE code units (strings marked with FE FF). No font encoding or
// character map is consulted. Every position returned lies within the searched bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace redact {

// Unicode white space as selected text uses it: tab, LF, VT, FF, CR, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string trim_text(std::string_view text);

// The pieces between runs of Unicode white space, empty pieces dropped.
std::vector<std::string> split_words(std::string_view text);

// Each character as the byte of its code point; nothing when one is above U+00FF (or the
// text is not valid UTF-8).
std::optional<std::string> single_byte_form(std::string_view text);

// UTF-16BE code units, two bytes each, high byte first, without a byte-order mark. Invalid
// UTF-8 bytes become U+FFFD.
std::string utf16_form(std::string_view text);

// First occurrence of needle in haystack at or after `from`. An empty needle is found at
// `from` when that lies within the haystack.
std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// Estimated page x where byte p of a string (or of a TJ array's strings joined) starts.
using ByteStarts = std::function<float(std::size_t)>;

// The occurrence of needle whose estimated start lies nearest to `target` (the first one on
// ties, or when there are no estimates). A word that a line shows twice is then taken where
// the selection is, not wherever it first appears.
std::optional<std::size_t> find_nearest(std::string_view haystack, std::string_view needle, const ByteStarts& starts,
                                        float target);

// The first position p where haystack[p..] equals the beginning of needle over
// min(|needle|, rest) bytes (a tail of the haystack that starts the needle).
std::optional<std::size_t> find_partial_tail(std::string_view haystack, std::string_view needle);

bool has_zero_byte(std::string_view bytes);

// bytes[from, to) with both ends clamped to the string.
std::string_view slice(std::string_view bytes, std::size_t from, std::size_t to = std::string_view::npos);

}  // namespace redact

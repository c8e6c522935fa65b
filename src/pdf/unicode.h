// Unicode text as the program passes it around: UTF-8, written from code points and converted
// from and to the UTF-16BE that PDF's text strings and CMaps use. Pure, and lenient: bad input
// never fails, it becomes U+FFFD or is read as well as it can be.
//
// QPDF's QUtil::toUTF8, utf16_to_utf8 and utf8_to_utf16 are not used: they write surrogates and
// values past U+10FFFF as they are, drop lone surrogates and a last odd byte, and add a byte order
// mark, where the text found on a page needs each code unit accounted for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// Appends the UTF-8 form of `cp`; a surrogate or a value past U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, std::uint32_t cp);

// The code point of the UTF-8 character at byte `at`, with `at` moved past it; nothing, and `at`
// left where it was, when the bytes there do not form one.
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& at);

// UTF-16BE as UTF-8: a surrogate pair gives its code point, a lone surrogate U+FFFD, and a lone
// last byte (as some producers write one-byte CMap destinations) is read as Latin-1.
std::string utf16be_to_utf8(std::string_view bytes);

// UTF-8 as UTF-16BE, without a byte order mark. Not a validator: each lead byte takes the
// continuation bytes its form announces, whatever they are.
std::string utf8_to_utf16be(std::string_view text);

}  // namespace pdf

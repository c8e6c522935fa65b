// Find over a page's reading text (pdf/reading_text.h): a typed term, a regular expression or a
// built-in pattern for personal data, matched with RE2, whose time is linear in the text, so no
// expression can hang a search. Pure: a query and a text in, byte ranges out.
//
// A typed term is found with its blanks matching any run of white space (a line end included),
// and also in its letter-spaced form ("7 7 3 0 4 1 8", as text set with character spacing reads);
// whole word means no letter, digit or underscore just before or after it. Case is ignored unless
// asked for, with Unicode case folding.
//
// Regular expressions are RE2's syntax, which differs from JavaScript's: no lookaround and no
// backreferences; named groups are written (?P<name>...); \s, \d, \w and \b are ASCII (use \pL,
// \pN, \p{Greek} for Unicode classes).
//
// The patterns (e-mail addresses, telephone numbers, IBANs, payment card numbers, dates) find
// candidates and, where the data carries one, drop those whose check digits are wrong (Luhn,
// ISO 13616 modulo 97) or that name no calendar day. A telephone number or a card number is taken
// whole, never a piece of a longer run of digits, and a date is never a telephone number.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace re2 {
class RE2;
}

namespace inspect {

struct FindQuery {
    enum class Kind { Text, Pattern, Regex } kind = Kind::Text;
    std::string text;  // the term, the pattern's id or the expression
    bool match_case = false;
    bool whole_word = false;  // typed terms only
};

// Bytes [begin, end) of the searched text.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const TextRange&) const = default;
};

// A compiled query. Occurrences are found left to right, never overlapping and never empty.
class Finder {
public:
    using Check = std::function<bool(std::string_view text, std::size_t at)>;
    using Valid = std::function<bool(std::string_view match)>;

    Finder(std::shared_ptr<const re2::RE2> core, Check before, Check after, Valid valid);

    std::vector<TextRange> find(std::string_view text) const;

private:
    std::shared_ptr<const re2::RE2> m_core;
    Check m_before;  // what may stand before an occurrence
    Check m_after;   // and after it
    Valid m_valid;   // the check digits of a pattern
};

// The finder of a query; "Nothing to find" for a blank term, "Invalid expression: …" for an
// expression RE2 does not take, "Unknown pattern: …" for an id that is not built in.
io::Result<Finder> compile_query(const FindQuery& query);

// The built-in patterns' ids, in the order the window lists them.
std::vector<std::string> pattern_ids();

// The checks of the patterns, for their tests.
bool luhn_valid(std::string_view number);
bool iban_valid(std::string_view text);
bool phone_valid(std::string_view text);
bool date_exists(int year, int month, int day);

}  // namespace inspect

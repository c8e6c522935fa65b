/*
 * Turns a query into an RE2 expression with optional checks around it, then scans UTF-8 text for
 * the byte ranges that pass. compile_query escapes a typed term, looks up a built-in pattern or
 * takes an expression as given, and checked() refuses what RE2 could not compile before a Finder
 * is made. Finder::find lets the core expression propose a candidate, tests what stands before it,
 * shortens it until what follows is allowed, and last asks the validator. RE2 has no lookaround,
 * so the checks supply it from short slices of the text next to the candidate. Offsets are bytes
 * throughout, but scanning steps by whole code points.
 */
#include "inspect/text_search.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <re2/re2.h>

namespace inspect {

namespace {

using re2::RE2;

RE2::Options options(bool case_sensitive)
{
    RE2::Options o;
    o.set_case_sensitive(case_sensitive);
    // RE2 would otherwise log a bad expression itself; checked() reports the error to the caller
    // instead.
    o.set_log_errors(false);
    return o;
}

std::shared_ptr<const RE2> compiled(const std::string& pattern, bool case_sensitive = true)
{
    return std::make_shared<const RE2>(pattern, options(case_sensitive));
}

bool continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Always advances by at least one byte, even at the end of the text, where it returns size + 1.
// Finder::find relies on that to leave its loop after an empty match at the very end.
std::size_t next_point(std::string_view text, std::size_t at)
{
    ++at;
    while (at < text.size() && continuation(text[at]))
        ++at;
    return at;
}

// The text before `at`, at most `bytes` long, starting on a code point.
std::string_view tail_before(std::string_view text, std::size_t at, std::size_t bytes = 16)
{
    // The comparison keeps the unsigned subtraction from wrapping near the start. With at = 20 the
    // slice begins at byte 4, or a little later if byte 4 is inside a code point: a cut character
    // would not be recognised as a letter.
    std::size_t from = at > bytes ? at - bytes : 0;
    while (from < at && continuation(text[from]))
        ++from;
    return text.substr(from, at - from);
}

// The counterpart of tail_before, rounded up instead of down: the slice may exceed `bytes` by the
// rest of its last code point. Expressions used in the checks must decide within these few bytes.
std::string_view head_after(std::string_view text, std::size_t at, std::size_t bytes = 16)
{
    std::size_t to = std::min(text.size(), at + bytes);
    while (to < text.size() && continuation(text[to]))
        ++to;
    return text.substr(at, to - at);
}

// The search itself is unanchored, so `re` must carry its own $ at the end; without it, a hit
// anywhere in the slice would count.
bool ends_with(const RE2& re, std::string_view text)
{
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

bool starts_with(const RE2& re, std::string_view text)
{
    re2::StringPiece piece(text.data(), text.size());
    return re.Match(piece, 0, piece.size(), RE2::ANCHOR_START, nullptr, 0);
}

// White space as JavaScript's \s reads it with the u flag: RE2's \s is ASCII alone.
const char* const k_space
    = R"([\t\n\v\f\r \x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])";

const RE2& word_char_before()
{
    static const RE2 re(R"([\pL\pN_]$)");
    return re;
}

const RE2& word_char_after()
{
    static const RE2 re(R"([\pL\pN_])");
    return re;
}

// Matches from an offset into the whole term, so gap positions need no adjusting. Blanks at either
// end give no empty words: " a  b" yields "a" and "b", and a term of blanks alone yields an empty
// list, which compile_query refuses.
std::vector<std::string> split_blanks(const std::string& term)
{
    static const RE2 blanks(std::string(k_space) + "+");
    std::vector<std::string> words;
    re2::StringPiece rest(term);
    re2::StringPiece gap;
    std::size_t start = 0;
    while (blanks.Match(rest, start, rest.size(), RE2::UNANCHORED, &gap, 1)) {
        auto at = static_cast<std::size_t>(gap.data() - rest.data());
        if (at > start)
            words.emplace_back(rest.substr(start, at - start));
        start = at + gap.size();
    }
    if (start < rest.size())
        words.emplace_back(rest.substr(start));
    return words;
}

// Escapes whole code points, not bytes, and puts `joint`, which is already an expression, between
// them: "a.b" becomes a, joint, \., joint, b.
std::string quoted_points(const std::string& word, const std::string& joint)
{
    std::string out;
    for (std::size_t at = 0; at < word.size();) {
        std::size_t next = next_point(word, at);
        if (!out.empty())
            out += joint;
        out += RE2::QuoteMeta(word.substr(at, next - at));
        at = next;
    }
    return out;
}

std::size_t point_count(const std::string& word)
{
    return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) { return !continuation(c); }));
}

std::string digits_of(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

bool full(const char* pattern, std::string_view text)
{
    RE2 re(pattern);
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

// Splits at the separators and needs exactly three parts. Four leading digits mean year first, so
// "2024-02-30" is refused; otherwise the year is last and two digits are read as 20xx, so
// "31.12.99" is tested as 2099.
bool numeric_date_valid(std::string_view text)
{
    std::vector<int> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("./-", at);
        if (end == std::string_view::npos)
            end = text.size();
        int value = 0;
        // On an empty piece from_chars leaves `value` at 0, which date_exists refuses as a day or
        // month.
        std::from_chars(text.data() + at, text.data() + end, value);
        parts.push_back(value);
        at = end + 1;
    }
    if (parts.size() != 3)
        return false;
    if (full(R"(\d{4}.*)", text))
        return date_exists(parts[0], parts[1], parts[2]);
    int year = parts[2] < 100 ? 2000 + parts[2] : parts[2];
    // Either order of day and month is a date somewhere.
    return date_exists(year, parts[1], parts[0]) || date_exists(year, parts[0], parts[1]);
}

// A bare alternation, so it has to be placed inside a group. It is in lower case and relies on the
// date pattern being compiled without regard to case.
const char* const k_months =
    "jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|"
    "oct(?:ober)?|nov(?:ember)?|dec(?:ember)?";

// A null not_before, not_after or valid means no such restriction: each ends up as an empty
// std::function, which Finder::find skips.
struct Pattern {
    const char* id;
    std::string core;
    bool case_sensitive;
    const char* not_before;  // what may not end just before a candidate (RE2, anchored at the end)
    const char* not_after;   // what may not start just after it (anchored at the start)
    bool (*valid)(std::string_view);
};

bool date_valid(std::string_view text) { return full(R"([\d./-]+)", text) ? numeric_date_valid(text) : true; }

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> list = {
        {"email", R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})", true, nullptr, nullptr,
         nullptr},
        // A run of digit groups as a telephone number could be written, taken whole: from a start
        // that no digit group joins to an end that no group follows.
        {"phone", R"((?:\+|\()?\d+(?:(?:\) ?\(?|[ .\-/]\(?|\()\d+)*\)?)", true,
         R"((?:[\pL\pN_+.\-/(]|\d[ .\-/]|\d\) ?)$)", R"([\pL\pN_]|[ .\-/]\(?\d)", phone_valid},
        {"iban", R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b)", true, nullptr, nullptr, iban_valid},
        // Groups of four (or American Express's 4-6-5), never a piece of a longer run of digits.
        {"card", R"((?:\d{4}(?:[ -]?\d{4}){2}[ -]?\d{1,7}|\d{4}[ -]?\d{6}[ -]?\d{5}))", true, R"(\d[ -]?$)",
         R"([ -]?\d)", luhn_valid},
        {"date",
         std::string(R"(\b(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}[./-]\d{1,2}[./-](?:\d{4}|\d{2})|\d{1,2}\.? (?:)") + k_months
             + R"()\.? \d{4}|(?:)" + k_months + R"()\.? \d{1,2},? \d{4})\b)",
         false, nullptr, nullptr, date_valid},
    };
    return list;
}

// The closure shares ownership of the compiled expression, so it lives as long as any copy of the
// check.
Finder::Check not_ending(const char* pattern)
{
    if (!pattern)
        return {};
    auto re = compiled(pattern);
    return [re](std::string_view text, std::size_t at) { return !ends_with(*re, tail_before(text, at)); };
}

Finder::Check not_starting(const char* pattern)
{
    if (!pattern)
        return {};
    auto re = compiled(pattern);
    return [re](std::string_view text, std::size_t at) { return !starts_with(*re, head_after(text, at)); };
}

// RE2 records a syntax error instead of throwing, so ok() has to be asked before the expression
// reaches a Finder, which does not ask again.
io::Result<Finder> checked(std::shared_ptr<const RE2> core, Finder::Check before, Finder::Check after,
                           Finder::Valid valid = {})
{
    if (!core->ok())
        return io::fail(io::ErrorKind::BadArgument, "Invalid expression: " + core->error());
    return Finder(std::move(core), std::move(before), std::move(after), std::move(valid));
}

}  // namespace

Finder::Finder(std::shared_ptr<const re2::RE2> core, Check before, Check after, Valid valid)
    : m_core(std::move(core)), m_before(std::move(before)), m_after(std::move(after)), m_valid(std::move(valid))
{
}

std::vector<TextRange> Finder::find(std::string_view text) const
{
    std::vector<TextRange> found;
    re2::StringPiece piece(text.data(), text.size());
    std::size_t pos = 0;
    re2::StringPiece match;
    while (pos <= text.size() && m_core->Match(piece, pos, piece.size(), RE2::UNANCHORED, &match, 1)) {
        auto begin = static_cast<std::size_t>(match.data() - piece.data());
        std::size_t end = begin + match.size();
        if (match.empty() || (m_before && !m_before(text, begin))) {
            // Resumes one code point after the rejected start, not after the whole match, since an
            // acceptable occurrence may begin inside it.
            pos = next_point(text, begin);
            continue;
        }
        // What may follow is checked as a lookahead would: the longest occurrence from here that
        // the next characters allow.
        if (m_after) {
            // A shortened range must satisfy both the check and the core expression, as part of a
            // match need not be a match. With the phone pattern, "12 34)" in "12 34)x" is followed
            // by a letter, so `end` moves back one byte and "12 34" goes on to the validator.
            while (end > begin &&
                   !(m_after(text, end) && m_core->Match(piece, begin, end, RE2::ANCHOR_BOTH, nullptr, 0))) {
                --end;
                while (end > begin && continuation(text[end]))
                    --end;
            }
            if (end == begin) {
                pos = next_point(text, begin);
                continue;
            }
        }
        if (!m_valid || m_valid(text.substr(begin, end - begin)))
            found.push_back({begin, end});
        // Also skips a candidate the validator refused, so no shorter number is looked for inside
        // a card number that fails its check digit. `end` is past `begin` here, so the scan always
        // moves on.
        pos = end;
    }
    return found;
}

io::Result<Finder> compile_query(const FindQuery& query)
{
    switch (query.kind) {
    case FindQuery::Kind::Text: {
        std::vector<std::string> words = split_blanks(query.text);
        if (words.empty())
            return io::fail(io::ErrorKind::BadArgument, "Nothing to find");
        const std::string gap = std::string(k_space) + "+";
        // For "to be", `source` is the two words joined by a run of white space, while `spread`
        // also demands one white space character between t and o and between b and e. When every
        // word is a single character the two are the same, and `spaced` stays false.
        std::string source, spread;
        bool spaced = false;
        for (const auto& word : words) {
            source += (source.empty() ? "" : gap) + RE2::QuoteMeta(word);
            spread += (spread.empty() ? "" : gap) + quoted_points(word, k_space);
            spaced = spaced || point_count(word) > 1;
        }
        // Text set with character spacing reads with a blank between every two characters.
        if (spaced)
            source = "(?:" + source + "|" + spread + ")";
        Finder::Check before, after;
        if (query.whole_word) {
            before = [](std::string_view text, std::size_t at) {
                return !ends_with(word_char_before(), tail_before(text, at));
            };
            after = [](std::string_view text, std::size_t at) {
                return !starts_with(word_char_after(), head_after(text, at));
            };
        }
        return checked(compiled(source, query.match_case), before, after);
    }
    // A built-in pattern brings its own case rule and neighbour checks; match_case and whole_word
    // have no effect on it.
    case FindQuery::Kind::Pattern:
        for (const auto& p : patterns())
            if (query.text == p.id)
                return checked(compiled(p.core, p.case_sensitive), not_ending(p.not_before), not_starting(p.not_after),
                               p.valid);
        return io::fail(io::ErrorKind::BadArgument, "Unknown pattern: " + query.text);
    case FindQuery::Kind::Regex:
        if (query.text.empty())
            return io::fail(io::ErrorKind::BadArgument, "Nothing to find");
        return checked(compiled(query.text, query.match_case), {}, {});
    }
    return io::fail(io::ErrorKind::BadArgument, "Nothing to find");
}

std::vector<std::string> pattern_ids()
{
    std::vector<std::string> ids;
    for (const auto& p : patterns())
        ids.emplace_back(p.id);
    return ids;
}

bool luhn_valid(std::string_view number)
{
    std::string digits = digits_of(number);
    if (digits.size() < 12 || digits.size() > 19)
        return false;
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counted from the right, so the last digit is never doubled whatever the length. A
        // doubled 7 gives 14 and counts as 5.
        int digit = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 1) {
            digit *= 2;
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    return sum % 10 == 0;
}

bool iban_valid(std::string_view text)
{
    std::string iban;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '-')
            iban += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (!full(R"([A-Z]{2}\d{2}[A-Z0-9]{11,30})", iban))
        return false;
    // The country code and check digits go to the end, as the modulo 97 test requires.
    std::string rearranged = iban.substr(4) + iban.substr(0, 4);
    int remainder = 0;
    for (char c : rearranged) {
        int value = c >= 'A' ? c - 55 : c - '0';
        // Taking the remainder at each step keeps the number within an int. A letter stands for
        // two digits (A is 10, Z is 35), hence the factor 100: remainder 12 followed by B gives
        // 1211 % 97 = 47.
        remainder = (value > 9 ? remainder * 100 + value : remainder * 10 + value) % 97;
    }
    return remainder == 1;
}

bool date_exists(int year, int month, int day)
{
    // Has to come before the table lookup, which uses month - 1 as its index.
    if (month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const std::array<int, 12> days{31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[static_cast<std::size_t>(month - 1)];
}

// International ("+" or "00", then 8 to 15 digits), national with its trunk 0 (9 to 12 digits),
// or the North American 3-3-4 form; never a date.
bool phone_valid(std::string_view text)
{
    if (full(R"(\d{1,2}[./-]\d{1,2}[./-](?:\d{2}|\d{4})|\d{4}[./-]\d{1,2}[./-]\d{1,2})", text))
        return false;
    std::size_t digits = digits_of(text).size();
    if (text.starts_with("+"))
        return digits >= 8 && digits <= 15;
    // Must precede the test for a single leading 0, which "00" would also meet. The prefix
    // guarantees two digits, so the subtraction cannot wrap.
    if (text.starts_with("00"))
        return digits - 2 >= 8 && digits - 2 <= 15;
    if (full(R"(\(?0.*)", text))
        return digits >= 9 && digits <= 12;
    return full(R"((?:\(\d{3}\) ?|\d{3}[ .-])\d{3}[ .-]\d{4})", text);
}

}  // namespace inspect

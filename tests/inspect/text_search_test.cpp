// Find over the engine's reading text: typed terms, regular expressions and the built-in
// patterns with their check digits.
#include "inspect/text_search.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inspect/commands.h"

namespace {

using inspect::FindQuery;

// Compiles the query, runs it and returns the matched pieces of the text in the order found, so
// that tests can compare words instead of offsets.
std::vector<std::string> hits(const FindQuery& query, const std::string& text)
{
    auto finder = inspect::compile_query(query);
    // EXPECT and not ASSERT, as ASSERT can only be used in functions that return nothing. The
    // early return below keeps a failed finder from being used.
    EXPECT_TRUE(finder) << (finder ? "" : finder.error().text);
    std::vector<std::string> out;
    if (!finder)
        return out;
    // Ranges are byte offsets into the text, with end one past the last byte.
    for (auto range : finder->find(text))
        out.push_back(text.substr(range.begin, range.end - range.begin));
    return out;
}

// For a built-in pattern the query's text holds the pattern's id.
FindQuery pattern(const std::string& id)
{
    return FindQuery{FindQuery::Kind::Pattern, id};
}

// Luhn doubles every second digit from the right and needs a sum divisible by 10: 4111 1111 1111
// 1111 gives 8 + 7 * 2 + 8 * 1 = 30, and with a last digit of 2 it gives 31. Blanks and dashes are
// skipped.
TEST(CheckDigits, Cases)
{
    EXPECT_TRUE(inspect::luhn_valid("4111 1111 1111 1111"));
    EXPECT_FALSE(inspect::luhn_valid("4111 1111 1111 1112"));
    EXPECT_TRUE(inspect::luhn_valid("5500-0000-0000-0004"));
    EXPECT_FALSE(inspect::luhn_valid("1234"));
    // An IBAN is valid if, with its first four characters moved to the end and letters turned into
    // numbers, it leaves 1 when divided by 97. Blanks do not count, so spaced and compact forms
    // both pass.
    EXPECT_TRUE(inspect::iban_valid("DE89 3704 0044 0532 0130 00"));
    EXPECT_TRUE(inspect::iban_valid("GB82WEST12345698765432"));
    EXPECT_FALSE(inspect::iban_valid("GB82 WEST 1234 5698 7654 33"));
    EXPECT_TRUE(inspect::iban_valid("CH93 0076 2011 6238 5295 7"));
    EXPECT_FALSE(inspect::iban_valid("XX00"));
    EXPECT_TRUE(inspect::date_exists(2024, 2, 29));
    EXPECT_FALSE(inspect::date_exists(2023, 2, 29));
    // Years divisible by 100 are leap years only if also divisible by 400: 1900 is not one, 2000
    // is.
    EXPECT_FALSE(inspect::date_exists(1900, 2, 29));
    EXPECT_TRUE(inspect::date_exists(2000, 2, 29));
    EXPECT_FALSE(inspect::date_exists(2024, 13, 1));
}

// Each pattern on text a page could hold: true hits are whole numbers as a reader would copy them;
// near misses (another pattern's data, pieces of longer runs, look-alikes) find nothing.
TEST(Patterns, FindWholeDataAndNoLookAlikes)
{
    struct Case {
        const char* id;
        const char* name;
        const char* text;
        // The hits in text order; an empty list means that the pattern must find nothing.
        std::vector<std::string> found;
    };
    // The same data often stands under several ids, as a hit for one pattern and a near miss for
    // another: 5500-0000-0000-0004 is a card but not a phone number. A rule loosened for one id
    // can therefore break rows of another. A valid piece is not enough either: in the run of five
    // groups of 1s the first 16 digits pass the Luhn check, but they belong to 20 digits and are
    // no card number.
    const Case cases[] = {
        {"phone", "international with blanks", "Call +49 30 1234567 today", {"+49 30 1234567"}},
        {"phone", "international, UK grouping", "Tel. +44 20 7946 0958.", {"+44 20 7946 0958"}},
        {"phone", "international with a bracketed trunk 0", "+49 (0)30 1234567", {"+49 (0)30 1234567"}},
        {"phone", "international, North American", "Tel. +1 (555) 123-4567, fax", {"+1 (555) 123-4567"}},
        {"phone", "international without separators", "mobile:+491701234567", {"+491701234567"}},
        {"phone", "international with 00", "0049 30 1234567", {"0049 30 1234567"}},
        {"phone", "national area code in brackets", "Phone (030) 555-0199", {"(030) 555-0199"}},
        {"phone", "national without separators", "Mobiel 0612345678", {"0612345678"}},
        {"phone", "national with a blank", "fax 030 1234567, not 030 12", {"030 1234567"}},
        {"phone", "national with a slash", "Tel.: 089/12345678", {"089/12345678"}},
        {"phone", "national with dots", "06.12.34.56.78", {"06.12.34.56.78"}},
        {"phone", "North American 3-3-4", "call 555-123-4567 or (555) 123-4567", {"555-123-4567", "(555) 123-4567"}},
        {"phone", "two numbers side by side", "030 1234567, 030 7654321", {"030 1234567", "030 7654321"}},
        {"phone", "a date with dots", "signed 15.03.2024", {}},
        {"phone", "a date with slashes and a trunk-like 0", "due 03/12/2024", {}},
        {"phone", "an ISO date", "from 2024-03-15 to 2024-04-01", {}},
        {"phone", "a short date", "on 01.02.24", {}},
        {"phone", "digits inside a spaced IBAN", "IBAN DE89 3704 0044 0532 0130 00", {}},
        {"phone", "digits inside a compact IBAN", "DE89370400440532013000", {}},
        {"phone", "a card number", "Card 4111 1111 1111 1111", {}},
        {"phone", "a card number with dashes", "5500-0000-0000-0004", {}},
        {"phone", "a plain account number", "Account 1234567890", {}},
        {"phone", "an invoice number", "Invoice INV-2024-000123 and RE 2024/0815", {}},
        {"phone", "a reference with leading zeros", "Order 0012345", {}},
        {"phone", "a postcode", "10115 Berlin, 94105-1234 CA", {}},
        {"phone", "an amount", "Total 1.250.000,00 EUR or 1,234,567", {}},
        {"phone", "years", "1999 2000 2001", {}},
        {"phone", "too short", "Room 030 12", {}},
        {"email", "plain", "Write to jane.doe@example.com.", {"jane.doe@example.com"}},
        {"email", "sub-domains, plus and dash", "a.b-c+tax@mail.example.co.uk", {"a.b-c+tax@mail.example.co.uk"}},
        {"email", "no name", "to @nobody", {}},
        {"email", "no domain", "me@localhost", {}},
        {"email", "a one-letter ending", "x@example.c", {}},
        {"iban", "spaced", "Pay to DE89 3704 0044 0532 0130 00 now", {"DE89 3704 0044 0532 0130 00"}},
        {"iban", "compact", "GB82WEST12345698765432", {"GB82WEST12345698765432"}},
        {"iban", "odd length", "CH93 0076 2011 6238 5295 7", {"CH93 0076 2011 6238 5295 7"}},
        {"iban", "letters inside", "FR14 2004 1010 0505 0001 3M02 606", {"FR14 2004 1010 0505 0001 3M02 606"}},
        {"iban", "wrong check digits", "GB82 WEST 1234 5698 7654 33", {}},
        {"iban", "a card number", "4111 1111 1111 1111", {}},
        {"iban", "a VAT number", "VAT DE123456789", {}},
        {"iban", "too short", "DE89 3704", {}},
        {"card", "Visa in fours", "Card 4111 1111 1111 1111, exp", {"4111 1111 1111 1111"}},
        {"card", "Mastercard with dashes", "5500-0000-0000-0004", {"5500-0000-0000-0004"}},
        {"card", "compact", "5500000000000004", {"5500000000000004"}},
        {"card", "American Express 4-6-5", "Amex 3782 822463 10005", {"3782 822463 10005"}},
        {"card", "American Express compact", "378282246310005", {"378282246310005"}},
        {"card", "a failing Luhn check", "4111 1111 1111 1112", {}},
        {"card", "a piece of a longer run", "4111 1111 1111 1111 1111", {}},
        {"card", "digits inside an IBAN", "DE89 3704 0044 0532 0130 00", {}},
        {"card", "a telephone number", "+49 30 1234567", {}},
        {"date", "ISO", "Born 1984-02-29.", {"1984-02-29"}},
        {"date", "day first with dots", "Signed 15.03.2024", {"15.03.2024"}},
        {"date", "month first with slashes", "due 03/31/2024", {"03/31/2024"}},
        {"date", "two-digit year", "on 01.02.24", {"01.02.24"}},
        {"date", "month name", "sent 2 March 2024 and Jan 5, 2025", {"2 March 2024", "Jan 5, 2025"}},
        {"date", "abbreviated month with a dot", "5 Sept. 2023", {"5 Sept. 2023"}},
        {"date", "no 30 February", "1984-02-30", {}},
        {"date", "no 13th month", "32.13.2024 and 2024-13-01", {}},
        {"date", "a version number", "version 1.2.3", {}},
        {"date", "an address of a computer", "10.0.0.1", {}},
        {"date", "a telephone number", "030 1234567", {}},
    };
    // A failing row does not stop the loop, so one run shows all the rows that a change breaks.
    for (const auto& c : cases)
        EXPECT_EQ(hits(pattern(c.id), c.text), c.found) << c.id << ": " << c.name;
    // Every built-in pattern has its cases.
    std::set<std::string> tested;
    for (const auto& c : cases)
        tested.insert(c.id);
    // Kept in a variable because begin and end must come from the same container.
    auto ids = inspect::pattern_ids();
    // Works both ways: a pattern added without rows fails here, and so does a row whose id is no
    // longer known.
    EXPECT_EQ(tested, std::set<std::string>(ids.begin(), ids.end()));
}

TEST(TypedTerms, FindAsTheReaderReads)
{
    struct Case {
        const char* name;
        // After the kind and the text come two optional flags, first match case, then whole word.
        FindQuery query;
        const char* text;
        std::vector<std::string> found;
    };
    // Whole word refuses Leeds and Lee_x, since a letter or an underscore follows, but takes the
    // Lee before the full stop; an accented letter counts as a letter too. Regular expressions
    // ignore case unless told otherwise. For a repeated group the hit is the whole match, abab,
    // not the group's last ab. The expression x* matches the empty string in abc, and such matches
    // are left out.
    const Case cases[] = {
        {"case ignored", {FindQuery::Kind::Text, "marek"}, "MAREK and Marek", {"MAREK", "Marek"}},
        {"case matched", {FindQuery::Kind::Text, "Marek", true}, "MAREK and Marek", {"Marek"}},
        {"Unicode case folding", {FindQuery::Kind::Text, "\u00e9MILE"}, "\u00c9mile", {"\u00c9mile"}},
        {"blanks match any white space", {FindQuery::Kind::Text, "Anna  Lee"}, "Anna\nLee", {"Anna\nLee"}},
        {"letter-spaced form", {FindQuery::Kind::Text, "7730"}, "no 7 7 3 0 here", {"7 7 3 0"}},
        {"whole word", {FindQuery::Kind::Text, "Lee", false, true}, "Leeds, Lee_x, Lee.", {"Lee"}},
        {"whole word, Unicode letters", {FindQuery::Kind::Text, "Ann", false, true}, "\u00c5nn Ann\u00e9 Ann", {"Ann"}},
        {"special characters are literal", {FindQuery::Kind::Text, "a.b (c)"}, "axb (c) a.b (c)", {"a.b (c)"}},
        {"regex", {FindQuery::Kind::Regex, "[0-9]{3}-[0-9]{2}"}, "id 123-45-678", {"123-45"}},
        {"regex named group", {FindQuery::Kind::Regex, "(?P<n>ab)+"}, "xababy", {"abab"}},
        {"regex ignoring case", {FindQuery::Kind::Regex, "ab"}, "AB ab", {"AB", "ab"}},
        {"an empty match is no hit", {FindQuery::Kind::Regex, "x*"}, "abc", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hits(c.query, c.text), c.found) << c.name;
}

// These queries are refused when compiled, before any text is searched, each with a message that
// names the reason.
TEST(CompileQuery, RefusesWhatCannotBeFound)
{
    struct Case {
        FindQuery query;
        std::string error;
    };
    // A typed term of nothing but white space counts as empty. Lookbehind is not supported and is
    // refused rather than ignored. After the prefix comes the expression library's own message, so
    // these texts depend on its wording.
    const Case cases[] = {
        {{FindQuery::Kind::Text, "  \n "}, "Nothing to find"},
        {{FindQuery::Kind::Regex, ""}, "Nothing to find"},
        {{FindQuery::Kind::Pattern, "ssn"}, "Unknown pattern: ssn"},
        {{FindQuery::Kind::Regex, "(?<=a)b"}, "Invalid expression: invalid perl operator: (?<"},
        {{FindQuery::Kind::Regex, "(ab"}, "Invalid expression: missing ): (ab"},
    };
    for (const auto& c : cases) {
        auto finder = inspect::compile_query(c.query);
        // Ends the test on failure, as the next line reads the error.
        ASSERT_FALSE(finder) << c.query.text;
        EXPECT_EQ(finder.error().text, c.error);
    }
}

// Linear time: an expression that backtracking engines take exponential time over answers at once.
TEST(CompileQuery, NoExpressionCanHang)
{
    // With no b in the text the expression cannot match, and a backtracking engine would try the
    // 2^4999 ways to split 5000 letters into groups. No time is measured: such an engine would
    // show as a test that does not end.
    std::string text(5000, 'a');
    EXPECT_TRUE(hits({FindQuery::Kind::Regex, "(a+)+b"}, text).empty());
}

}  // namespace

namespace {

// A typed term finds the ligature glyph a font set for its letters ("ﬃ" in "Griﬃths"): the hit
// is the reading text's own characters, offsets counted in UTF-16 units, a part ending inside
// the ligature taking its whole glyph.
TEST(FindTextCommand, TypedLettersFindTheLigatureSetForThem)
{
    // Starts from the path of this source file, not from the working directory.
    const std::string pdf =
        (std::filesystem::path(__FILE__).parent_path() / "../../bench/corpus/pdfs/chromium_letter.pdf").string();
    struct Case {
        const char* term;
        const char* found;
        // The ligature takes three bytes in UTF-8 but one UTF-16 unit. Ottilie, a blank and the
        // name's 3 + 1 + 3 units give 15 for 17 typed letters and blanks; griff gives 3 + 1 = 4,
        // its last f falling inside the ligature.
        std::size_t units;
    };
    for (const Case& c : {Case{"Ottilie Griffiths", "Ottilie Gri\xEF\xAC\x83ths", 15}, Case{"griff", "Gri\xEF\xAC\x83", 4}}) {
        // Only the text is set, so the default options apply; with them the lower-case griff finds
        // the capital G.
        FindQuery query;
        query.text = c.term;
        auto answer = inspect::find_text(pdf, 1, 1, query);
        ASSERT_TRUE(answer) << answer.error().text;
        // The sizes are asserted because the lines after them index into these lists.
        ASSERT_EQ(answer->pages.size(), 1u);
        ASSERT_EQ(answer->pages[0].hits.size(), 1u) << c.term;
        const auto& hit = answer->pages[0].hits[0];
        EXPECT_EQ(hit.text, c.found);
        EXPECT_EQ(hit.end - hit.begin, c.units);
        // The hit is not split, so its one part must hold the same text as the hit itself.
        ASSERT_EQ(hit.parts.size(), 1u);
        EXPECT_EQ(hit.parts[0].text, c.found);
        EXPECT_EQ(hit.parts[0].rects.size(), 1u);
    }
}

// Several finders over one reading of the document answer, each, what find_text answers for its
// query alone, listing only the pages where it found something.
TEST(FindTextCommand, FindAllAnswersEachQueryAsFindTextDoes)
{
    const std::string pdf =
        (std::filesystem::path(__FILE__).parent_path() / "../../bench/corpus/pdfs/chromium_letter.pdf").string();
    // A typed term, an expression and a term that the document does not contain: the last shows
    // what a finder without hits gets.
    const std::vector<FindQuery> queries = {
        {FindQuery::Kind::Text, "griff"}, {FindQuery::Kind::Regex, "[0-9]{4}"}, {FindQuery::Kind::Text, "zzqqxx"}};
    std::vector<inspect::Finder> finders;
    // The result is used without a test, so each query above must be one that compiles. The order
    // matters as well: per_finder is read by the same index as queries.
    for (const auto& query : queries)
        finders.push_back(*inspect::compile_query(query));
    auto all = inspect::find_all(pdf, finders);
    ASSERT_TRUE(all) << all.error().text;
    ASSERT_EQ(all->per_finder.size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // Adds the query's text to each failure reported in this round of the loop.
        SCOPED_TRACE(queries[i].text);
        // Pages count from one and the last is included, so this range is the whole document.
        auto alone = inspect::find_text(pdf, 1, all->page_count, queries[i]);
        ASSERT_TRUE(alone) << alone.error().text;
        EXPECT_EQ(alone->page_count, all->page_count);
        // Each hit becomes its page and a string of its text, start offset and number of parts,
        // which a failure prints in readable form. Flattening both answers this way also means
        // that pages without hits in one of them make no difference to the comparison.
        std::vector<std::pair<std::uint32_t, std::string>> expected, got;
        for (const auto& page : alone->pages)
            for (const auto& hit : page.hits)
                expected.emplace_back(page.page, hit.text + " " + std::to_string(hit.begin) + " " +
                                                     std::to_string(hit.parts.size()));
        for (const auto& page : all->per_finder[i]) {
            // Needed on its own, since a page without hits adds nothing to the flattened list and
            // would go unnoticed there.
            EXPECT_FALSE(page.hits.empty());
            for (const auto& hit : page.hits)
                got.emplace_back(page.page, hit.text + " " + std::to_string(hit.begin) + " " +
                                                std::to_string(hit.parts.size()));
        }
        // Compared in order, so the hits must also come in the same sequence.
        EXPECT_EQ(got, expected);
    }
    // Two empty answers would be equal too, so at least one query has to have found something.
    EXPECT_FALSE(all->per_finder[0].empty());
    // A finder without hits still has its place in per_finder, with an empty list, so the indexes
    // of the others do not shift.
    EXPECT_TRUE(all->per_finder[2].empty());
}

}  // namespace

// The number and text formats of the inspection reports.
#include "inspect/text_format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace inspect;

// Bytes as they come in, valid or not, and the UTF-8 text expected from them.
struct LossyCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// U+FFFD in UTF-8. It must stay above the table, which joins it into its rows at start-up, in the
// order of definition.
const std::string k_fffd = "\xEF\xBF\xBD";

// Each maximal prefix of a valid sequence becomes one U+FFFD (Unicode's recommended practice).
const LossyCase k_lossy_cases[] = {
    {"ascii", "Invoice", "Invoice"},
    {"valid_two_three_four_bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"truncated_sequence_is_one", "\xE2\x82", k_fffd},
    {"truncated_then_ascii", "\xE2\x82" "A", k_fffd + "A"},
    {"overlong_lead_each_byte", "\xC0\xAF", k_fffd + k_fffd},
    {"f0_needs_90_or_more", "\xF0\x80", k_fffd + k_fffd},
    {"surrogate_each_byte", "\xED\xA0\x80", k_fffd + k_fffd + k_fffd},
    {"stray_continuation", "a\x80" "b", "a" + k_fffd + "b"},
    {"latin1_byte", "e\xFF", "e" + k_fffd},
    {"beyond_unicode", "\xF4\x90\x80\x80", k_fffd + k_fffd + k_fffd + k_fffd},
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

// E2 82 could begin a valid character, so both bytes become one replacement. After F0 the next
// byte must be 90 or more, so in F0 80 each byte is replaced on its own.
TEST_P(Utf8Lossy, ReplacesInvalidSequences)
{
    EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(TextFormat, Utf8Lossy, ::testing::ValuesIn(k_lossy_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(TextFormat, QuotedEscapesQuoteBackslashAndControls)
{
    EXPECT_EQ(quoted_text("say \"hi\" \\ o'k"), "\"say \\\"hi\\\" \\\\ o'k\"");
    EXPECT_EQ(quoted_text("a\nb\rc\td"), "\"a\\nb\\rc\\td\"");
    // The explicit length is needed, since the text starts with a zero byte and would otherwise be
    // read as empty.
    EXPECT_EQ(quoted_text(std::string("\0\x01\x1B\x7F", 4)), "\"\\0\\u{1}\\u{1b}\\u{7f}\"");
    // C2 85 is the control U+0085 and is escaped although it is not ASCII; the accented letter and
    // U+FFFD stay as they are.
    EXPECT_EQ(quoted_text("\xC2\x85 \xC3\xA9 " + k_fffd), "\"\\u{85} \xC3\xA9 " + k_fffd + "\"");
    EXPECT_EQ(quoted_text(""), "\"\"");
}

TEST(TextFormat, Numbers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(fixed(72, 1), "72.0");
    EXPECT_EQ(fixed(0.5f, 2), "0.50");
    // -3.25 is exact in binary, so this is a true tie and goes to the even digit, 2.
    EXPECT_EQ(fixed(-3.25f, 1), "-3.2");
    EXPECT_EQ(fixed(nan, 2), "NaN");
    EXPECT_EQ(fixed(-inf, 1), "-inf");

    EXPECT_EQ(whole(720.4f), "720");
    EXPECT_EQ(whole(72.5f), "73");
    // Ties go away from zero here, unlike in fixed.
    EXPECT_EQ(whole(-2.5f), "-3");
    // Rounds to zero without keeping the minus sign.
    EXPECT_EQ(whole(-0.4f), "0");
    EXPECT_EQ(whole(inf), "inf");

    EXPECT_EQ(shortest(72), "72");
    EXPECT_EQ(shortest(72.5f), "72.5");
    // The fewest digits that read back as the same float; widened to double, the value would show
    // as 0.10000000149.
    EXPECT_EQ(shortest(0.1f), "0.1");
    EXPECT_EQ(shortest(-200), "-200");
    // Written out in full: neither large nor small values get an exponent.
    EXPECT_EQ(shortest(1e20f), "100000000000000000000");
    EXPECT_EQ(shortest(0.0000001f), "0.0000001");
    EXPECT_EQ(shortest(123456.7f), "123456.7");
    EXPECT_EQ(shortest(0), "0");
    EXPECT_EQ(shortest(inf), "inf");

    EXPECT_EQ(hex_bytes(std::string("\x00\x41\xFF", 3)), "00 41 FF");
    EXPECT_EQ(hex_bytes(""), "");
}

}  // namespace

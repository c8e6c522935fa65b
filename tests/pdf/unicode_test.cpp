/*
 * Feeds single strings to the UTF-8 reader and checks both the value returned and where the
 * position ends.
 */
#include "pdf/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(NextCodePoint, ReadsWellFormedCharactersAndStopsAtOthers)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> code_point;
        std::size_t after;  // where `at` stands afterwards
    };
    // "\xc3" and "A" are separate literals because a hex escape would swallow the A.
    const Case cases[] = {
        {"ASCII", "A", 0x41, 1},
        {"two bytes", "\u00e9", 0xE9, 2},
        {"three bytes", "\ufb03", 0xFB03, 3},
        {"four bytes", "\U0001F600", 0x1F600, 4},
        {"a lone continuation byte", "\x80", std::nullopt, 0},
        {"a cut character", std::string("\xe2\x82"), std::nullopt, 0},
        {"a lead byte before ASCII", "\xc3" "A", std::nullopt, 0},
        {"nothing left", "", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t at = 0;
        EXPECT_EQ(pdf::next_code_point(c.text, at), c.code_point);
        // A failed read must not move the position: "\xe2\x82" lacks its third byte and leaves it
        // at 0.
        EXPECT_EQ(at, c.after);
    }
}

}  // namespace

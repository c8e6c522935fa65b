#include "inspect/kept_text.h"

#include <gtest/gtest.h>

namespace {

// One line as the interpreter reports it: each non-blank character a glyph 10 wide from x 100,
// 10 high from y 698; a blank is a word gap.
std::vector<pdf::Glyph> line(const std::string& text, double y = 698)
{
    std::vector<pdf::Glyph> glyphs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ')
            continue;
        pdf::Glyph g;
        g.text = std::string(1, text[i]);
        double x = 100 + 10.0 * static_cast<double>(i);
        g.box.corners = {pdf::Point{x, y}, pdf::Point{x + 10, y}, pdf::Point{x + 10, y + 10}, pdf::Point{x, y + 10}};
        glyphs.push_back(g);
    }
    return glyphs;
}

// The mark over characters [from, to) of a line.
std::array<double, 4> over(std::size_t from, std::size_t to)
{
    return {100 + 10.0 * static_cast<double>(from), 697, 10.0 * static_cast<double>(to - from), 12};
}

inspect::KeptText kept(const std::vector<pdf::Glyph>& glyphs, const std::vector<inspect::MarkedRun>& runs)
{
    return inspect::kept_text(glyphs, pdf::reading_text(glyphs), runs);
}

const std::string k_input = "FOR JOHANNA: Marek Westerfeld, HOLLENBECK-Marek";
const std::size_t k_first = k_input.find("Marek");
const std::size_t k_last = k_input.rfind("Marek");

TEST(KeptText, TakesEachRunWhereItsMarkLies)
{
    struct Case {
        const char* name;
        std::vector<inspect::MarkedRun> runs;
        const char* kept;
        std::size_t unmatched;
    };
    const Case cases[] = {
        {"the occurrence under the mark", {{"Marek", over(k_last, k_last + 5)}}, "FORJOHANNA:MarekWesterfeld,HOLLENBECK-", 0},
        {"the nearest when none lies under it", {{"Marek", over(k_first - 3, k_first - 1)}},
         "FORJOHANNA:Westerfeld,HOLLENBECK-Marek", 0},
        {"the same place marked twice, once",
         {{"Marek", over(k_first, k_first + 5)}, {"Marek", over(k_first, k_first + 5)}},
         "FORJOHANNA:Westerfeld,HOLLENBECK-Marek", 0},
        {"a run over a word break, blanks aside", {{"Marek  Wester", over(k_first, k_first + 12)}},
         "FORJOHANNA:feld,HOLLENBECK-Marek", 0},
        {"a text the page does not hold, counted", {{"Jones", over(0, 5)}, {"Marek", over(k_first, k_first + 5)}},
         "FORJOHANNA:Westerfeld,HOLLENBECK-Marek", 1},
        {"no runs: the whole text", {}, "FORJOHANNA:MarekWesterfeld,HOLLENBECK-Marek", 0},
    };
    auto glyphs = line(k_input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = kept(glyphs, c.runs);
        EXPECT_EQ(result.text, c.kept);
        EXPECT_EQ(result.unmatched, c.unmatched);
    }
}

TEST(KeptText, TakesTextDrawnAgainInThePlaceButNotElsewhere)
{
    // A shadow: the line drawn twice in one place, and once more lower down the page.
    auto glyphs = line(k_input);
    auto shadow = line(k_input);
    auto lower = line(k_input, 500);
    glyphs.insert(glyphs.end(), shadow.begin(), shadow.end());
    glyphs.insert(glyphs.end(), lower.begin(), lower.end());
    auto result = kept(glyphs, {{"Marek", over(k_first, k_first + 5)}});
    const std::string once = "FORJOHANNA:Westerfeld,HOLLENBECK-Marek";
    EXPECT_EQ(result.text, once + once + "FORJOHANNA:MarekWesterfeld,HOLLENBECK-Marek");
}

TEST(KeptText, TakesATextDrawnInItsBoxOnlyWhereItLiesInside)
{
    // "Privacy" written in a box over the middle word, and the same word outside any box.
    const std::string output = "Mr. Privacy name Privacy";
    const std::size_t in_box = output.find("Privacy");
    auto glyphs = line(output);
    struct Case {
        const char* name;
        std::array<double, 4> rect;
        const char* kept;
    };
    const Case cases[] = {
        {"inside its box", over(in_box, in_box + 7), "Mr.namePrivacy"},
        {"a box it does not fit: nothing taken, nothing missing", over(in_box, in_box + 3), "Mr.PrivacynamePrivacy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inspect::MarkedRun code{"Privacy", c.rect, true};
        auto result = kept(glyphs, {code});
        EXPECT_EQ(result.text, c.kept);
        EXPECT_EQ(result.unmatched, 0u);
    }
}

TEST(KeptText, ComparesWithoutWhiteSpaceAndWithLigaturesSpelledOut)
{
    EXPECT_EQ(inspect::compared_form("a\u00a0b\tc \u3000d\u2009e"), "abcde");
    EXPECT_EQ(inspect::compared_form("Gri\uFB03ths \uFB01le"), "Griffithsfile");
    // A ligature glyph is taken by a run typed with its letters.
    std::vector<pdf::Glyph> glyphs = line("GriXths");
    glyphs[3].text = "\uFB03";  // the glyph after "Gri" stands for "ffi"
    EXPECT_EQ(kept(glyphs, {{"Griffiths", over(0, 7)}}).text, "");
}

}  // namespace

// Glyph-exact removal: the coverage rule, the selected text settling a text mark's edges, and
// the rewriting of operations around removed glyphs.
#include "redact/glyph_removal.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using redact::GlyphCut;
using redact::RedactRect;

pdf::Quad box(double x0, double y0, double x1, double y1)
{
    return pdf::Quad{{pdf::Point{x0, y0}, pdf::Point{x1, y0}, pdf::Point{x1, y1}, pdf::Point{x0, y1}}};
}

RedactRect area(float x, float y, float w, float h)
{
    return RedactRect{x, y, w, h, std::nullopt};
}

RedactRect text_mark(float x, float y, float w, float h, std::string text)
{
    return RedactRect{x, y, w, h, std::move(text)};
}

TEST(CoveredFraction, Cases)
{
    struct Case {
        const char* name;
        pdf::Quad glyph;
        std::vector<RedactRect> marks;
        double expected;
    };
    const pdf::Quad diamond{{pdf::Point{10, 0}, pdf::Point{20, 10}, pdf::Point{10, 20}, pdf::Point{0, 10}}};
    const Case cases[] = {
        {"inside", box(10, 10, 20, 20), {area(0, 0, 100, 100)}, 1.0},
        {"left half", box(10, 10, 20, 20), {area(0, 0, 15, 100)}, 0.5},
        {"outside", box(10, 10, 20, 20), {area(30, 0, 10, 100)}, 0.0},
        {"split between two touching marks", box(10, 10, 20, 20), {area(0, 0, 14, 100), area(14, 0, 10, 100)}, 1.0},
        {"negative width reaches left", box(10, 10, 20, 20), {area(20, 0, -10, 100)}, 1.0},
        {"rotated box clipped by its half", diamond, {area(0, 0, 10, 20)}, 0.5},
        {"zero width judged by its middle", box(10, 10, 10, 20), {area(5, 12, 10, 5)}, 1.0},
        {"zero width outside", box(10, 10, 10, 20), {area(11, 0, 10, 100)}, 0.0},
        {"not-a-number mark", box(10, 10, 20, 20), {area(NAN, 0, 10, 10)}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(redact::covered_fraction(c.glyph, c.marks), c.expected, 1e-9) << c.name;
}

pdf::Glyph glyph(std::string text, double x0, double x1)
{
    pdf::Glyph g;
    g.text = std::move(text);
    g.box = box(x0, 100, x1, 110);
    return g;
}

std::vector<pdf::Glyph> word(const std::string& letters, double start, double width)
{
    std::vector<pdf::Glyph> glyphs;
    for (std::size_t i = 0; i < letters.size(); ++i)
        glyphs.push_back(glyph(std::string(1, letters[i]), start + double(i) * width, start + double(i + 1) * width));
    return glyphs;
}

TEST(GlyphsToRemove, HalfOrMoreOfTheBoxDecides)
{
    auto glyphs = word("abcd", 0, 10);
    // All of b and c, 40% of a and exactly half of d.
    auto removed = redact::glyphs_to_remove(glyphs, std::vector{area(6, 90, 29, 30)});
    EXPECT_EQ(removed, (std::vector<bool>{false, true, true, true}));
}

TEST(GlyphsToRemove, SelectedTextSettlesTheEdgesOfATextMark)
{
    // "Total" after "x": the text layer's box starts 6 units into the T, covering 40% of it.
    auto glyphs = word("xTotal", 0, 10);
    auto mark = text_mark(16, 100, 44, 10, "Total");
    EXPECT_EQ(redact::glyphs_to_remove(glyphs, std::vector{mark}),
              (std::vector<bool>{false, true, true, true, true, true}));
    // A drawn area of the same size keeps the T: only the rule applies.
    EXPECT_EQ(redact::glyphs_to_remove(glyphs, std::vector{area(16, 100, 44, 10)}),
              (std::vector<bool>{false, false, true, true, true, true}));
}

TEST(GlyphsToRemove, SelectedTextNeverKeepsWhatTheRuleRemoves)
{
    auto glyphs = word("abc", 0, 10);
    auto removed = redact::glyphs_to_remove(glyphs, std::vector{text_mark(0, 100, 30, 10, "zzz")});
    EXPECT_EQ(removed, (std::vector<bool>{true, true, true}));
}

TEST(GlyphsToRemove, SelectionPicksTheOccurrenceUnderTheMark)
{
    // The mark touches three of four equal glyphs; the pair it covers most goes.
    auto glyphs = word("aaaa", 0, 10);
    auto removed = redact::glyphs_to_remove(glyphs, std::vector{text_mark(17, 100, 20, 10, "aa")});
    EXPECT_EQ(removed, (std::vector<bool>{false, false, true, true}));
}

GlyphCut cut(std::size_t op, std::uint32_t offset, double displacement, std::int32_t element = -1,
             std::uint16_t operand = 0)
{
    return GlyphCut{op, operand, element, offset, 1, displacement};
}

TEST(CutGlyphs, Rewrites)
{
    struct Case {
        const char* name;
        std::string content;
        std::vector<GlyphCut> cuts;
        std::string expected;
    };
    const Case cases[] = {
        {"middle of a Tj", "(abcd) Tj", {cut(0, 1, 500)}, "[(a) -500 (cd)] TJ"},
        {"a run becomes one number", "(abcd) Tj", {cut(0, 2, 500), cut(0, 1, 500)}, "[(a) -1000 (d)] TJ"},
        {"whole string keeps its advance", "(ab) Tj", {cut(0, 0, 250), cut(0, 1, 250)}, "[-500] TJ"},
        {"kerning inside a removed run joins it", "[(ab) -20 (cd)] TJ", {cut(0, 1, 500, 0), cut(0, 0, 500, 2)},
         "[(a) -1020 (d)] TJ"},
        {"kerning between kept glyphs stays", "[(ab) -20 (cd)] TJ", {cut(0, 1, 500, 2)}, "[(ab) -20 (c) -500] TJ"},
        {"hexadecimal strings stay hexadecimal", "<616263> Tj", {cut(0, 1, 600)}, "[<61> -600 <63>] TJ"},
        {"fractional displacement", "(ab) Tj", {cut(0, 0, 512.25)}, "[-512.25 (b)] TJ"},
        {"apostrophe keeps its line move", "(ab) '", {cut(0, 0, 500)}, "T*\n[-500 (b)] TJ"},
        {"quotation mark keeps its spacing and line move", "1 2 (ab) \"", {cut(0, 1, 500, -1, 2)},
         "1 Tw\n2 Tc\nT*\n[(a) -500] TJ"},
        {"other operations pass through", "BT\n(ab) Tj\n(cd) Tj\nET", {cut(2, 0, 500)},
         "BT\n(ab) Tj\n[-500 (d)] TJ\nET"},
    };
    for (const auto& c : cases) {
        auto ops = pdf::parse_content(c.content);
        EXPECT_EQ(pdf::encode_content(redact::cut_glyphs(ops, c.cuts)), c.expected) << c.name;
    }
}

TEST(DropReplacementText, RemovesOnlyTheTextKeys)
{
    auto ops = pdf::parse_content("/Span <</ActualText (secret) /Alt (x) /E (y) /MCID 4 /Lang (en)>> BDC");
    redact::drop_replacement_text(ops[0].operands[1]);
    EXPECT_EQ(pdf::encode_content(ops), "/Span <</MCID 4 /Lang (en) >> BDC");
}

}  // namespace

namespace {

// A ligature glyph whose ToUnicode text is "ﬁ" matches a selection that spells it out.
TEST(GlyphsToRemove, SelectionMatchesSpelledOutLigatures)
{
    std::vector<pdf::Glyph> glyphs = {glyph("o", 0, 10), glyph("\xEF\xAC\x83", 10, 20), glyph("c", 20, 30),
                                      glyph("e", 30, 40)};
    // The text layer's box misses most of the first glyph.
    auto removed = redact::glyphs_to_remove(glyphs, std::vector{text_mark(7, 100, 33, 10, "office")});
    EXPECT_EQ(removed, (std::vector<bool>{true, true, true, true}));
}

}  // namespace

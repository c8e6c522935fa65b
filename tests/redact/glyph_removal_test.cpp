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

// One line of 10-unit glyphs from x = 0 at height `y`; "|" starts a second line 20 units lower.
std::vector<pdf::Glyph> lines(const std::string& text, double y = 100)
{
    std::vector<pdf::Glyph> glyphs;
    double x = 0;
    for (char c : text) {
        if (c == '|') {
            y -= 20;
            x = 0;
            continue;
        }
        pdf::Glyph g;
        g.text = c == '_' ? std::string() : std::string(1, c);  // "_": a glyph without Unicode
        g.box = box(x, y, x + 10, y + 10);
        glyphs.push_back(g);
        x += 10;
    }
    return glyphs;
}

std::string taken_text(const std::vector<pdf::Glyph>& glyphs, const std::vector<bool>& removed)
{
    std::string out;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (removed[i])
            out += glyphs[i].text.empty() ? "_" : glyphs[i].text;
    return out;
}

// A text mark takes the glyphs of its text, found on the line under its rectangle, wherever along
// the line a viewer's layout put the rectangle; never a neighbour, never the same text elsewhere.
TEST(RemoveGlyphs, TextMarksTakeTheirTextFromTheLineUnderThem)
{
    struct Case {
        const char* name;
        const char* page;
        RedactRect mark;
        const char* taken;  // nullptr: the mark is unfound
    };
    const Case cases[] = {
        // "D:Marek" with the rectangle drifted two glyphs left, over "D:Mar".
        {"drifted left", "xD:Marek", text_mark(10, 100, 50, 10, "Marek"), "Marek"},
        {"drifted right past the end", "Marek", text_mark(45, 100, 50, 10, "Marek"), "Marek"},
        {"the occurrence under the rectangle", "abab", text_mark(21, 100, 18, 10, "ab"), "ab"},
        {"the line under the rectangle, not the one above", "Marek|Marek", text_mark(0, 80, 50, 10, "Marek"), "Marek"},
        {"spaces in the selection", "Ms Ann", text_mark(0, 100, 60, 10, "Ms  Ann"), "Ms Ann"},
        {"not on the page", "abc", text_mark(0, 100, 30, 10, "zzz"), nullptr},
        {"not on this line", "abc|zzz", text_mark(0, 100, 30, 10, "zzz"), nullptr},
        {"never across a line break", "xab|cx", text_mark(10, 80, 20, 30, "abc"), nullptr},
        {"out of reach", "zzz", text_mark(500, 100, 30, 10, "zzz"), nullptr},
        {"a font without text: the rule", "a___", text_mark(16, 100, 24, 10, "xyz"), "__"},
    };
    for (const auto& c : cases) {
        auto glyphs = lines(c.page);
        auto removal = redact::remove_glyphs(glyphs, std::vector{c.mark});
        if (!c.taken) {
            EXPECT_EQ(removal.unfound, std::vector<std::size_t>{0}) << c.name;
            EXPECT_EQ(taken_text(glyphs, removal.removed), "") << c.name;
            continue;
        }
        EXPECT_TRUE(removal.unfound.empty()) << c.name;
        EXPECT_EQ(taken_text(glyphs, removal.removed), std::string(c.taken)) << c.name;
    }
    // Which of the two lines went, in the case above.
    auto twice = lines("Marek|Marek");
    auto removed = redact::remove_glyphs(twice, std::vector{text_mark(0, 80, 50, 10, "Marek")}).removed;
    EXPECT_FALSE(removed[0]);
    EXPECT_TRUE(removed[5]);
}

// The same words drawn twice in one place (a shadow, a stroke over a fill) are one text to the
// reader: both drawings go, and a drawing of them elsewhere on the line stays.
TEST(RemoveGlyphs, TextMarksTakeEveryDrawingOfTheirTextInOnePlace)
{
    auto glyphs = lines("Ann Ann");
    auto shadow = lines("Ann", 98.5);
    for (auto& g : shadow)
        for (auto& p : g.box.corners)
            p.x += 1.5;
    glyphs.insert(glyphs.end(), shadow.begin(), shadow.end());
    auto removal = redact::remove_glyphs(glyphs, std::vector{text_mark(0, 100, 30, 10, "Ann")});
    EXPECT_EQ(removal.removed, (std::vector<bool>{true, true, true, false, false, false, false, true, true, true}));
}

// A text mark's box is stamped over the glyphs it took; an area's where it was drawn.
TEST(MarkBoxes, TextMarksCoverTheirGlyphsAreasStay)
{
    auto glyphs = lines("xD:Marek");
    std::vector<RedactRect> marks{text_mark(10, 100, 50, 10, "Marek"), area(0, 0, 5, 5)};
    auto boxes = redact::mark_boxes(glyphs, marks, redact::remove_glyphs(glyphs, marks));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].mark, 0u);
    EXPECT_NEAR(boxes[0].rect.x, 30 - 0.3, 1e-4);
    EXPECT_NEAR(boxes[0].rect.width, 50 + 0.6, 1e-4);
    EXPECT_NEAR(boxes[0].rect.y, 100 - 0.3, 1e-4);
    EXPECT_EQ(boxes[0].rect.text_to_blank, std::optional<std::string>("Marek"));
    EXPECT_EQ(boxes[1].rect, marks[1]);

    // Turned glyphs get a box each, so the marks do not spread over the line's neighbours.
    std::vector<pdf::Glyph> turned(2);
    turned[0].text = "a";
    turned[0].box = pdf::Quad{{pdf::Point{0, 0}, pdf::Point{7, 7}, pdf::Point{0, 14}, pdf::Point{-7, 7}}};
    turned[1].text = "b";
    turned[1].box = pdf::Quad{{pdf::Point{7, 7}, pdf::Point{14, 14}, pdf::Point{7, 21}, pdf::Point{0, 14}}};
    std::vector<RedactRect> mark{text_mark(-7, 0, 21, 21, "ab")};
    EXPECT_EQ(redact::mark_boxes(turned, mark, redact::remove_glyphs(turned, mark)).size(), 2u);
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

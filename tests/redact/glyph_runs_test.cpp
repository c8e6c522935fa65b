/*
 * Checks how two-byte glyphs are cut out of a PDF show operation and replaced by TJ numbers that
 * advance the text as far as the removed glyphs did. One test runs whole BT to ET content through
 * blank_text_operations; the others pass a single operation with its origin and scale straight to
 * the run functions. Both levels assume text from x = 100 at size 10, so changing either alters
 * the expected numbers throughout.
 */
#include "redact/glyph_runs.h"

#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "redact/blanking.h"

using namespace redact;
using engine_test::area;
using engine_test::op;
using engine_test::ops;
using engine_test::same_ops;
using engine_test::selection;

namespace {

// Six two-byte glyphs at size 10 from (100, 700): unit scale 0.01, so a width of 500 is 5
// units and an em 10 units.
const char* const k_six_glyphs = "<000100020003000400050006>";

std::string cid_line(const std::string& show) { return "BT /C0 10 Tf 1 0 0 1 100 700 Tm " + show + " ET"; }

CidWidthTable widths_of_500()
{
    CidWidthTable table;
    // Differs from the 500 given to codes 1 to 6, so a result laid out with the default does not
    // match the expected one.
    table.default_width = 1000;
    for (std::uint32_t code = 1; code <= 6; ++code)
        table.widths[code] = 500;
    return table;
}

struct EngineCase {
    const char* name;
    std::string content;
    std::vector<RedactRect> rects;
    // When false the font map stays empty and each glyph is expected to advance a full em, 10
    // units instead of 5.
    bool with_table;
    std::string expected;
};

TEST(GlyphRuns, ThroughTheEngine)
{
    // In the first row glyph edges fall every 5 units, so codes 0003 and 0004 fill 110 to 120 and
    // leave -(2 × 500); with ems, 0002 alone fills it. In the row with separate selections on a
    // TJ, the array's own -1000 pushes 0003 to 130, and that number survives beside the one
    // replacing 0003.
    const EngineCase cases[] = {
        {"width-table run: glyphs 2 and 3 under the selection", cid_line(std::string(k_six_glyphs) + " Tj"),
         {selection(110, 698, 10, 8, "xx")}, true, cid_line("[<00010002> -1000 <00050006>] TJ")},
        {"em run without a width table: glyph 1 only", cid_line(std::string(k_six_glyphs) + " Tj"),
         {selection(110, 698, 10, 8, "xx")}, false, cid_line("[<0001> -1000 <0003000400050006>] TJ")},
        {"leading run on a whole hit with a width table", cid_line(std::string(k_six_glyphs) + " Tj"),
         {area(95, 695, 17, 20)}, true, cid_line("[-2000 <00050006>] TJ")},
        {"two chained selections take the whole string; the odd last byte stays",
         cid_line("<000100020003000441> Tj"),
         {selection(100, 698, 10, 8, "ab"), selection(112, 698, 10, 8, "cd")}, false,
         cid_line("[-4000 <41>] TJ")},
        {"two separate selections on a Tj: one range each", cid_line(std::string(k_six_glyphs) + " Tj"),
         {selection(110, 698, 10, 8, "ab"), selection(150, 698, 10, 8, "cd")}, false,
         cid_line("[<0001> -1000 <000300040005> -1000] TJ")},
        {"two separate selections on a TJ: glyphs laid out with its numbers",
         cid_line("[<00010002> -1000 <00030004>] TJ"),
         {selection(128, 698, 5, 8, "ab"), selection(100, 698, 3, 8, "cd")}, false,
         cid_line("[-1000 <0002> -1000 -1000 <0004>] TJ")},
        {"two chained selections on a TJ take all its strings", cid_line("[<00010002> -1000 <00030004>] TJ"),
         {selection(100, 698, 10, 8, "ab"), selection(112, 698, 10, 8, "cd")}, false, cid_line("[-4000 -1000] TJ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontWidthMap fonts;
        if (c.with_table)
            fonts["C0"] = widths_of_500();
        BlankingResult result = blank_text_operations(ops(c.content), c.rects, fonts);
        EXPECT_TRUE(same_ops(result.ops, c.expected));
        // One show operation counts once, even when two ranges are cut from it.
        EXPECT_EQ(result.blanked_ops, 1u);
    }
}

struct RunCase {
    const char* name;
    const char* operation;
    float left, right;
    std::optional<std::string> width_table;  // none: declines
    std::optional<std::string> em;
};

TEST(GlyphRuns, WidthTableAndEmRuns)
{
    // By table the lone glyph ends at 105: 3 units short of 108 is accepted, 6 short of 111 is
    // not. By em it ends at 110, so both rows blank it. The apostrophe becomes T* plus TJ because
    // TJ does not move to the next line itself.
    const RunCase cases[] = {
        {"the run between the edges", "<000100020003000400050006> Tj", 110, 120,
         "[<00010002> -1000 <00050006>] TJ", "[<0001> -1000 <0003000400050006>] TJ"},
        {"a lone glyph 3 units left of the rectangle becomes its width", "<0001> Tj", 108, 120, "[-500] TJ",
         "[-1000] TJ"},
        {"a lone glyph 6 units left of the rectangle stays", "<0001> Tj", 111, 120, std::nullopt, "[-1000] TJ"},
        {"nothing ends inside", "<00010002> Tj", 200, 220, std::nullopt, std::nullopt},
        {"the apostrophe keeps its line move", "<00010002> '", 100, 105, "T* [-500 <0002>] TJ",
         std::nullopt},
        {"UTF-16 strings are never handled here", "<FEFF00410042> Tj", 100, 120, std::nullopt, std::nullopt},
        {"single-byte strings are not handled here", "(abcd) Tj", 100, 120, std::nullopt, std::nullopt},
        {"a quotation mark has a number first", "0 0 <00010002> \"", 100, 120, std::nullopt, std::nullopt},
    };
    CidWidthTable table = widths_of_500();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto by_table = width_table_run(op(c.operation), table, 100, 0.01f, c.left, c.right);
        // Must stop the test on a mismatch, since the comparison below dereferences both
        // optionals.
        ASSERT_EQ(by_table.has_value(), c.width_table.has_value());
        if (by_table)
            EXPECT_TRUE(same_ops(*by_table, *c.width_table));
        // Takes the em in units, 10, where width_table_run takes units per thousandth, 0.01.
        auto by_em = em_run(op(c.operation), 100, 10, c.left, c.right);
        ASSERT_EQ(by_em.has_value(), c.em.has_value());
        if (by_em)
            EXPECT_TRUE(same_ops(*by_em, *c.em));
    }
}

struct LeadingCase {
    const char* name;
    const char* operation;
    float right;
    std::optional<std::string> expected;
};

TEST(GlyphRuns, LeadingRun)
{
    // In the first row the fourth glyph starts at 115, beyond the edge at 112, yet goes too: 4 ×
    // 500 = 2000.
    const LeadingCase cases[] = {
        {"runs on past the edge by about one glyph", "<000100020003000400050006> Tj", 112,
         "[-2000 <00050006>] TJ"},
        {"every glyph", "<000100020003> Tj", 200, "[-1500] TJ"},
        {"every glyph, the odd last byte stays", "<00010002000341> Tj", 200, "[-1500 <41>] TJ"},
        {"no glyph ends inside", "<00010002> Tj", 90, std::nullopt},
        {"UTF-16 strings are never handled here", "<FEFF00410042> Tj", 200, std::nullopt},
    };
    CidWidthTable table = widths_of_500();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = leading_run(op(c.operation), table, 100, 0.01f, c.right);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r)
            EXPECT_TRUE(same_ops(*r, *c.expected));
    }
}

TEST(GlyphRuns, RangesForSeveralSelections)
{
    std::vector<RedactRect> chained{selection(100, 698, 10, 8, "ab"), selection(112, 698, 10, 8, "cd")};
    EXPECT_EQ(glyph_run_ranges(op("<000100020003000441> Tj"), chained, 100, 0.01f),
              (std::vector<BlankRange>{{0, 8, 4000}}));
    // Offsets run on across the array's strings, 2 + 3 = 5 bytes, while the width counts just the
    // two whole glyphs.
    EXPECT_EQ(glyph_run_ranges(op("[<0001> 5 <000203>] TJ"), chained, 100, 0.01f),
              (std::vector<BlankRange>{{0, 5, 2000}}));
    EXPECT_TRUE(glyph_run_ranges(op("[5] TJ"), chained, 100, 0.01f).empty());

    std::vector<RedactRect> apart{selection(110, 698, 10, 8, "ab"), selection(150, 698, 10, 8, "cd"),
                                  selection(400, 698, 10, 8, "ef")};
    EXPECT_FALSE(selections_chained(apart));
    // The text ends at 160, so the selection at 400 adds no range; the others hit the second and
    // sixth glyphs.
    EXPECT_EQ(glyph_run_ranges(op("<000100020003000400050006> Tj"), apart, 100, 0.01f),
              (std::vector<BlankRange>{{2, 4, 1000}, {10, 12, 1000}}));
    // Without a usable em nothing is laid out.
    EXPECT_TRUE(glyph_run_ranges(op("<000100020003000400050006> Tj"), apart, 100, 0).empty());
}

}  // namespace

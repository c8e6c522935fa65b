/*
 * Checks what happens to text-showing operations of a parsed content stream when redaction
 * rectangles hit them: they are emptied, cut, or turned into a displacement that keeps later text
 * in place. The first tests send whole streams through blank_text_operations and look at the
 * resulting list and its counts. The later ones call the separate decisions with hand-made facts:
 * whether a rectangle hits, which of several hits governs, and whether the hit is whole or
 * partial. The last ones check the builders that write the replacement operations. The cases tell
 * three rectangles apart: a drawn area without text, a selection with its text, and a select-all
 * mark whose text is empty.
 */
#include "redact/blanking.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "redact/replacement.h"

using namespace redact;
using engine_test::area;
using engine_test::ops;
using engine_test::same_ops;
using engine_test::selection;

namespace {

// One line of Helvetica at size 10 starting at (100, 700): unit scale 0.01, 5 units per byte.
std::string line(const std::string& show) { return "BT /F1 10 Tf 1 0 0 1 100 700 Tm " + show + " ET"; }

// A whole stream in and a whole stream out. Both are written as content text, so a case also pins
// down what must survive around the replaced operation, such as the Tf and Tm before it.
struct BlankCase {
    const char* name;
    std::string content;
    std::vector<RedactRect> rects;
    std::string expected;
    // Counts operations, not rectangles: three selections on one TJ give 1. An operation also
    // counts when a rectangle hits it but its text comes out as it was, as with the select-all
    // mark over a partial hit.
    unsigned blanked;
};

TEST(Blanking, TextOperations)
{
    // The coordinates follow from 5 points per byte. "Invoice " is 8 bytes, so "Total: 1,250"
    // starts at 100 + 8 * 5 = 140 and is 12 * 5 = 60 wide; cutting it leaves 12 * 500 = 6000
    // units, written as -6000. Where other text follows, the gap between the origins counts
    // instead: from 100 to 160 is 60 points, or 6000 units at scale 0.01, although "Secret" itself
    // is 30 points wide. The quote operators move down a line before they show, so with 12 TL a
    // matrix at 712 puts the text at 700, and one at 700 puts it at 688.
    const BlankCase cases[] = {
        {"a drawn area that misses the origin leaves the text, even over most of its glyphs",
         line("(Hello World) Tj"), {area(105, 695, 200, 20)}, line("(Hello World) Tj"), 0},
        {"a drawn area over the origin with nothing after it on the line empties the string in place",
         line("(Secret) Tj"), {area(90, 695, 200, 20)}, line("() Tj"), 1},
        {"with more text after it on the line, the bytes up to that text become a displacement",
         line("(Secret) Tj") + " BT /F1 10 Tf 1 0 0 1 160 700 Tm (Public) Tj ET", {area(99, 695, 40, 20)},
         line("[-6000] TJ") + " BT /F1 10 Tf 1 0 0 1 160 700 Tm (Public) Tj ET", 1},
        {"a TJ under a drawn area keeps its operator and numbers, whole hit",
         line("[(Sec) -250 <726574>] TJ"), {area(90, 695, 100, 20)}, line("[() -250 <>] TJ"), 1},
        {"a TJ under a drawn area keeps its operator and numbers, partial hit",
         line("[(Sec) -250 (ret)] TJ"), {area(95, 695, 6, 20)}, line("[() -250 ()] TJ"), 1},
        {"a selection cuts its characters out of a Tj and keeps the rest in place",
         line("(Invoice Total: 1,250 EUR) Tj"), {selection(140, 698, 60, 12, "Total: 1,250")},
         line("[(Invoice ) -6000 ( EUR)] TJ"), 1},
        {"an apostrophe's replacement keeps its line move",
         "BT /F1 10 Tf 12 TL 1 0 0 1 100 712 Tm (Invoice Total: 1,250 EUR) ' ET",
         {selection(140, 698, 60, 12, "Total: 1,250")},
         "BT /F1 10 Tf 12 TL 1 0 0 1 100 712 Tm T* [(Invoice ) -6000 ( EUR)] TJ ET", 1},
        {"three selections on one TJ give one rebuilt array",
         line("[(Name: Jane, Age: 42, City: Paris)] TJ"),
         {selection(130, 698, 20, 12, "Jane"), selection(180, 698, 10, 12, "42"),
          selection(230, 698, 25, 12, "Paris")},
         line("[(Name: ) -2000 (, Age: ) -1000 (, City: ) -2500] TJ"), 1},
        {"two selections on one Tj are cut out together",
         line("(Invoice Total: 1,250 EUR) Tj"),
         {selection(140, 698, 60, 12, "Total: 1,250"), selection(215, 698, 15, 12, "EUR")},
         line("[(Invoice ) -6000 ( ) -1500] TJ"), 1},
        {"two hits where only one has text use the governing rectangle",
         line("(Invoice Total: 1,250 EUR) Tj"),
         {area(95, 695, 300, 20), selection(140, 698, 60, 12, "Total: 1,250")}, line("() Tj"), 1},
        {"a select-all mark empties a whole hit", line("(Everything) Tj"), {selection(95, 699, 200, 10, "")},
         line("() Tj"), 1},
        {"a select-all mark leaves a partial hit alone", line("(Everything) Tj"), {selection(99, 699, 3, 10, "")},
         line("(Everything) Tj"), 1},
        {"a selection with only white space empties a whole hit", line("(Everything) Tj"),
         {selection(95, 699, 200, 10, " \t")}, line("() Tj"), 1},
        {"a quotation mark is emptied in its third operand", "12 TL " + line("2 1 (Secret) \""),
         {area(90, 680, 100, 10)}, "12 TL " + line("2 1 () \""), 1},
        {"operations that are not text pass through unchanged",
         "q 1 0 0 1 0 0 cm BI /W 1 /H 1 ID \x01 EI " + line("(Hi) Tj") + " Q", {area(0, 0, 1, 1)},
         "q 1 0 0 1 0 0 cm BI /W 1 /H 1 ID \x01 EI " + line("(Hi) Tj") + " Q", 0},
        {"the next operation's origin comes from the original, not the replacement",
         line("(Secret) Tj (Public) Tj"), {area(95, 695, 20, 20)}, line("[-3000] TJ (Public) Tj"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ops(c.content);
        // The font map is empty, so the widths come from the engine's fallback; the expected
        // displacements rest on 500 units a byte.
        BlankingResult result = blank_text_operations(list, c.rects, {});
        EXPECT_TRUE(same_ops(result.ops, c.expected));
        EXPECT_EQ(result.blanked_ops, c.blanked);
    }
}

// Blocks are counted even when there is nothing to redact, and the list must come back equal to
// the input, not merely equivalent.
TEST(Blanking, NoRectanglesCountsBlocksAndChangesNothing)
{
    // The third block sits inside q and Q and shows its text with TJ, so the count must depend
    // neither on the nesting nor on the operator.
    auto list = ops("BT (a) Tj ET BT (b) Tj ET q BT [(c)] TJ ET Q");
    BlankingResult result = blank_text_operations(list, {}, {});
    EXPECT_EQ(result.bt_blocks, 3u);
    EXPECT_EQ(result.blanked_ops, 0u);
    EXPECT_EQ(result.ops, list);
}

// Runs 7 contents against 5 sets of rectangles and 2 font maps, 70 combinations. There is no
// explicit check for exceptions, because one that escapes fails the test by itself.
TEST(Blanking, NeverThrowsOnMalformedOperands)
{
    // These cover operators without operands, operands of the wrong type, matrices that cannot be
    // inverted, font sizes of zero and below, strings starting with a byte order mark, unbalanced
    // q and Q, and an array that never closes.
    const char* contents[] = {
        "Tj TJ ' \" BT ET",
        "BT 5 Tj [1 2 3] TJ /n ' (a) (b) \" [(x)] ' ET",
        "BT /F1 Tf (a) /F1 Tf [()] TJ <> Tj <FEFF> Tj <00> Tj <FEFF0041> ' ET",
        "1 0 0 0 0 0 cm BT 0 0 0 0 0 0 Tm (abc) Tj [(a) -1e30 (b)] TJ ET",
        "BT /F1 0 Tf (abc) Tj <000100020003> Tj [<0001> 5 <0002>] TJ ET",
        "BT /F1 -5 Tf (abc) Tj [(abc)] TJ 100 0 Td (def) Tj ET",
        "Q Q Q q q BT T* T* 3 TL ' ET [ (unterminated",
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and infinite coordinates, negative sizes, and texts that are not valid UTF-8 or hold a
    // NUL byte. The explicit length 3 keeps the bytes after the NUL, which building the string
    // from the bare literal would drop.
    const std::vector<RedactRect> rect_sets[] = {
        {area(-1000, -1000, 3000, 3000)},
        {selection(-1000, -1000, 3000, 3000, "abc"), selection(-10, -10, 30, 30, "b c")},
        {selection(-5, -5, 20, 20, ""), area(nan, 0, 10, 10), selection(0, nan, inf, 10, "a")},
        {selection(0, 0, inf, inf, "\xFF\xFE"), selection(-inf, -inf, inf, inf, std::string("a\0b", 3))},
        {selection(-1, -1, 0, 0, "x y z"), selection(-1, -1, -5, -5, "abc")},
    };
    // One map knows /F1 and the other is empty, so the same content runs both with a known width
    // and with the fallback.
    FontWidthMap fonts;
    fonts["F1"].default_width = 500;
    for (const char* content : contents)
        for (const auto& rects : rect_sets)
            for (const FontWidthMap& f : {fonts, FontWidthMap{}}) {
                SCOPED_TRACE(content);
                auto list = ops(content);
                BlankingResult result = blank_text_operations(list, rects, f);
                // The number of text-showing operations is the upper bound for blanked_ops. With
                // two rectangles over the same operation, counting per hit instead of per
                // operation could exceed it.
                std::size_t text_ops = 0;
                for (const auto& o : list)
                    text_ops += is_text_showing(o);
                EXPECT_LE(result.blanked_ops, text_ops);
            }
}

TEST(Blanking, RandomContentKeepsEverythingButText)
{
    // Random operations and rectangles: the engine never fails, every operation that is not
    // text-showing comes out unchanged and in order, and only text operations are replaced.
    const char* pieces[] = {
        "BT", "ET", "q", "Q", "1 0 0 1 50 60 cm", "2 0 0 2 0 0 cm", "/F1 10 Tf", "/C0 8 Tf", "12 TL", "T*",
        "100 700 Td", "0 -14 TD", "1 0 0 1 100 650 Tm", "(Secret 100) Tj", "(100 and 100) '", "0 1 (x y) \"",
        "[(Acc) -20 (ount 12) -20 (34)] TJ", "<000100020003> Tj", "<FEFF00410042> Tj", "[<0001> 5 <0002>] TJ",
        "() Tj", "[] TJ", "Tj", "5 TJ", "/x Do", "BI /W 1 /H 1 ID \x01 EI",
    };
    // "ount 1234" is spread over the second and third strings of the TJ piece, so finding it means
    // matching across array elements. "B" occurs in the string with a byte order mark, and the
    // two-byte text is in none of the pieces.
    const char* texts[] = {"", "Secret", "100", "Acc ount", "ount 1234", "x y", "B", "\xC3\xA9", "a b c d"};
    // The fixed seed repeats the same rounds from run to run. The standard fixes the generator's
    // output but not that of the distributions, so another standard library may draw other
    // content; the trace below shows the stream that failed.
    std::mt19937 random(11);
    // Gives an index from 0 to n - 1, as both ends of the distribution are inclusive. n must be at
    // least 1, since 0 - 1 wraps around to the largest size.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::uniform_real_distribution<float> coordinate(-50, 800);
    std::uniform_real_distribution<float> size(0, 120);
    FontWidthMap fonts;
    fonts["C0"].default_width = 700;
    for (int round = 0; round < 300; ++round) {
        std::string content;
        // Between 1 and 30 pieces, joined without regard to nesting, so text outside BT and
        // unmatched Q occur as well.
        for (std::size_t i = 0, n = 1 + pick(30); i < n; ++i)
            content += std::string(pieces[pick(std::size(pieces))]) + " ";
        std::vector<RedactRect> rects;
        // Between 0 and 4 rectangles, so some rounds run without one.
        for (std::size_t i = 0, n = pick(5); i < n; ++i) {
            // Heights are a quarter of the drawn size, at most 30, which keeps them nearer to the
            // height of a text line than the widths. The draws happen from left to right, as
            // braces guarantee; parentheses would leave their order open.
            RedactRect r{coordinate(random), coordinate(random), size(random), size(random) / 4, std::nullopt};
            // On average two rectangles in three get a text, which may be empty and so make a
            // select-all mark. The others keep no text and act as drawn areas.
            if (pick(3) > 0)
                r.text_to_blank = texts[pick(std::size(texts))];
            rects.push_back(r);
        }
        SCOPED_TRACE(content);
        auto list = ops(content);
        BlankingResult result = blank_text_operations(list, rects, fonts);
        // T* is left out of the comparison: an apostrophe's replacement starts with one.
        auto kept = [](const pdf::OperationList& from) {
            pdf::OperationList out;
            for (const auto& o : from)
                if (!is_text_showing(o) && !(o.kind == pdf::OpKind::Operator && o.op == "T*"))
                    out.push_back(o);
            return out;
        };
        // Both lists pass through the same filter, so the T* pieces of the input do not count as
        // missing. Comparing the lists whole also catches a change of order, not just a lost
        // operation.
        pdf::OperationList kept_in = kept(list), kept_out = kept(result.ops);
        EXPECT_EQ(kept_out, kept_in);
    }
}

// One rectangle against one text origin. Whether the selection is anchored is passed in by hand,
// so the hit rule is tested apart from is_anchored.
struct HitCase {
    const char* name;
    RedactRect rect;
    float x, y;
    bool non_ascii;
    bool anchored;
    bool hit;
};

TEST(Blanking, HitTest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases come in pairs on either side of a limit. A select-all mark reaches 30 heights to
    // its left: with height 10 and left edge 400 that is exactly 100, and moving the edge to 400.5
    // loses the origin. A selection from 700 with height 10 reaches 0.3 heights down, to 697, and
    // 1.1 heights up, to 711, so 697.5 and 710.5 hit while 696.9 and 711.5 miss. Non-ASCII text
    // without an anchor gets a full height down, to 690. NaN in the origin or the height must give
    // a miss.
    const HitCase cases[] = {
        {"drawn area: origin inside", area(90, 690, 20, 20), 100, 700, false, false, true},
        {"drawn area: edges are inside", area(100, 700, 20, 20), 100, 700, false, false, true},
        {"drawn area: origin left of it", area(100.5f, 690, 20, 20), 100, 700, false, false, false},
        {"drawn area: NaN origin", area(90, 690, 20, 20), nan, 700, false, false, false},
        {"select-all: 1.4 below still hits", selection(90, 700, 100, 10, ""), 100, 698.6f, false, false, true},
        {"select-all: 1.6 below misses", selection(90, 700, 100, 10, ""), 100, 698.4f, false, false, false},
        {"select-all: 30 heights to the left", selection(400, 700, 100, 10, ""), 100, 705, false, false, true},
        {"select-all: further left misses", selection(400.5f, 700, 100, 10, ""), 100, 705, false, false, false},
        {"selection: half a height past its right", selection(0, 700, 95, 10, "a"), 100, 705, false, false, true},
        {"selection: 0.3 heights below", selection(90, 700, 20, 10, "a"), 100, 697.5f, false, false, true},
        {"selection: further below misses", selection(90, 700, 20, 10, "a"), 100, 696.9f, false, false, false},
        {"selection: 1.1 heights above the corner", selection(90, 700, 20, 10, "a"), 100, 710.5f, false, false, true},
        {"selection: further above misses", selection(90, 700, 20, 10, "a"), 100, 711.5f, false, false, false},
        {"selection: non-ASCII and unanchored gets a full height below",
         selection(90, 700, 20, 10, "a"), 100, 690.5f, true, false, true},
        {"selection: non-ASCII but anchored keeps the narrow band",
         selection(90, 700, 20, 10, "a"), 100, 690.5f, true, true, false},
        {"selection: NaN height", selection(90, 700, 20, nan, "a"), 100, 700, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationFacts facts{c.x, c.y, 0.01f, c.non_ascii, std::nullopt};
        EXPECT_EQ(rect_hits(c.rect, facts, c.anchored), c.hit);
    }
}

TEST(Blanking, AnchoredSelections)
{
    // One origin at (100, 700). A selection is anchored when such an origin fits it closely; drawn
    // areas and select-all marks are not anchored even where the origin lies inside them.
    std::vector<TextOrigin> origins{{0, 100, 700}};
    EXPECT_TRUE(is_anchored(selection(90, 700, 20, 10, "a"), origins));
    EXPECT_FALSE(is_anchored(selection(90, 700, 20, 10, ""), origins));
    EXPECT_FALSE(is_anchored(area(90, 700, 20, 10), origins));
    // The band below a selection is 0.3 heights, here 3 points, so it ends at 700.1 and just
    // misses the origin at 700.
    EXPECT_FALSE(is_anchored(selection(90, 703.1f, 20, 10, "a"), origins));
    EXPECT_FALSE(is_anchored(selection(90, 700, 20, 10, "a"), {}));
}

struct GovernCase {
    const char* name;
    std::vector<RedactRect> hits;
    // An index into hits, so on a tie the position in the list decides.
    std::size_t chosen;
};

TEST(Blanking, GoverningRectangle)
{
    // The origin is (100, 700), and nearness is the horizontal distance to the left edge. The
    // strict rectangles span 695 to 715 and take in the origin's height; the loose ones start at
    // 701, just above it. Being strict comes first: a strict hit 50 points away wins over a loose
    // one 1 point away. Edges at 90 and 110 are both 10 away, so the earlier one is taken.
    const GovernCase cases[] = {
        {"both strict: the nearer left edge", {area(90, 695, 50, 20), area(95, 695, 50, 20)}, 1},
        {"both strict at equal distance: the earlier", {area(90, 695, 50, 20), area(110, 695, 50, 20)}, 0},
        {"a strict hit beats a nearer loose one", {area(99, 701, 50, 20), area(50, 695, 100, 20)}, 1},
        {"neither strict: the nearer", {area(99, 701, 50, 20), area(98, 701, 50, 20)}, 0},
        {"a single hit", {area(0, 0, 1, 1)}, 0},
    };
    OperationFacts facts{100, 700, 0.01f, false, std::nullopt};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(governing_hit(c.hits, facts), c.chosen);
    }
}

struct ExtentCase {
    const char* name;
    RedactRect rect;
    float x, y;
    bool non_ascii;
    // The x of the next text origin on the line, or empty when it is not known. It matters when
    // the origin lies close to the rectangle's right end.
    std::optional<float> next;
    HitExtent extent;
};

TEST(Blanking, WholeOrPartial)
{
    // The rectangles are 10 high. ASCII text may start 0.4 heights left of a selection, so an edge
    // at 104 still accepts 100, while non-ASCII text may start a full height left, from 110. At
    // the right end the midpoint to the next origin decides: between 100 and 104 it is 102, so a
    // rectangle ending at 103 covers the text wholly and one ending at 101.5 partly. Without a
    // next origin the hit stays partial.
    const ExtentCase cases[] = {
        {"origin well inside", area(90, 695, 50, 10), 100, 700, false, std::nullopt, HitExtent::Whole},
        {"origin left of the rectangle", selection(110, 695, 50, 10, "a"), 100, 700, false, std::nullopt,
         HitExtent::Partial},
        {"within 0.4 heights left of the rectangle", selection(104, 695, 50, 10, "a"), 100, 700, false,
         std::nullopt, HitExtent::Whole},
        {"non-ASCII text reaches a full height left", selection(110, 695, 50, 10, "a"), 100, 700, true,
         std::nullopt, HitExtent::Whole},
        {"selection below the origin", selection(90, 701, 50, 10, "a"), 100, 700, false, std::nullopt,
         HitExtent::Partial},
        {"select-all tolerates 1.5 below", selection(90, 701, 50, 10, ""), 100, 700, false, std::nullopt,
         HitExtent::Whole},
        {"at the right end, next origin close and the rectangle past the midpoint",
         area(60, 695, 43, 10), 100, 700, false, 104.0f, HitExtent::Whole},
        {"at the right end, rectangle short of the midpoint", area(60, 695, 41.5f, 10), 100, 700, false, 104.0f,
         HitExtent::Partial},
        {"at the right end, next origin too far", area(60, 695, 43, 10), 100, 700, false, 107.0f,
         HitExtent::Partial},
        {"at the right end, next origin unknown", area(60, 695, 43, 10), 100, 700, false, std::nullopt,
         HitExtent::Partial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationFacts facts{c.x, c.y, 0.01f, c.non_ascii, c.next};
        EXPECT_EQ(hit_extent(c.rect, facts), c.extent);
    }
}

struct SpanCase {
    const char* name;
    const char* operation;
    std::string prefix;
    // Positive means forward. TJ subtracts its numbers from the position, so 2000 is written as
    // -2000.
    float displacement;
    std::string suffix;
    const char* expected;
};

TEST(Builders, ReplaceSpan)
{
    // A displacement of 0.5 units is dropped as too small to matter, while 0.6 is written. If
    // neither text nor displacement is left, the replacement is empty; an apostrophe still leaves
    // its T*, because later text depends on that line move.
    const SpanCase cases[] = {
        {"prefix, displacement, suffix", "(abcdef) Tj", "ab", 2000, "ef", "[(ab) -2000 (ef)] TJ"},
        {"a displacement of 0.5 is dropped", "(abc) Tj", "a", 0.5f, "c", "[(a) (c)] TJ"},
        {"nothing left: the operation disappears", "(abc) Tj", "", 0.5f, "", ""},
        {"only a displacement", "(abc) Tj", "", 0.6f, "", "[-0.6] TJ"},
        {"the apostrophe keeps its line move", "(abc) '", "", 3000, "c", "T* [-3000 (c)] TJ"},
        {"the apostrophe with nothing left keeps only T*", "(abc) '", "", 0, "", "T*"},
        {"pieces keep the hexadecimal form", "<616263> Tj", "a", 1000, "", "[<61> -1000] TJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_ops(replace_span(engine_test::op(c.operation), c.prefix, c.displacement, c.suffix),
                             c.expected));
    }
}

struct MergeCase {
    const char* name;
    // Each range is a start, an end that is not included, and the displacement that stands in for
    // the bytes. {1, 3} on "abcdefgh" covers "bc".
    std::vector<BlankRange> ranges;
    std::vector<BlankRange> merged;
};

TEST(Builders, MergeRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Touching ranges share no bytes, so their displacements add up: 2000 + 1000 = 3000.
    // Overlapping ranges would count the shared bytes twice, so the larger displacement is kept
    // instead. Sorting comes first, since a range can then be merged by looking at the one before
    // it.
    const MergeCase cases[] = {
        {"touching ranges add their displacements", {{0, 4, 2000}, {4, 6, 1000}}, {{0, 6, 3000}}},
        {"overlapping ranges keep the larger", {{0, 4, 2000}, {2, 6, 1000}}, {{0, 6, 2000}}},
        {"sorted by start first", {{10, 12, 5}, {0, 2, 7}}, {{0, 2, 7}, {10, 12, 5}}},
        {"a range inside another", {{0, 10, 100}, {2, 4, 300}}, {{0, 10, 300}}},
        {"a NaN kept displacement is replaced on overlap", {{0, 4, nan}, {2, 6, 1000}}, {{0, 6, 1000}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_ranges(c.ranges), c.merged);
    }
}

struct RangeBuildCase {
    const char* name;
    const char* operation;
    // Given already sorted and without overlap, as merge_ranges leaves them.
    std::vector<BlankRange> merged;
    const char* expected;
};

TEST(Builders, BuildFromRangesAndRebuildTjArray)
{
    // In a TJ the offsets run through the strings as if they were joined, and the numbers take up
    // no bytes. For [(abc) -100 (def)] the range 2 to 4 takes "c" and "d"; the displacement goes
    // where the cut begins, ahead of -100, giving [(ab) -2000 -100 (ef)]. The array's own numbers
    // stay even when no string does, and a remainder keeps its hexadecimal form.
    const RangeBuildCase cases[] = {
        {"Tj: two ranges", "(abcdefgh) Tj", {{1, 3, 1000}, {5, 6, 500}}, "[(a) -1000 (de) -500 (gh)] TJ"},
        {"Tj: a range at the end", "(abcd) Tj", {{2, 4, 2000}}, "[(ab) -2000] TJ"},
        {"apostrophe: everything removed keeps T*", "(ab) '", {{0, 2, 0}}, "T*"},
        {"TJ: a range across two strings", "[(abc) -100 (def)] TJ", {{2, 4, 2000}},
         "[(ab) -2000 -100 (ef)] TJ"},
        {"TJ: a range starting in a later string", "[(abc) 50 <646566>] TJ", {{3, 5, 1000}},
         "[(abc) 50 -1000 <66>] TJ"},
        {"TJ: everything removed, small displacement", "[(ab)] TJ", {{0, 2, 0.5f}}, ""},
        {"TJ: numbers stay when all strings go", "[(ab) 20 (c)] TJ", {{0, 3, 3000}}, "[-3000 20] TJ"},
        {"TJ: two ranges in one string", "[(abcdef)] TJ", {{0, 1, 1000}, {3, 4, 1000}},
         "[-1000 (bc) -1000 (ef)] TJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdf::ContentOp o = engine_test::op(c.operation);
        // A TJ is rebuilt from its array's elements, while the other operators go in whole,
        // because the result depends on the operator: an apostrophe has to leave a T*.
        Replacement r = o.op == "TJ" ? rebuild_tj_array(o.operands[0].items(), c.merged) : build_from_ranges(o, c.merged);
        EXPECT_TRUE(same_ops(r, c.expected));
    }
}

}  // namespace

/*
 * Feeds short content streams and selected words to the redaction engine and to its single steps,
 * and compares the operations that come back with written-out ones. Two tests go through
 * blank_text_operations, which chooses how to cut; the others call one step directly with the
 * position and scale it works from, so a wrong result can be traced to a step. Where a step
 * returns an optional, an empty one means that it declines the operation. Numbers in a TJ array
 * are thousandths of the font size and are subtracted, so at size 10 a gap of 60 units is written
 * as -6000.
 */
#include "redact/selection.h"

#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "redact/blanking.h"

using namespace redact;
using engine_test::area;
using engine_test::hex_bytes;
using engine_test::op;
using engine_test::ops;
using engine_test::same_ops;
using engine_test::selection;

namespace {

// Puts the show operator in a text object that starts at x 100 on the baseline 700 with size 10.
// The rectangles are placed against that origin: x 140 is 40 units into the line, and y 698 with
// height 12 takes in the baseline.
std::string line(const std::string& show) { return "BT /F1 10 Tf 1 0 0 1 100 700 Tm " + show + " ET"; }

// One run of the whole engine: content goes in as a stream and expected is the stream that must
// come out. rects can hold several selections, because one cut may depend on its neighbours.
struct EngineCase {
    const char* name;
    std::string content;
    std::vector<RedactRect> rects;
    std::string expected;
};

TEST(Selection, ThroughTheEngine)
{
    // The gap runs to the selection's right edge, which keeps the text after it in place. In the
    // second case the other rectangle starts at y 704, above the baseline, yet its edge 172 + 28 =
    // 200 sets the gap: 200 - 140 = 60, so -6000. In the tail case the gap starts at the origin:
    // 129 - 100 = 29, so -2900. The string with zero bytes states its length, 1 + 8 + 4 + 3 + 1 =
    // 17, because a C string would end at the first zero.
    const EngineCase cases[] = {
        {"the selected words leave, the rest of the line keeps its place",
         line("(Invoice Total: 1,250 EUR) Tj"), {selection(140, 698, 60, 12, "Total: 1,250")},
         line("[(Invoice ) -6000 ( EUR)] TJ")},
        {"a selection continued by a rectangle that does not claim the operation is joined with it",
         line("(Invoice Total: 1,250 EUR) Tj"),
         {selection(140, 698, 30, 12, "Total:"), selection(172, 704, 28, 12, "1,250")},
         line("[(Invoice ) -6000 ( EUR)] TJ")},
        {"words found in order with other bytes between them", line("(Name:JaneDoe,x) Tj"),
         {selection(130, 698, 40, 12, "Jane Doe")}, line("[(Name:) -4000 (,x)] TJ")},
        {"the tail of a selection that began on the line above",
         "BT /F1 10 Tf 1 0 0 1 100 688 Tm (Smith, born 1970) Tj ET", {selection(99, 686, 30, 12, "John Smith")},
         "BT /F1 10 Tf 1 0 0 1 100 688 Tm [-2900 (, born 1970)] TJ ET"},
        {"a TJ array loses the match across its strings, numbers kept",
         line("[(Acc) -20 (ount 12) -20 (34)] TJ"), {selection(120, 698, 60, 12, "ount 1234")},
         line("[(Acc) -20 -20 -6000] TJ")},
        {"a TJ without the text has the glyphs under the rectangle estimated and cut",
         line("[(ABCDEFGH)] TJ"), {selection(115, 698, 10, 12, "xyz")}, line("[(AB) -1500 (FGH)] TJ")},
        {"a selection found in a string that a strategy cannot take is overwritten with zero bytes",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm 0 0 (Account 1234 ok) \" ET", {selection(130, 698, 20, 12, "1234")},
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm 0 0 " + std::string("(Account \0\0\0\0 ok)", 17) + " \" ET"},
        {"a UTF-16 string has the selection overwritten with UTF-16 spaces", line("<FEFF004100420043> Tj"),
         {selection(104, 698, 5, 12, "B")}, line("<FEFF004100200043> Tj")},
        {"a string holding nothing of the selection is emptied when wholly under it",
         line("(Unrelated) Tj"), {selection(95, 698, 60, 12, "John Smith")}, line("() Tj")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlankingResult result = blank_text_operations(ops(c.content), c.rects, {});
        EXPECT_TRUE(same_ops(result.ops, c.expected));
        // Each case holds one show operation, so the count stays 1 even when two rectangles share
        // the cut.
        EXPECT_EQ(result.blanked_ops, 1u);
    }
}

// The positions assume 5 units per byte. The second "100" starts at byte 12, so at 100 + 12 × 5 =
// 160, where its selection is; the first starts at byte 4, at 120. Each cut is 15 units wide and
// leaves -1500. With both words selected, the two cuts have to end up in one array.
TEST(Selection, WordShownTwiceIsTakenWhereTheSelectionIs)
{
    // Taking the first occurrence would remove the wrong word and leave the selected one in the
    // file under its box.
    const EngineCase cases[] = {
        {"a Tj, the second of two equal words", line("(Net 100 Tax 100 Total 200) Tj"),
         {selection(160, 698, 15, 12, "100")}, line("[(Net 100 Tax ) -1500 ( Total 200)] TJ")},
        {"a Tj, the first of two equal words", line("(Net 100 Tax 100 Total 200) Tj"),
         {selection(120, 698, 15, 12, "100")}, line("[(Net ) -1500 ( Tax 100 Total 200)] TJ")},
        {"a Tj, both equal words selected", line("(Net 100 Tax 100) Tj"),
         {selection(120, 698, 15, 12, "100"), selection(160, 698, 15, 12, "100")},
         line("[(Net ) -1500 ( Tax ) -1500] TJ")},
        {"a TJ, the second of two equal words", line("[(Net 100 ) -20 (Tax 100)] TJ"),
         {selection(160, 698, 15, 12, "100")}, line("[(Net 100 ) -20 (Tax ) -1500] TJ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlankingResult result = blank_text_operations(ops(c.content), c.rects, {});
        EXPECT_TRUE(same_ops(result.ops, c.expected));
    }
}

// One call of byte_partial_blank. The input states position and font size outright, since a lone
// show operation carries neither.
struct ByteCase {
    const char* name;
    const char* operation;
    BytePartialInput input;
    std::optional<std::string> expected;  // none: declines
};

// Input for the search by text. next_origin stays unset unless given, so such a case has no
// measured string width to fall back on. Fields not set here, such as line_a and ctm_a, keep their
// defaults.
BytePartialInput text_input(float x, float left, float right, std::string text, std::optional<float> next = {})
{
    BytePartialInput in;
    in.font_size = 10;
    in.origin_x = x;
    in.left = left;
    in.right = right;
    in.next_origin = next;
    in.text = std::move(text);
    return in;
}

// Input without a text, which leaves the byte positions as the only way to choose what to cut. An
// unset right edge means that the cut has no end within the string.
BytePartialInput geometry_input(float x, float left, std::optional<float> right, float next)
{
    BytePartialInput in;
    in.font_size = 10;
    in.origin_x = x;
    in.left = left;
    in.right = right;
    in.next_origin = next;
    return in;
}

// Geometry comes in when there is no text, or when the string ends with the selection's start, as
// "89" does for "89 and more". A tail that opens the string is cut from the origin to the right
// edge: 110 - 100 = 10, so -1000. A string sharing no word with the selection declines, even with
// its origin inside the rectangle. The apostrophe turns into T* and TJ, because TJ alone does not
// move to the next line.
TEST(Selection, BytePartialBlank)
{
    // Both variants repeat the input of the first case, so only the scale can change the result.
    // Size 0 gives no length to divide by, and the 12 bytes of the text count 1000 each: -12000.
    BytePartialInput degenerate = text_input(100, 140, 200, "Total: 1,250");
    degenerate.font_size = 0;
    BytePartialInput scaled = text_input(100, 140, 200, "Total: 1,250");
    // |2 × -0.5| = 1 leaves the gap at -6000. Without the absolute value, the mirrored matrix
    // would turn the gap the other way.
    scaled.line_a = 2;
    scaled.ctm_a = -0.5f;
    // Where geometry decides, the advance per byte is (200 - 100) / 10 = 10. Byte 2 covers 120 to
    // 130 and byte 5 covers 150 to 160, so the rectangle from 125 to 155 touches bytes 2 to 5. The
    // gap is 4 × 10 = 40 units, -4000, the width of the bytes and not of the rectangle. With the
    // next origin at 150 the advance is 5 and the string ends 2 units left of 152, so its last
    // byte goes; 156 is 6 units away and too far.
    const ByteCase cases[] = {
        {"the whole text", "(Invoice Total: 1,250 EUR) Tj", text_input(100, 140, 200, "Total: 1,250"),
         "[(Invoice ) -6000 ( EUR)] TJ"},
        {"the whole text, unit scale from |line a × CTM a|", "(Invoice Total: 1,250 EUR) Tj", scaled,
         "[(Invoice ) -6000 ( EUR)] TJ"},
        {"a zero font size counts a thousandth per byte", "(Invoice Total: 1,250 EUR) Tj", degenerate,
         "[(Invoice ) -12000 ( EUR)] TJ"},
        {"words in order", "(Name:JaneDoe,x) Tj", text_input(100, 130, 170, "Jane Doe"), "[(Name:) -4000 (,x)] TJ"},
        {"words out of order are not taken", "(Doe,Jane) Tj", text_input(100, 130, 170, "Jane Doe"), std::nullopt},
        {"the longest tail of the selection opening the string", "(Smith, born 1970) Tj",
         text_input(100, 60, 110, "John Smith"), "[-1000 (, born 1970)] TJ"},
        {"the tail needs the origin within 2 of the rectangle", "(Smith, born 1970) Tj",
         text_input(100, 60, 97.9f, "John Smith"), std::nullopt},
        {"a string holding none of the words declines, origin inside or not", "(Nothing here) Tj",
         text_input(100, 90, 200, "John Smith", 200.0f), std::nullopt},
        {"a string ending with the selection's start is relevant: geometry decides", "(0123456789) Tj",
         text_input(100, 125, 155, "89 and more", 200.0f), "[(01) -4000 (6789)] TJ"},
        {"geometry: bytes 2 to 5 under the rectangle", "(0123456789) Tj", geometry_input(100, 125, 155.0f, 200),
         "[(01) -4000 (6789)] TJ"},
        {"geometry: no right edge removes everything from the first byte inside", "(0123456789) Tj",
         geometry_input(100, 125, std::nullopt, 200), "[(01) -8000] TJ"},
        {"geometry: the last byte when all end within 5 left of the rectangle", "(0123456789) Tj",
         geometry_input(100, 152, 170.0f, 150), "[(012345678) -500] TJ"},
        {"geometry: further left declines", "(0123456789) Tj", geometry_input(100, 156, 170.0f, 150), std::nullopt},
        {"geometry: next origin unknown declines", "(0123456789) Tj", geometry_input(100, 125, 155.0f, 0),
         std::nullopt},
        {"geometry keeps the apostrophe's line move", "(0123456789) '", geometry_input(100, 125, 155.0f, 200),
         "T* [(01) -4000 (6789)] TJ"},
        {"two-byte strings decline", "<00410042> Tj", text_input(100, 90, 200, "AB"), std::nullopt},
        {"UTF-16 strings decline", "<FEFF00410042> Tj", text_input(100, 90, 200, "AB"), std::nullopt},
        {"empty strings decline", "() Tj", geometry_input(100, 90, 200.0f, 200), std::nullopt},
        {"TJ declines", "[(abc)] TJ", geometry_input(100, 90, 200.0f, 200), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BytePartialInput in = c.input;
        // The table writes an unknown next origin as 0, since geometry_input takes a plain float.
        // Without the reset it would pass as an origin at x 0.
        if (in.next_origin == 0.0f)
            in.next_origin.reset();
        auto r = byte_partial_blank(op(c.operation), in);
        // Ends the test on a mismatch. Past this line both optionals are set or both are empty, so
        // testing r alone is enough for the two dereferences below.
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r)
            EXPECT_TRUE(same_ops(*r, *c.expected));
    }
}

// The chain grows to the right from the given index. "1,250" starts 5 units past the edge at 150,
// within 2 × 10, and its shift of 1 in y still counts as the same line. "EUR" comes before it in
// the vector but must not keep it out. The texts are joined with one space, and the edge moves to
// 155 + 40 = 195.
TEST(Selection, JoiningChainedSelections)
{
    std::vector<RedactRect> rects{
        selection(100, 700, 50, 10, "Total:"),
        selection(300, 700, 20, 10, "EUR"),       // too far right: stops the chain
        selection(155, 701, 40, 10, "1,250"),     // within two heights of the right edge
        selection(160, 690, 20, 10, "other"),     // another line
        area(150, 700, 5, 10),                    // drawn areas never join
        selection(50, 700, 20, 10, "before"),     // left of the governing selection
    };
    JoinedSelection joined = join_chained_selections(rects, 0);
    EXPECT_EQ(joined.text, "Total: 1,250");
    EXPECT_FLOAT_EQ(joined.right, 195);

    // Started from "EUR", the chain takes nothing: the other rectangles lie to its left, so the
    // edge is its own, 300 + 20.
    JoinedSelection alone = join_chained_selections(rects, 1);
    EXPECT_EQ(alone.text, "EUR");
    EXPECT_FLOAT_EQ(alone.right, 320);
}

// A range is the first byte, the byte after the last one, and the gap. "Jane" fills bytes 6 to 9
// and is 20 wide, so the gap is 20 / 0.01 = 2000, positive here though a TJ array shows it
// negative.
TEST(Selection, RangesForSeveralSelections)
{
    // The three hits that are not in the string give no range and do not stop "42" from being
    // found after them. The length 2 keeps the zero byte in its text.
    std::vector<RedactRect> hits{
        selection(130, 698, 20, 12, "Jane"), selection(0, 0, 10, 1, "missing"),
        selection(0, 0, 10, 1, std::string("a\0", 2)), selection(0, 0, 10, 1, "far too long for the string"),
        selection(180, 698, 10, 12, "42"),
    };
    auto ranges = selection_ranges(hits, "Name: Jane, Age: 42", 0.01f);
    EXPECT_EQ(ranges, (std::vector<BlankRange>{{6, 10, 2000}, {17, 19, 1000}}));
    // Without a usable unit scale a thousandth per byte.
    EXPECT_EQ(selection_ranges(hits, "Name: Jane, Age: 42", 0),
              (std::vector<BlankRange>{{6, 10, 4000}, {17, 19, 2000}}));
}

// The rectangles of these cases carry an empty text, so a match can come only from the text field.
struct TjCase {
    const char* name;
    const char* operation;
    std::string text;
    RedactRect rect;
    std::optional<std::string> expected;
};

// The strings are searched as if joined, so "ount 1234" is found although a number splits it. The
// gap goes where the match ends: for "bc" that is before the "d", 10 / 0.01 = 1000. Spaces around
// the text are not part of the match, so the one after "Invoice" stays. A single UTF-16 or
// non-printable string makes the whole array decline, even when the text stands before it.
TEST(Selection, TjTextBlank)
{
    const TjCase cases[] = {
        {"match across strings: covered strings dropped, numbers kept, displacement at the end",
         "[(Acc) -20 (ount 12) -20 (34)] TJ", "ount 1234", selection(120, 698, 60, 12, ""),
         "[(Acc) -20 -20 -6000] TJ"},
        {"match inside one string", "[(Invoice Total: 1,250 EUR)] TJ", " Total: 1,250 ",
         selection(140, 698, 60, 12, ""), "[(Invoice ) -6000 ( EUR)] TJ"},
        {"match ending before the last string", "[(ab) (cd) 5 (ef)] TJ", "bc", selection(100, 698, 10, 12, ""),
         "[(a) -1000 (d) 5 (ef)] TJ"},
        {"not found", "[(abc)] TJ", "x", selection(100, 698, 10, 12, ""), std::nullopt},
        {"white space only", "[(abc)] TJ", "  ", selection(100, 698, 10, 12, ""), std::nullopt},
        {"a UTF-16 string element", "[(abc) <FEFF0041>] TJ", "abc", selection(100, 698, 10, 12, ""), std::nullopt},
        {"a non-printable byte", "[(ab\\001c)] TJ", "ab", selection(100, 698, 10, 12, ""), std::nullopt},
        {"no strings", "[5 6] TJ", "ab", selection(100, 698, 10, 12, ""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The right edge is passed on its own, since a joined selection can end further right than
        // its first rectangle. 0.01 is the length of one TJ unit at size 10.
        auto r = tj_text_blank(op(c.operation), c.text, c.rect, c.rect.x + c.rect.width, 0.01f);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r)
            EXPECT_TRUE(same_ops(*r, *c.expected));
    }
}

struct EstimateCase {
    const char* name;
    const char* operation;
    std::string text;
    float left, right;
    std::optional<float> next;
    std::optional<std::string> expected;
};

// Glyphs are chosen by estimated position. The results fit a width of 5, half the size: 115 is
// (115 - 100) / 5 = 3 glyphs in, one less is kept, and C, D and E go, 3 × 5 = 15, so -1500. A next
// origin of 180 gives 80 / 8 = 10 per glyph, so -3000 for the same letters. One of 1000 would give
// 112.5, and the estimate is used instead.
TEST(Selection, TjEstimateBlank)
{
    // The -1000 inside an array moves 10 units, so C starts at 120 and E at 130; D and E are cut.
    // In a two-byte string a pair counts as one glyph, and a cut through a pair would change how
    // the rest is read.
    const EstimateCase cases[] = {
        {"glyphs under the rectangle, keeping one glyph less before it", "[(ABCDEFGH)] TJ", "xyz", 115, 125,
         std::nullopt, "[(AB) -1500 (FGH)] TJ"},
        {"a known next origin refines the glyph width", "[(ABCDEFGH)] TJ", "xyz", 130, 150, 180.0f,
         "[(AB) -3000 (FGH)] TJ"},
        {"an implausible next origin is ignored", "[(ABCDEFGH)] TJ", "xyz", 115, 125, 1000.0f,
         "[(AB) -1500 (FGH)] TJ"},
        {"numbers move the position", "[(AB) -1000 (CDEF)] TJ", "xyz", 130, 135, std::nullopt,
         "[(AB) -1000 (C) -1000 (F)] TJ"},
        {"two-byte strings cut whole pairs", "[<0041004200430044>] TJ", "xyz", 110, 120, std::nullopt,
         "[<0041> -1500] TJ"},
        {"text held whole by one string is left to the text searches", "[(ABCDEFGH)] TJ", "CDE", 115, 125,
         std::nullopt, std::nullopt},
        {"the whole array ends left of the rectangle", "[(ABCDEFGH)] TJ", "xyz", 200, 210, std::nullopt,
         std::nullopt},
        {"a rectangle left of the strings changes nothing", "[(AB)] TJ", "xyz", 50, 60, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TjEstimateInput in{100, 0.01f, 10, c.next};
        auto r = tj_estimate_blank(op(c.operation), c.text, selection(c.left, 698, c.right - c.left, 12, c.text),
                                   c.right, in);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r)
            EXPECT_TRUE(same_ops(*r, *c.expected));
    }
}

// found says whether the whole text was there, not whether bytes changed: a selection's start at
// the end of the string is overwritten and still gives false.
struct InPlaceCase {
    const char* name;
    std::string bytes;
    std::string text;
    HitExtent extent;
    std::string expected;
    bool found;
};

// The length never changes. A start at the end counts from two single bytes on, "1,2" but not "1",
// while one UTF-16 unit is enough. The selection's text is UTF-8, so its five bytes for "Café"
// match four in the string, and four zeros replace them. In the last case the odd byte after the
// matched unit stays as it was.
TEST(Selection, OverwritingAStringInPlace)
{
    const InPlaceCase cases[] = {
        {"single-byte: zero bytes, same length", "Account 1234 ok", "1234", HitExtent::Whole,
         std::string("Account \0\0\0\0 ok", 15), true},
        {"UTF-16: code units become spaces", hex_bytes("FEFF004100420043"), "B", HitExtent::Partial,
         hex_bytes("FEFF004100200043"), true},
        {"the single-byte form finds WinAnsi text", "Caf\xE9 Noir", "Caf\xC3\xA9", HitExtent::Partial,
         std::string("\0\0\0\0 Noir", 9), true},
        {"partial: the selection's start at the end of the string", "Total: 1,2", "1,250", HitExtent::Partial,
         std::string("Total: \0\0\0", 10), false},
        {"partial: one byte of the start is not enough", "abc 1", "1,250", HitExtent::Partial, "abc 1", false},
        {"partial, UTF-16: the start at the end", hex_bytes("FEFF00410042"), "BC", HitExtent::Partial,
         hex_bytes("FEFF00410020"), false},
        {"whole and not found: nothing here, the caller empties", "abc", "xyz", HitExtent::Whole, "abc", false},
        {"the overwrite stops at the string's end", hex_bytes("FEFF004100"), "A", HitExtent::Whole,
         hex_bytes("FEFF002000"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdf::Object s = pdf::Object::literal(c.bytes);
        EXPECT_EQ(overwrite_string_in_place(s, c.text, c.extent), c.found);
        EXPECT_EQ(s.bytes(), c.expected);
    }
}

struct ArrayInPlaceCase {
    const char* name;
    const char* array;
    std::string text;
    HitExtent extent;
    const char* expected;
    bool found;
};

// A single-byte match is cut out and its width becomes a number, 60 / 0.01 = 6000. UTF-16 text and
// a start at the end are overwritten with spaces instead, where a lone single-byte string would
// get zero bytes. The second UTF-16 string has no byte order mark of its own and is still read
// like the first.
TEST(Selection, OverwritingAnArrayInPlace)
{
    const ArrayInPlaceCase cases[] = {
        {"single-byte: rebuilt around the match", "[(Acc) -20 (ount 12) -20 (34)] TJ", "ount 1234",
         HitExtent::Whole, "[(Acc) -20 -20 -6000] TJ", true},
        {"UTF-16: code units across two strings", "[<FEFF00410042> <0043>] TJ", "BC", HitExtent::Partial,
         "[<FEFF00410020> <0020>] TJ", true},
        {"partial: the selection's start at the end becomes spaces", "[(Total: ) -5 (1,2)] TJ", "1,250",
         HitExtent::Partial, "[(Total: ) -5 (   )] TJ", false},
        {"partial: one byte is not enough", "[(Total: ) (1)] TJ", "1,250", HitExtent::Partial,
         "[(Total: ) (1)] TJ", false},
        {"whole and not found changes nothing here", "[(abc)] TJ", "xyz", HitExtent::Whole, "[(abc)] TJ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdf::ContentOp o = op(c.array);
        // The array is changed inside o, so the comparison below has to come after this call. 180
        // is the rectangle's right edge, 120 + 60.
        EXPECT_EQ(overwrite_array_in_place(o.operands[0], c.text, c.extent, selection(120, 698, 60, 12, ""), 180,
                                           0.01f),
                  c.found);
        EXPECT_TRUE(same_ops({o}, c.expected));
    }
}

}  // namespace

/*
 * Runs short content streams through the text state functions and compares positions, scales,
 * widths and string kinds with values worked out by hand. Two walks are covered: scan_text_origins
 * makes the preliminary pass over a whole list, while step_text_state and advance_text_position
 * follow the main walk one operation at a time. In the main walk a showing operation is first
 * stepped, then read, and only then advanced. Width tables come from font dictionaries and reach
 * the walk through a map keyed by font name.
 */
#include "redact/text_state.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "engine_helpers.h"

using namespace redact;
using engine_test::ops;

namespace {

// The main-walk state right after the operation at `index` (its implicit T* included, its
// advance not yet added), as the blanking engine sees it while handling that operation.
TextWalkState state_at(const pdf::OperationList& list, std::size_t index, const FontWidthMap& fonts = {})
{
    TextWalkState state;
    for (std::size_t i = 0; i <= index && i < list.size(); ++i) {
        // Every operation is stepped, but the advance is added only for showing operations before
        // the index. Adding it for the last one as well would move the state past the origin the
        // tests want to read.
        step_text_state(state, list[i], WalkMode::Main, &fonts);
        if (i < index && is_text_showing(list[i]))
            advance_text_position(state, list[i]);
    }
    return state;
}

TEST(TextState, EmptyListHasNoOrigins)
{
    OriginScan scan = scan_text_origins({});
    EXPECT_TRUE(scan.origins.empty());
    EXPECT_TRUE(scan.next_origin.empty());
}

struct OriginCase {
    const char* name;
    const char* content;
    // Counts all operations from 0, not just the showing ones: in "BT 10 20 Td (a) Tj ET" the Tj
    // has index 2.
    std::size_t index;  // the text-showing operation looked at
    float x, y;         // its origin
    float scale;        // its unit scale
};

TEST(TextState, OriginsAndUnitScale)
{
    // With no Tf the size is 12, so the plain unit scale is 12 / 1000 = 0.012. Matrix scales
    // multiply it: size 10 with a Tm of 2 and a cm of 0.5 gives 0.01 × 2 × 0.5 = 0.01. For the
    // leading, TD moves from 100 to 86 and stores 14, so T* goes on to 72. With d = 2 a leading of
    // 10 moves by 20, from 100 to 80. The rotated matrix has d = 0, yet the expected scale stays
    // just above zero, at 0.012 × 0.000001.
    const OriginCase cases[] = {
        {"cm then Td", "1 0 0 1 100 200 cm BT 10 20 Td (Hi) Tj ET", 3, 110, 220, 0.012f},
        {"Tm scales by 2", "BT /F1 10 Tf 2 0 0 2 0 0 Tm (a) Tj ET", 3, 0, 0, 0.02f},
        {"cm halves the Tm scale", "0.5 0 0 0.5 0 0 cm BT /F1 10 Tf 2 0 0 2 0 0 Tm (a) Tj ET", 4, 0, 0, 0.01f},
        {"cm with too few operands changes nothing", "5 5 cm BT 10 20 Td (a) Tj ET", 3, 10, 20, 0.012f},
        {"cm with a non-number operand changes nothing", "1 0 0 1 (a) 0 cm BT 10 20 Td (a) Tj ET", 3, 10, 20, 0.012f},
        {"a Q at the start is ignored", "Q 1 0 0 1 5 5 cm BT (a) Tj ET", 3, 5, 5, 0.012f},
        {"Q restores the CTM only", "q 1 0 0 1 50 50 cm BT 0 0 Td Q (a) Tj ET", 5, 0, 0, 0.012f},
        {"q and Q do not save the line matrix", "BT q 7 8 Td Q (a) Tj ET", 4, 7, 8, 0.012f},
        {"Td with a missing operand counts it as 0", "BT 10 Td (a) Tj ET", 2, 10, 0, 0.012f},
        {"TD sets the leading for T*", "BT 0 100 Td 0 -14 TD T* (a) Tj ET", 4, 0, 72, 0.012f},
        {"leading survives BT", "10 TL BT 0 0 Td T* (a) Tj ET", 4, 0, -10, 0.012f},
        {"T* follows the line matrix's d", "10 TL BT 1 0 0 2 0 100 Tm T* (a) Tj ET", 4, 0, 80, 0.012f},
        {"TL with no operand resets the leading", "10 TL TL BT T* (a) Tj ET", 4, 0, 0, 0.012f},
        {"TL with a name keeps the leading", "10 TL /x TL BT T* (a) Tj ET", 4, 0, -10, 0.012f},
        {"apostrophe moves to the next line first", "12 TL BT 0 100 Td (a) ' ET", 3, 0, 88, 0.012f},
        {"quotation mark moves to the next line first", "12 TL BT 0 100 Td 2 1 (x) \" ET", 3, 0, 88, 0.012f},
        {"the text position moves by the estimate", "BT 10 0 Td (Hi) Tj (x) Tj ET", 3, 22, 0, 0.012f},
        {"rotation does not enter the unit scale", "BT 0 1 -1 0 0 0 Tm (a) Tj ET", 2, 0, 0, 0.000000012f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ops(c.content);
        // A wrong index in the table must stop here, because state_at would quietly stop at the
        // end of the list and the reads below would go out of bounds.
        ASSERT_LT(c.index, list.size());
        ASSERT_TRUE(is_text_showing(list[c.index]));
        TextWalkState state = state_at(list, c.index);
        Point origin = text_origin(state);
        EXPECT_FLOAT_EQ(origin.x, c.x);
        EXPECT_FLOAT_EQ(origin.y, c.y);
        EXPECT_FLOAT_EQ(unit_scale(state), c.scale);
    }
}

TEST(TextState, PositionAfterTjIsAdvancedByTheEstimate)
{
    auto list = ops("1 0 0 1 100 200 cm BT 10 20 Td (Hi) Tj ET");
    // The state returned for index 3 is still at the start of (Hi), so the advance has to be added
    // by hand.
    TextWalkState state = state_at(list, 3);
    advance_text_position(state, list[3]);
    EXPECT_FLOAT_EQ(state.x, 22);  // 10 + 0.5 × 12 × 2
    EXPECT_FLOAT_EQ(state.y, 20);
}

TEST(TextState, TfInTheMainWalkNeedsAFontName)
{
    // The preliminary pass takes the size whatever the first operand is; the main walk ignores
    // a Tf whose first operand is not a name.
    auto list = ops("BT (F) 20 Tf (ab) Tj (c) Tj ET");
    OriginScan scan = scan_text_origins(list);
    ASSERT_EQ(scan.origins.size(), 2u);
    // The second origin shows which size was used for (ab): two bytes at half of 20 advance by 20,
    // while at the size of 12 kept by the main walk they advance by 12.
    EXPECT_FLOAT_EQ(scan.origins[1].x, 20);
    TextWalkState main = state_at(list, 3);
    EXPECT_FLOAT_EQ(main.font_size, 12);
    EXPECT_FLOAT_EQ(text_origin(main).x, 12);
}

TEST(TextState, TfSelectsTheWidthTable)
{
    FontWidthMap fonts;
    // Map keys carry no leading slash. F1 is left out on purpose: selecting it must clear the
    // table chosen for F2 and still take the new size.
    fonts["F2"].default_width = 500;
    auto list = ops("BT /F2 9 Tf (a) Tj /F1 8 Tf (b) Tj ET");
    TextWalkState with_table = state_at(list, 2, fonts);
    ASSERT_NE(with_table.width_table, nullptr);
    EXPECT_FLOAT_EQ(with_table.width_table->default_width, 500);
    EXPECT_FLOAT_EQ(with_table.font_size, 9);
    TextWalkState without = state_at(list, 4, fonts);
    EXPECT_EQ(without.width_table, nullptr);
    EXPECT_FLOAT_EQ(without.font_size, 8);
}

struct AdvanceCase {
    const char* name;
    const char* content;
    float font_size;
    float advance;
};

TEST(TextState, EstimateAdvance)
{
    // Each byte counts half the font size, and a number in a TJ array subtracts its thousandth of
    // the size. For the first case that is 3 bytes × 5 = 15, and −500 adds 5, giving 20. The
    // quotation mark operator gives 0 because its first operand is a number, not the string.
    const AdvanceCase cases[] = {
        {"TJ strings and numbers", "[(AB) -500 (C)] TJ", 10, 20},
        {"Tj half the size per byte", "(Hello) Tj", 12, 30},
        {"two-byte string counts bytes too", "<00410042> Tj", 10, 20},
        {"quotation mark has a number first", "2 1 (x) \"", 10, 0},
        {"apostrophe", "(abc) '", 10, 15},
        {"empty TJ array", "[] TJ", 10, 0},
        {"TJ with a non-array operand", "(abc) TJ", 10, 0},
        {"TJ ignores other elements", "[(a) /n null] TJ", 10, 5},
        {"Tj with a non-string operand", "5 Tj", 10, 0},
        {"other operators", "1 0 0 1 0 0 cm", 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(estimate_advance(engine_test::op(c.content), c.font_size), c.advance);
    }
}

TEST(TextState, NextOriginOnTheSameLine)
{
    // Origins at 100 and 160 on one line, 300 on a line 0.5 lower, 100.05 beside the first.
    auto list = ops("BT 100 500 Td (a) Tj ET BT 160 500 Td (b) Tj ET BT 300 499.5 Td (c) Tj ET "
                    "BT 100.05 500 Td (d) Tj ET BT 120 501 Td (e) Tj ET");
    OriginScan scan = scan_text_origins(list);
    ASSERT_EQ(scan.origins.size(), 5u);
    // next_of takes the index of an operation in the list, not the position of a record among the
    // origins, so the lambda translates.
    auto next = [&](std::size_t record) { return scan.next_of(scan.origins[record].index); };
    EXPECT_EQ(next(0), 160.0f);        // 100.05 is not more than 0.1 to the right; 120 is 1 higher
    EXPECT_EQ(next(1), 300.0f);        // |ΔY| = 0.5 < 1
    EXPECT_EQ(next(2), std::nullopt);  // nothing to its right
    EXPECT_EQ(next(3), 160.0f);
    EXPECT_EQ(next(4), std::nullopt);  // |ΔY| = 1 is another line
}

TEST(TextState, NextOriginsMatchTheFullComparison)
{
    // Many lines close together, some origins on the same spot: every record's next origin is
    // the smallest X among all others with |ΔY| < 1 and X′ > X + 0.1.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xs(0, 600);
    std::uniform_int_distribution<int> lines(0, 40);
    std::uniform_real_distribution<float> jitter(-0.7f, 0.7f);
    std::string content;
    for (int i = 0; i < 400; ++i) {
        // Lines are 1.5 apart and each origin shifts by up to 0.7. Origins of one line can
        // therefore be 1.4 apart and not match, while those of neighbouring lines can come within
        // 0.1 and match.
        float y = static_cast<float>(lines(random)) * 1.5f + jitter(random);
        content += "BT " + pdf::format_real(xs(random)) + " " + pdf::format_real(y) + " Td (ab) Tj ET ";
    }
    // Floats of this size are 2 apart, so 30000001 rounds to 30000000 and both origins share one
    // Y. Adding or subtracting 1 there does not change the value, which would upset a search that
    // relies on such bounds.
    content += "BT 1 0 0 1 10 30000000 Tm (a) Tj ET BT 1 0 0 1 20 30000001 Tm (b) Tj ET";
    OriginScan scan = scan_text_origins(ops(content));
    ASSERT_EQ(scan.origins.size(), 402u);
    for (const auto& record : scan.origins) {
        // This is the plain comparison of every pair, slow but direct, and it stays empty when
        // nothing qualifies.
        std::optional<float> best;
        for (const auto& other : scan.origins)
            if (std::fabs(other.y - record.y) < 1.0f && other.x > record.x + 0.1f && (!best || other.x < *best))
                best = other.x;
        EXPECT_EQ(scan.next_of(record.index), best) << record;
    }
}

TEST(TextState, NaNOriginsHaveNoNextOrigin)
{
    auto list = ops("BT 100 500 Td (a) Tj ET 1 0 0 1 0 0 cm BT 160 500 Td (b) Tj ET");
    // Operand 4 of the cm is its horizontal shift, so the second origin gets a NaN X. The value is
    // set after parsing because PDF number syntax cannot express it. Comparisons with NaN are
    // false, so the first origin, which would otherwise find 160, finds nothing.
    list[4].operands[4] = pdf::Object::real(std::nanf(""));
    OriginScan scan = scan_text_origins(list);
    ASSERT_EQ(scan.origins.size(), 2u);
    EXPECT_EQ(scan.next_of(scan.origins[0].index), std::nullopt);
    EXPECT_EQ(scan.next_of(scan.origins[1].index), std::nullopt);
}

struct StringKindCase {
    std::string bytes;
    bool utf16, two_byte, non_ascii;
};

TEST(TextState, StringKinds)
{
    using engine_test::hex_bytes;
    // The byte order mark needs both bytes, so FE alone is not marked, and a marked string does
    // not count as two-byte. Even length is not enough either, as 41E9 shows. The non-ASCII test
    // also reports control bytes such as 00 and 7F.
    const StringKindCase cases[] = {
        {"Hello", false, false, false},
        {hex_bytes("FEFF0041"), true, false, true},
        {hex_bytes("FEFF"), true, false, true},
        {hex_bytes("FE"), false, false, true},
        {hex_bytes("00410042"), false, true, true},
        {hex_bytes("41E9"), false, false, true},
        {hex_bytes("417F"), false, false, true},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(is_utf16_marked(c.bytes), c.utf16);
        EXPECT_EQ(is_two_byte(c.bytes), c.two_byte);
        EXPECT_EQ(is_non_ascii(c.bytes), c.non_ascii);
    }
    // The second argument counts codes, not bytes: code 1 is made of bytes 2 and 3, high byte
    // first.
    EXPECT_EQ(two_byte_code(hex_bytes("0102030405"), 1), 0x0304u);
    EXPECT_EQ(two_byte_code(hex_bytes("0102030405"), 2), 0u);  // the odd byte is no code
}

struct WidthCase {
    const char* name;
    const char* font;  // descendant font dictionary
    std::vector<std::pair<std::uint32_t, float>> widths;
    // Codes that must have no entry of their own and so fall back to the default width.
    std::vector<std::uint32_t> absent;
    float default_width;
};

TEST(TextState, CidWidthTables)
{
    // /W mixes two forms: a first code with a list of widths, and a first code, a last code and
    // one width for all between. So 1 [500 600] sets codes 1 and 2, and 10 12 700 sets 10, 11 and
    // 12. Without a usable /DW the default is 1000.
    const WidthCase cases[] = {
        {"list and range", "<< /W [1 [500 600] 10 12 700] >>", {{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}},
         {0, 3, 9, 13}, 1000},
        {"a name is skipped, the width after it becomes a first code", "<< /W [5 /x 600] >>", {}, {5, 600}, 1000},
        {"last below first gives nothing", "<< /W [3 2 400] >>", {}, {2, 3}, 1000},
        {"DW", "<< /DW 750 /W [1 [500]] >>", {{1, 500}}, {2}, 750},
        {"a non-number in a list uses up its code", "<< /W [1 [500 /x 700]] >>", {{1, 500}, {3, 700}}, {2}, 1000},
        {"negative first code becomes 0", "<< /W [-4 [250]] >>", {{0, 250}}, {1}, 1000},
        {"fractional codes are truncated", "<< /W [2.9 [250]] >>", {{2, 250}}, {3}, 1000},
        {"later entries overwrite earlier ones", "<< /W [1 [500] 1 1 900] >>", {{1, 900}}, {}, 1000},
        {"W not an array", "<< /W 5 /DW 300 >>", {}, {1}, 300},
        {"DW not a number", "<< /DW /x >>", {}, {1}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CidWidthTable table = build_cid_widths(QPDFObjectHandle::parse(c.font));
        EXPECT_FLOAT_EQ(table.default_width, c.default_width);
        // The number of entries is compared too, since looking up chosen codes would not reveal an
        // extra entry elsewhere.
        EXPECT_EQ(table.widths.size(), c.widths.size());
        for (auto [code, width] : c.widths)
            EXPECT_FLOAT_EQ(glyph_width(table, code), width) << code;
        for (auto code : c.absent)
            EXPECT_FLOAT_EQ(glyph_width(table, code), c.default_width) << code;
    }
    EXPECT_FLOAT_EQ(build_cid_widths(QPDFObjectHandle::newNull()).default_width, 1000);
}

TEST(TextState, HugeWidthRangesStopAtTheLastTwoByteCode)
{
    // Codes read from strings are 16-bit: a range reaching billions is bounded, not filled.
    CidWidthTable table = build_cid_widths(QPDFObjectHandle::parse("<< /W [0 4000000000 500 70000 [1 2]] >>"));
    EXPECT_EQ(table.widths.size(), 65536u);
    EXPECT_FLOAT_EQ(glyph_width(table, 65535), 500);
    EXPECT_FLOAT_EQ(glyph_width(table, 70000), 1000);
}

TEST(TextState, PageFontWidths)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    // The descendant is an indirect object, as /C1 needs: the same kind of font with its
    // descendant written inline yields no table.
    auto descendant = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /DW 600 >>"));
    auto type0 = [&](QPDFObjectHandle descendants) {
        auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /X >>");
        font.replaceKey("/DescendantFonts", descendants);
        return font;
    };
    auto array_of = [&](QPDFObjectHandle item) {
        auto a = QPDFObjectHandle::newArray();
        a.appendItem(item);
        return a;
    };
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/C1", qpdf.makeIndirectObject(type0(array_of(descendant))));
    fonts.replaceKey("/Direct", type0(array_of(descendant)));  // direct dictionary: no table
    // Here the descendant array is itself an indirect object, and this font gets no table either.
    fonts.replaceKey("/Indirect", qpdf.makeIndirectObject(type0(qpdf.makeIndirectObject(array_of(descendant)))));
    fonts.replaceKey("/Inline", qpdf.makeIndirectObject(type0(array_of(QPDFObjectHandle::parse("<< /DW 1 >>")))));
    fonts.replaceKey("/Empty", qpdf.makeIndirectObject(type0(QPDFObjectHandle::newArray())));
    fonts.replaceKey("/Simple", qpdf.makeIndirectObject(
                                    QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
    fonts.replaceKey("/Broken", qpdf.makeIndirectObject(QPDFObjectHandle::newInteger(3)));

    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    auto parent = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
    parent.replaceKey("/Resources", resources);
    auto page = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    page.replaceKey("/Parent", parent);

    // Resources inherited from the parent are consulted.
    FontWidthMap map = page_font_widths(page);
    // Of the seven fonts only /C1 qualifies. It is an indirect Type0 dictionary whose direct array
    // holds an indirect descendant. The others must be passed over without an error, including the
    // integer in place of a font.
    ASSERT_EQ(map.size(), 1u);
    ASSERT_TRUE(map.count("C1"));
    EXPECT_FLOAT_EQ(map.at("C1").default_width, 600);

    // The page's own resources win over the parent's.
    page.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
    EXPECT_TRUE(page_font_widths(page).empty());
    EXPECT_TRUE(page_font_widths(QPDFObjectHandle::newNull()).empty());
}

TEST(TextState, FontKeysReplaceInvalidUtf8)
{
    EXPECT_EQ(font_key("F1"), "F1");
    EXPECT_EQ(font_key("\xC3\xA9"), "\xC3\xA9");
    // FF never occurs in valid UTF-8, so it becomes the replacement character U+FFFD, whose three
    // bytes are EF BF BD. The valid two-byte sequence above passes unchanged.
    EXPECT_EQ(font_key("A\xFF"), "A\xEF\xBF\xBD");
}

}  // namespace

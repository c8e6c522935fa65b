// The content interpreter: glyph positions under the whole text model, forms at any depth,
// marked content and image placements.
#include "pdf/interpreter.h"

#include <cmath>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace {

using pdf::Drawing;
using pdf::FontCache;
using pdf::Point;

// A simple font whose codes 32..126 are all `width` thousandths wide, with ascent 0.8 and
// descent -0.2 given by its descriptor.
std::string fixed_font(int width = 500)
{
    // The loop writes one width per code, 95 in all, because /Widths must hold LastChar -
    // FirstChar + 1 entries. Changing the range here means changing both of those keys below.
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += std::to_string(width) + " ";
    // With these descriptor values a glyph at size 10 reaches from 2 below its baseline to 8 above
    // it, which is where the 698 for text at y = 700 comes from.
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Fixed /FirstChar 32 /LastChar 126 /Widths [" + widths +
           "] /FontDescriptor << /Ascent 800 /Descent -200 >> >>";
}

// Builds a new dictionary on every call, so a test may add /XObject or /Properties to the one it
// gets without touching another test's.
QPDFObjectHandle resources_with_font()
{
    return QPDFObjectHandle::parse("<< /Font << /F1 " + fixed_font() + " >> >>");
}

// The font cache lives for this one call, so no font loaded for an earlier content string can
// answer for /F1 in a later one. The default argument is likewise evaluated anew at each call.
Drawing interpret(const std::string& content, QPDFObjectHandle resources = resources_with_font())
{
    FontCache fonts;
    return pdf::interpret_content(pdf::parse_content(content), resources, fonts);
}

// Where each glyph starts on its baseline: the first corner of its box, less the descent.
std::vector<Point> origins(const Drawing& drawing)
{
    // Corner 0 is the lower-left corner in the glyph's own frame, so under a rotated matrix it
    // need not be the lowest or leftmost point on the page.
    std::vector<Point> out;
    for (const auto& glyph : drawing.glyphs)
        out.push_back(glyph.box.corners[0]);
    return out;
}

void expect_near(const Point& actual, const Point& expected, const std::string& label)
{
    EXPECT_NEAR(actual.x, expected.x, 0.001) << label;
    EXPECT_NEAR(actual.y, expected.y, 0.001) << label;
}

struct LayoutCase {
    const char* name;
    std::string content;
    std::vector<Point> corners;  // lower-left corner of each glyph box, in drawing order
};

// Glyphs of a 500-unit font at size 10: 5 points each; the descent puts the box 2 below the line.
TEST(Interpreter, GlyphBoxesFollowTheWholeTextState)
{
    // Each advance is (width × size + Tc, plus Tw on a space) × Tz. Word spacing: the space starts
    // at 105 and adds 5 + 3, so b is at 113. TJ: -1000 thousandths of size 10 adds 10 to a's 5,
    // giving 115. Quotation mark: the line drops by 12 to 688, less the descent 686, and the space
    // advances 5 + 1 + 4 = 10. CTM: x is 2 × 100 + 10 = 210 and y is 2 × 298 + 20 = 616.
    const LayoutCase cases[] = {
        {"plain Tj", "BT /F1 10 Tf 100 700 Td (ab) Tj ET", {{100, 698}, {105, 698}}},
        {"character spacing", "BT /F1 10 Tf 2 Tc 100 700 Td (ab) Tj ET", {{100, 698}, {107, 698}}},
        {"word spacing only on the space", "BT /F1 10 Tf 3 Tw 100 700 Td (a b) Tj ET",
         {{100, 698}, {105, 698}, {113, 698}}},
        {"horizontal scaling", "BT /F1 10 Tf 50 Tz 100 700 Td (ab) Tj ET", {{100, 698}, {102.5, 698}}},
        {"rise", "BT /F1 10 Tf 4 Ts 100 700 Td (a) Tj ET", {{100, 702}}},
        {"TJ numbers move by thousandths of the size", "BT /F1 10 Tf 100 700 Td [(a) -1000 (b)] TJ ET",
         {{100, 698}, {115, 698}}},
        {"size 1 under a scaled text matrix", "BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj ET",
         {{100, 698}, {105, 698}}},
        {"operations continue where the last ended", "BT /F1 10 Tf 100 700 Td (a) Tj (b) Tj ET",
         {{100, 698}, {105, 698}}},
        {"apostrophe moves to the next line", "BT /F1 10 Tf 12 TL 100 700 Td (a) Tj (b) ' ET",
         {{100, 698}, {100, 686}}},
        {"quotation mark sets Tw and Tc", "BT /F1 10 Tf 12 TL 100 700 Td 4 1 ( a) \" ET",
         {{100, 686}, {110, 686}}},
        {"q and Q keep the text state", "BT /F1 10 Tf 100 700 Td q 5 Tc Q (ab) Tj ET", {{100, 698}, {105, 698}}},
        {"CTM scales and moves", "2 0 0 2 10 20 cm BT /F1 10 Tf 100 300 Td (a) Tj ET", {{210, 616}}},
    };
    for (const auto& c : cases) {
        auto got = origins(interpret(c.content));
        // The count is asserted before the loop indexes both lists. A mismatch ends the whole
        // test, so the cases after it do not run.
        ASSERT_EQ(got.size(), c.corners.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            expect_near(got[i], c.corners[i], std::string(c.name) + " glyph " + std::to_string(i));
    }
}

TEST(Interpreter, RotatedTextHasRotatedBoxes)
{
    // 90° counter-clockwise: the baseline runs up the page.
    auto drawing = interpret("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (ab) Tj ET");
    ASSERT_EQ(drawing.glyphs.size(), 2u);
    // The matrix takes a text point (x, y) to (300 - y, 100 + x). The second glyph's corner is (5,
    // -2) in text space, which lands on (302, 105).
    expect_near(drawing.glyphs[1].box.corners[0], {302, 105}, "second glyph origin");
    auto box = drawing.glyphs[0].box.bounds();
    // The bounds read as least x, least y, greatest x, greatest y. The first glyph covers 0 to 5
    // along the line and -2 to 8 across it, so the page x runs from 300 - 8 to 300 + 2.
    EXPECT_NEAR(box[0], 292, 0.001);
    EXPECT_NEAR(box[2], 302, 0.001);
    EXPECT_NEAR(box[1], 100, 0.001);
    EXPECT_NEAR(box[3], 105, 0.001);
    // Rotation keeps the area: 5 wide by 10 high.
    EXPECT_NEAR(drawing.glyphs[0].box.area(), 50, 0.001);
}

TEST(Interpreter, GlyphsKnowWhereTheirBytesSit)
{
    // Operations are numbered from 0 with BT, so Tf is 1, TJ is 2 and the quotation mark is 3.
    auto drawing = interpret("BT /F1 10 Tf [(ab) 50 (c)] TJ 0 0 (d) \" ET");
    ASSERT_EQ(drawing.glyphs.size(), 4u);
    struct Where {
        std::size_t op;
        std::uint16_t operand;
        std::int32_t element;
        std::uint32_t offset;
    };
    // In the TJ array the number 50 takes element 1, so (c) is element 2. The quotation mark's
    // string is its third operand, hence operand 2, and element is -1 because that string sits in
    // no array. The offset counts bytes from the start of its own string, so it returns to 0 for
    // (c).
    const Where expected[] = {{2, 0, 0, 0}, {2, 0, 0, 1}, {2, 0, 2, 0}, {3, 2, -1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& g = drawing.glyphs[i];
        EXPECT_EQ(g.op, expected[i].op) << i;
        EXPECT_EQ(g.operand, expected[i].operand) << i;
        EXPECT_EQ(g.element, expected[i].element) << i;
        EXPECT_EQ(g.offset, expected[i].offset) << i;
        EXPECT_EQ(g.length, 1u) << i;
    }
    EXPECT_EQ(drawing.glyphs[0].code, std::uint32_t('a'));
    EXPECT_EQ(drawing.glyphs[3].text, "d");
}

TEST(Interpreter, DisplacementIncludesSpacingInThousandths)
{
    // Spacing is given in text units, so dividing by the size 10 turns it into thousandths: Tc
    // adds 100 to both glyphs and Tw adds 200 to the space alone, 500 + 100 + 200 = 800.
    auto drawing = interpret("BT /F1 10 Tf 1 Tc 2 Tw (a ) Tj ET");
    ASSERT_EQ(drawing.glyphs.size(), 2u);
    EXPECT_NEAR(drawing.glyphs[0].displacement, 600, 1e-9);  // 500 + 1/10·1000
    EXPECT_NEAR(drawing.glyphs[1].displacement, 800, 1e-9);  // and Tw on the space
}

TEST(Interpreter, InvisibleTextIsReportedWithItsMode)
{
    // Mode 3 neither fills nor strokes, yet the glyph must still appear in the drawing, so that a
    // caller can tell hidden text from no text.
    auto drawing = interpret("BT 3 Tr /F1 10 Tf (a) Tj ET");
    ASSERT_EQ(drawing.glyphs.size(), 1u);
    EXPECT_EQ(drawing.glyphs[0].render_mode, 3);
}

// Streams must belong to a document, so each test gets its own empty one. The handles made from it
// are used only while the fixture is alive.
class InterpreterForms : public ::testing::Test {
protected:
    QPDF qpdf;
    void SetUp() override { qpdf.emptyPDF(); }

    QPDFObjectHandle form(const std::string& content, const std::string& dict)
    {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, content);
        QPDFObjectHandle extra = QPDFObjectHandle::parse(&qpdf, dict);
        // The caller's keys are copied one by one into the stream's existing dictionary. /Type and
        // /Subtype are set last, so nothing in `dict` can turn the result into something other
        // than a form.
        for (const auto& key : extra.getKeys())
            stream.getDict().replaceKey(key, extra.getKey(key));
        stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        return stream;
    }
};

TEST_F(InterpreterForms, NestedFormsUseTheirMatricesAndFonts)
{
    // The inner form has no resources of its own and uses its drawer's font /F2, which is twice
    // as wide as the page's /F1.
    QPDFObjectHandle inner = form("BT /F2 10 Tf (a) Tj ET", "<< /Matrix [1 0 0 1 5 0] >>");
    QPDFObjectHandle outer = form("/Inner Do", "<< /Matrix [2 0 0 2 0 0] >>");
    outer.getDict().replaceKey(
        "/Resources", QPDFObjectHandle::parse("<< /Font << /F2 " + fixed_font(1000) + " >> >>"));
    // The empty dictionary has to be stored first: getKey then returns a handle to that same
    // object, and the next replaceKey edits it in place. The inner stream cannot be written into
    // the parsed text, so it is attached by handle.
    outer.getDict().getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    outer.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Inner", inner);
    QPDFObjectHandle resources = resources_with_font();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Outer", outer);

    auto drawing = interpret("1 0 0 1 100 100 cm /Outer Do", resources);
    // Stream 0 is the page content, 1 the outer form and 2 the inner one, numbered as the walk
    // enters them.
    ASSERT_EQ(drawing.streams.size(), 3u);
    EXPECT_EQ(drawing.streams[2].parent, 1);
    EXPECT_EQ(drawing.streams[2].depth, 2);
    ASSERT_EQ(drawing.glyphs.size(), 1u);
    EXPECT_EQ(drawing.glyphs[0].stream, 2);
    // Origin (5, 0) in the inner form → ×2 → +100: (110, 100); a 10 pt glyph of width 1 em × 2.
    expect_near(drawing.glyphs[0].box.corners[0], {110, 96}, "inner glyph");
    // The right edge tells which font was used: 10 points doubled gives 110 + 20 = 130, while a
    // 500-unit font would end at 120. The 96 is the descent of 2 doubled and taken from 100.
    expect_near(drawing.glyphs[0].box.corners[1], {130, 96}, "inner glyph right");
}

TEST_F(InterpreterForms, FormsThatDrawThemselvesStop)
{
    QPDFObjectHandle loop = form("BT /F1 10 Tf (a) Tj ET /Self Do", "<< >>");
    QPDFObjectHandle resources = resources_with_font();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Self", loop);
    // This closes the circle: the form's resources are the very dictionary that names the form as
    // /Self.
    loop.getDict().replaceKey("/Resources", resources);
    auto drawing = interpret("/Self Do", resources);
    // The one glyph comes from the first visit; the nested /Self is passed over. Stopping there
    // does not count as cutting the walk short, which is kept for the work bound.
    EXPECT_EQ(drawing.glyphs.size(), 1u);
    EXPECT_FALSE(drawing.cut_short);
}

TEST_F(InterpreterForms, WorkBoundCutsTheWalkShort)
{
    // Each form draws the next one ten times: 10^6 visits of the last one unless bounded.
    QPDFObjectHandle last = form("BT /F1 10 Tf (a) Tj ET", "<< >>");
    QPDFObjectHandle current = last;
    // Each pass wraps the form built so far, so the name /N means a different, deeper form at
    // every level. No form is its own ancestor, and the check for self-drawing forms cannot end
    // this walk.
    for (int level = 0; level < 6; ++level) {
        std::string content;
        for (int i = 0; i < 10; ++i)
            content += "/N Do ";
        QPDFObjectHandle next = form(content, "<< >>");
        next.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        next.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/N", current);
        current = next;
    }
    QPDFObjectHandle resources = resources_with_font();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/N", current);
    FontCache fonts;
    // The nesting is seven forms deep, well under the depth limit of 32, so the operation limit is
    // what must stop the walk.
    auto drawing = pdf::interpret_content(pdf::parse_content("/N Do"), resources, fonts, {},
                                          pdf::WalkLimits{.max_form_depth = 32, .max_operations = 10'000});
    EXPECT_TRUE(drawing.cut_short);
    EXPECT_LT(drawing.glyphs.size(), 10'000u);
}

TEST_F(InterpreterForms, MarkedContentSpansChainAcrossForms)
{
    QPDFObjectHandle inner = form("/Span <</MCID 3>> BDC BT /F1 10 Tf (a) Tj ET EMC", "<< >>");
    QPDFObjectHandle resources = resources_with_font();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Inner", inner);
    resources.replaceKey("/Properties", QPDFObjectHandle::parse("<< /P1 << /ActualText (secret) >> >>"));
    auto drawing = interpret("/Span /P1 BDC /Inner Do EMC", resources);
    ASSERT_EQ(drawing.glyphs.size(), 1u);
    ASSERT_EQ(drawing.spans.size(), 2u);
    // A glyph holds the index of its innermost span, and the outer ones are reached through
    // `parent`.
    const auto& innermost = drawing.spans[static_cast<std::size_t>(drawing.glyphs[0].span)];
    EXPECT_EQ(innermost.mcid, 3);
    // The flag describes a span's own properties: /ActualText on the enclosing span does not set
    // it here, so a reader has to follow the chain.
    EXPECT_FALSE(innermost.replacement_text);
    ASSERT_EQ(innermost.parent, 0);
    EXPECT_TRUE(drawing.spans[0].replacement_text);
    EXPECT_TRUE(drawing.spans[0].named_properties);
    // The name is kept without its leading slash, unlike the key in /Properties.
    EXPECT_EQ(drawing.spans[0].properties_name, "P1");
}

TEST_F(InterpreterForms, ImagesAndInlineImagesArePlaced)
{
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf, std::string(1, '\0'));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // The image sits inside a form with a cm of its own, so its matrix has to combine scales from
    // two streams: 2 × 10 = 20, with the page's offset of 5 unchanged.
    QPDFObjectHandle holder = form("2 0 0 2 0 0 cm /Im Do", "<< >>");
    holder.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
    holder.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im", image);
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Fm", holder);
    auto drawing =
        interpret("q 10 0 0 10 5 5 cm /Fm Do Q 3 0 0 3 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x7f EI", resources);
    ASSERT_EQ(drawing.images.size(), 1u);
    EXPECT_EQ(drawing.images[0].matrix, (pdf::Matrix{20, 0, 0, 20, 5, 5}));
    ASSERT_EQ(drawing.inline_images.size(), 1u);
    // Q has dropped the first cm, so only the scale of 3 remains; had it stayed in force, this
    // would be 30 with an offset of 5. In the content literal, the space after \x7f also ends the
    // hex escape, which would otherwise take in the E of EI.
    EXPECT_EQ(drawing.inline_images[0].matrix, (pdf::Matrix{3, 0, 0, 3, 0, 0}));
}

}  // namespace

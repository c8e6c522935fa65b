// The engine's own check of a rewritten page: what it must find under an opaque area, and what
// it must let pass.
#include "redact/self_check.h"

#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "redact/glyph_removal.h"
#include "fixtures.h"

using namespace engine_test;
using namespace testing_support;

// Glyphs count wherever they are placed, so text in the invisible mode 3 Tr fails the page like
// any other. In these cases a drawing is judged by where its points lie: the stroke ending at 150,
// 700 fails, while the line from x 40 to 300 passes with both ends outside.
TEST(SelfCheck, FindsWhatIsLeftUnderAnAreaAndNothingElse)
{
    // Covers x 60 to 260 and y 680 to 720. Text at x 300 starts 40 units past it, and the path
    // ending at 60, 680 touches just the corner, which does not count as inside.
    const redact::RedactRect under = area(60, 680, 200, 40);
    struct Case {
        const char* name;
        const char* content;
        std::string error;  // empty: the page passes
    } cases[] = {
        {"text under the area", "BT /F1 12 Tf 72 700 Td (secret) Tj ET", "The redaction left text under an area; nothing was written"},
        {"invisible text under the area", "BT 3 Tr /F1 12 Tf 72 700 Td (secret) Tj ET",
         "The redaction left text under an area; nothing was written"},
        {"a stroke ending inside", "100 600 m 150 700 l S", "The redaction left a drawing under an area; nothing was written"},
        {"a rectangle inside", "100 690 20 10 re f", "The redaction left a drawing under an area; nothing was written"},
        {"text beside the area", "BT /F1 12 Tf 300 700 Td (kept) Tj ET", ""},
        {"a path ending on the area's edge", "60 600 m 60 680 l S", ""},
        {"a path crossing with its ends outside", "40 700 m 300 700 l S", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_pdf(dir.file("in.pdf"), {TestPage{{c.content}}});
        auto qpdf = load(dir.file("in.pdf"));
        QPDFObjectHandle page = qpdf->getAllPages().front();
        std::vector<redact::RedactRect> areas{under};
        pdf::FontCache fonts;
        // The page is there for its resources, such as the font F1; the operations to check are
        // passed separately.
        auto checked = redact::check_page_output(page, ops(c.content), fonts, areas);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            // Ends the test if the page passed, because there is no error to read below.
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().text, c.error);
        }
    }
}

// Beside a text mark the page must show exactly what it showed, less the marked text: a letter
// of it still there, or a neighbour cut with it, fails the page.
TEST(SelfCheck, ComparesTheTextAroundTextMarks)
{
    // With spaces counted these are 13 glyphs: the name has indexes 4 to 8, and "L" has 10.
    const std::string content = "BT /F1 12 Tf 72 700 Td (Ann Marek Lee) Tj ET";
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{content}}});
    auto qpdf = load(dir.file("in.pdf"));
    QPDFObjectHandle page = qpdf->getAllPages().front();
    std::vector<redact::RedactRect> marks{selection(100, 695, 40, 15, "Marek")};
    pdf::FontCache fonts;
    // Interprets the content before anything is cut, so the glyphs to cut and the glyphs to keep
    // come from one list.
    pdf::Drawing drawing = pdf::interpret_page(ops(content), page, fonts, {}, {}, redact::glyphs_near(marks));
    redact::GlyphRemoval removal = redact::remove_glyphs(drawing.glyphs, marks);
    std::vector<pdf::Glyph> kept;
    std::vector<redact::GlyphCut> cuts, one_more;
    // removed runs parallel to drawing.glyphs, so each glyph lands in exactly one list: kept for
    // what the page must still show, cuts for what has to go.
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i) {
        if (!removal.removed[i])
            kept.push_back(drawing.glyphs[i]);
        else
            cuts.push_back(redact::cut_of(drawing.glyphs[i]));
    }
    // Stops here unless exactly the five letters of the name were taken; otherwise the cases below
    // would test something else.
    ASSERT_EQ(cuts.size(), 5u);
    one_more = cuts;
    one_more.push_back(redact::cut_of(drawing.glyphs[10]));  // the "L" after the name

    // The messages quote an excerpt around the letter, so the first one stops before the last "e".
    // The second shows two spaces, because the space on each side of the name was not marked.
    struct Case {
        const char* name;
        pdf::OperationList output;
        std::string error;  // empty: the page passes
    } cases[] = {
        {"the name cut", redact::cut_glyphs(ops(content), cuts), ""},
        {"the name left", ops(content),
         "The redaction left \u201CM\u201D of a marked text in \u201CAnn Marek Le\u201D; nothing was written"},
        {"a neighbour cut with it", redact::cut_glyphs(ops(content), one_more),
         "The redaction removed or moved \u201CL\u201D, which no mark took, in \u201CAnn  Lee\u201D; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No area is given, so a failure here comes from the marks and kept. Both stay the same
        // for the three cases and just the output changes.
        auto checked = redact::check_page_output(page, c.output, fonts, {}, marks, kept);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().text, c.error);
        }
    }
}

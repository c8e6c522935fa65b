// get_ctrl_a_marks through the command table: one run per text-showing operation, the box around
// its glyphs as the content interpreter lays them out (padded by 1), for the page's content,
// forms at any depth and visible widget appearances; and the empty answers.
#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "inspect_support.h"

namespace {

using namespace testing_support;
using namespace inspect_tests;
using TextRun = std::array<float, 4>;

// Every code 500 wide, ascent 0.8, descent -0.2: a run of n glyphs at size s whose line starts
// at (x, y) is [x − 1, y − 0.2·s − 1, 0.5·n·s + 2, s + 2].
std::string fixed_font()
{
    // One width for each code from /FirstChar to /LastChar, 95 in all; the array must keep that
    // length if the range changes.
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += "500 ";
    // Widths and the descriptor's heights are in thousandths of the font size: at size 10 a glyph
    // is 5 wide and reaches from 2 below the baseline to 8 above it.
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Fixed /FirstChar 32 /LastChar 126 /Widths [" + widths +
           "] /FontDescriptor << /Ascent 800 /Descent -200 >> >>";
}

// The font is written inline under the name /F1, so whatever takes this dictionary has its own
// font and does not depend on the resources of the page or form around it.
std::string font_resources()
{
    return "<< /Font << /F1 " + fixed_font() + " >> >>";
}

// Reads the first four numbers of each item in the order x, y, width, height, keeping the order of
// the answer.
std::vector<TextRun> runs_of(const Json& result)
{
    std::vector<TextRun> runs;
    for (const auto& item : result) {
        TextRun run{};
        for (std::size_t i = 0; i < 4; ++i)
            run[i] = item.at(i).get<float>();
        runs.push_back(run);
    }
    return runs;
}

// Puts the runs found into failure messages, as a differing count alone would not show which run
// is extra or absent.
std::string describe(const std::vector<TextRun>& runs)
{
    std::string out;
    for (const auto& r : runs)
        out += "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " +
               std::to_string(r[3]) + "] ";
    return out;
}

// Runs are compared position by position, so the order of the answer is checked along with the
// boxes. The tolerance absorbs float rounding in values such as 496.6.
void expect_runs(const std::vector<TextRun>& actual, const std::vector<TextRun>& expected)
{
    // Leaves this helper before the loops index past the end of the shorter list; the calling test
    // itself goes on.
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (std::size_t i = 0; i < actual.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(actual[i][k], expected[i][k], 0.001) << "run " << i << ": " << describe(actual);
}

// `page` counts from 1 here, unlike the `pageIndex` of other commands.
std::vector<TextRun> marks(const std::string& path, ArgsJson page = 1)
{
    auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", page}});
    // ASSERT macros need a function returning void, so a failed call is recorded here and then
    // answered with an empty list by the check below.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text);
    if (!result)
        return {};
    EXPECT_TRUE(result->is_array());
    return runs_of(*result);
}

// Makes /F1 available to the content, so a case needs to write only operators.
TestPage page_with(std::string content)
{
    TestPage page;
    page.contents = {std::move(content)};
    page.resources = font_resources();
    return page;
}

struct ContentCase {
    const char* name;
    std::string content;
    std::vector<TextRun> expected;
};

// "Hello" at (72, 700) in size 10 is 5 × 5 = 25 wide, so its box is [72 − 1, 700 − 2 − 1, 25 + 2,
// 10 + 2]. The padding is added after scaling: under the doubled CTM "Hi" is 20 × 20 and its box
// 22 × 22, not 24 × 24. A TJ number of -1000 at size 10 adds 10 between the glyphs, giving 5 + 10
// + 5 + 2 = 22. In the rotated line ascent points left, so x runs from 292 to 302 before padding.
const ContentCase k_content_cases[] = {
    {"hello_line", "BT /F1 10 Tf 72 700 Td (Hello) Tj ET", {{71, 697, 27, 12}}},
    // The second operation starts where the first ended.
    {"operations_follow_each_other", "BT /F1 10 Tf 72 700 Td (Hello) Tj (Hi) Tj ET",
     {{71, 697, 27, 12}, {96, 697, 12, 12}}},
    // The CTM scales the glyphs and their run.
    {"ctm_scales", "2 0 0 2 0 0 cm BT /F1 10 Tf 72 700 Td (Hi) Tj ET", {{143, 1395, 22, 22}}},
    // A size-1 font under a scaled text matrix, as cairo writes every line.
    {"size_one_under_scaled_matrix", "BT /F1 1 Tf 12 0 0 12 100 500 Tm (Hello) Tj ET", {{99, 496.6f, 32, 14}}},
    // a is 2.5 wide and advances 3.5 (with Tc, halved by Tz); b ends 6 from the start.
    {"spacing_and_scaling", "BT /F1 10 Tf 2 Tc 50 Tz 72 700 Td (ab) Tj ET", {{71, 697, 8, 12}}},
    {"rise", "BT /F1 10 Tf 5 Ts 72 700 Td (a) Tj ET", {{71, 702, 7, 12}}},
    {"tj_numbers_widen_the_run", "BT /F1 10 Tf 72 700 Td [(H) -1000 (i)] TJ ET", {{71, 697, 22, 12}}},
    {"empty_strings_give_nothing", "BT /F1 10 Tf 72 700 Td () Tj [] TJ [-100] TJ ET", {}},
    {"apostrophe_moves_a_line_first", "BT /F1 10 Tf 14 TL 72 700 Td (Hi) Tj (Hello) ' ET",
     {{71, 697, 12, 12}, {71, 683, 27, 12}}},
    {"rotated_line", "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (Hi) Tj ET", {{291, 99, 12, 12}}},
    {"invisible_text_counts", "BT 3 Tr /F1 10 Tf 72 700 Td (Hi) Tj ET", {{71, 697, 12, 12}}},
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ContentRuns : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentRuns, CoverTheGlyphs)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with(GetParam().content)});
    // The boxes must come in the order in which the content shows the text.
    expect_runs(marks(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(GetCtrlAMarks, ContentRuns, ::testing::ValuesIn(k_content_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// `customize` adds to the built document what page text cannot express: forms, images and
// annotations with their own streams.
struct StructureCase {
    const char* name;
    TestPage page;
    std::function<void(QPDF&)> customize;
    std::vector<TextRun> expected;
};

// page → form 1 → … → form `levels`; form i shows "Hello" at y = 100 i with its own font.
void nest_forms(QPDF& qpdf, int levels)
{
    // `holder` is whatever draws the next form: the page first, then the form just added.
    QPDFObjectHandle holder = page_object(qpdf, 0);
    for (int i = 1; i <= levels; ++i) {
        // Every form ends by drawing /Fx from its own resources. The deepest one has no such
        // entry, so the last Do names nothing and the chain ends there.
        QPDFObjectHandle form = add_form(qpdf, "BT /F1 10 Tf 72 " + std::to_string(100 * i) + " Td (Hello) Tj ET /Fx Do",
                                         "/Resources " + font_resources());
        // The form already has /Resources with its font; the XObject entry joins that dictionary
        // rather than replacing it.
        add_xobject(holder, "Fx", form);
        holder = form;
    }
}

// A widget whose normal appearance shows "Hello" at (2, 5) in a 100 × 20 box.
void add_widget(QPDF& qpdf, const std::string& entries, const std::string& appearance_extra = "",
                const std::string& appearance_content = "BT /F1 10 Tf 2 5 Td (Hello) Tj ET")
{
    // The appearance brings its own font, so it can be laid out on a page whose content shows no
    // text.
    QPDFObjectHandle appearance = add_stream(qpdf,
                                             "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources " +
                                                 font_resources() + " " + appearance_extra + " >>",
                                             appearance_content);
    QPDFObjectHandle page = page_object(qpdf, 0);
    // The annotation is an indirect object and the returned handle refers to that same object, so
    // setting /AP afterwards also changes what the page's /Annots leads to.
    QPDFObjectHandle annotation = add_annotation(qpdf, page, "<< /Type /Annot " + entries + " >>");
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    // /N is the stream itself here; a widget with several states has a dictionary of streams in
    // this place.
    ap.replaceKey("/N", appearance);
    annotation.replaceKey("/AP", ap);
}

// The rectangle has the size of the appearance box, 100 × 20, so fitting only moves the text: (2,
// 5) lands on (102, 505), and the run is [101, 502, 27, 12].
const std::string k_widget = "/Subtype /Widget /Rect [100 500 200 520]";

// In the scaled widget row the /Rect corners are given in reverse; they are expected to be put in
// order first, as 100 to 300 and 500 to 540, before the 100 × 20 appearance is stretched to fit.
// The /F rows separate flags that keep a widget off the screen (2 and 32) from the print flag (4),
// which leaves it visible.
const StructureCase k_structure_cases[] = {
    // Forms at any depth: five levels give five runs.
    {"nested_forms", page_with("/Fx Do"), [](QPDF& q) { nest_forms(q, 5); },
     {{71, 97, 27, 12}, {71, 197, 27, 12}, {71, 297, 27, 12}, {71, 397, 27, 12}, {71, 497, 27, 12}}},
    {"form_matrix_before_ctm", page_with("1 0 0 1 0 50 cm /Fm Do"),
     [](QPDF& q) {
         add_xobject(page_object(q, 0), "Fm",
                     add_form(q, "BT /F1 10 Tf 72 700 Td (Hi) Tj ET", "/Matrix [2 0 0 2 100 0]"));
     },
     // (72, 700) × form matrix = (244, 1400), then the CTM: (244, 1450); the glyphs are doubled.
     {{243, 1445, 22, 22}}},
    {"image_and_unknown_names_ignored", page_with("/Im Do /Nope Do"),
     [](QPDF& q) {
         // The image data deliberately reads as text operators, so it must be the /Subtype that
         // keeps it from being walked as content. /Nope is in no resource dictionary and has to be
         // passed over without an error.
         add_xobject(page_object(q, 0), "Im",
                     add_stream(q, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 >>",
                                "BT 72 700 Td (Hello) Tj ET"));
     },
     {}},
    // Widgets: the appearance box is fitted to the rectangle.
    {"widget_placed_on_rect", page_with(""), [](QPDF& q) { add_widget(q, k_widget); }, {{101, 502, 27, 12}}},
    {"widget_scaled", page_with(""), [](QPDF& q) { add_widget(q, "/Subtype /Widget /Rect [300 540 100 500]"); },
     // sx = sy = 2: origin (2, 5) lands on (104, 510) and the glyphs are doubled.
     {{103, 505, 52, 22}}},
    {"widget_hidden", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 2"); }, {}},
    {"widget_no_view", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 32"); }, {}},
    {"widget_print_flag_shown", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 4"); },
     {{101, 502, 27, 12}}},
    {"not_a_widget", page_with(""),
     [](QPDF& q) { add_widget(q, "/Subtype /FreeText /Rect [100 500 200 520]"); }, {}},
    {"checkbox_off_state_shows_nothing", page_with(""),
     [](QPDF& q) {
         // Only the /On appearance holds text; the /Off one fills a rectangle. Since /AS selects
         // /Off, no run is expected.
         QPDFObjectHandle on = add_form(q, "BT /F1 10 Tf 2 5 Td (Yes) Tj ET", "/BBox [0 0 100 20]");
         QPDFObjectHandle off = add_form(q, "0 g 0 0 10 10 re f", "/BBox [0 0 100 20]");
         QPDFObjectHandle annotation = add_annotation(q, page_object(q, 0), "<< " + k_widget + " /AS /Off >>");
         QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
         states.replaceKey("/On", on);
         states.replaceKey("/Off", off);
         QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
         // /N maps state names to streams here, so the command must go through /AS to find the one
         // that is shown.
         ap.replaceKey("/N", states);
         annotation.replaceKey("/AP", ap);
     },
     {}},
    {"page_runs_then_widgets_in_annots_order", page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET"),
     [](QPDF& q) {
         // The first widget added lies lower on the page than the second, so the expected order
         // can come only from /Annots and not from a sort by position.
         add_widget(q, "/Subtype /Widget /Rect [300 300 400 320]");
         add_widget(q, k_widget);
     },
     {{71, 697, 27, 12}, {301, 302, 27, 12}, {101, 502, 27, 12}}},
};

void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

class StructureRuns : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureRuns, CoverTheGlyphs)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    // The changes run while the file is being built, so the command reads them from disk like the
    // rest of the document.
    build_pdf(path, {GetParam().page}, GetParam().customize);
    expect_runs(marks(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(GetCtrlAMarks, StructureRuns, ::testing::ValuesIn(k_structure_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Select-all then apply: every glyph of the page is gone, however it is drawn.
TEST(GetCtrlAMarks, RunsAsMarksRemoveEveryGlyph)
{
    TempDir dir;
    std::string in = dir.file("in.pdf");
    std::string out = dir.file("out.pdf");
    // The page mixes ways of drawing text whose boxes are easy to get wrong: plain text, a size-1
    // font scaled by the text matrix with character spacing and a TJ gap, invisible text running
    // upwards, and a form shifted by its own matrix.
    build_pdf(in, {page_with("BT /F1 24 Tf 72 700 Td (Title) Tj ET BT /F1 1 Tf 10 0 0 10 72 600 Tm 0.5 Tc "
                             "[(spaced) -300 (words)] TJ ET BT 3 Tr /F1 8 Tf 0 1 -1 0 500 100 Tm (sideways) Tj ET "
                             "/Fm Do")},
              [](QPDF& q) {
                  add_xobject(page_object(q, 0), "Fm",
                              add_form(q, "BT /F1 10 Tf 72 300 Td (inside a form) Tj ET",
                                       "/Matrix [1 0 0 1 20 20] /Resources " + font_resources()));
              });
    // Each run becomes one rectangle without any widening, so the padding that the marks already
    // have must be enough to cover the glyphs.
    Json rects = Json::array();
    for (const auto& run : marks(in))
        rects.push_back({{"x", run[0]}, {"y", run[1]}, {"width", run[2]}, {"height", run[3]}, {"textToBlank", ""}});
    // The same page is number 1 for the marks and index 0 here.
    auto result = call("redact_areas", {{"filePath", in},
                                        {"outputPath", out},
                                        {"pageIndex", 0},
                                        {"rects", rects},
                                        {"rectOpacity", 127.0 / 255.0}});
    ASSERT_TRUE(result) << result.error();
    // The check uses a separate text extractor, which also reports text in invisible mode, so
    // glyphs that are merely covered or unseen would still show up.
    auto text = run_tool({"pdftotext", out, "-"});
    // pdftotext ends a page with a form feed even when it has no text, so that character and
    // blanks are allowed to remain.
    EXPECT_EQ(text.out.find_first_not_of(" \n\f"), std::string::npos) << text.out;
}

TEST(GetCtrlAMarks, UnknownPageIsNamed)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    // 0 and 2 lie just outside a one-page document. The largest 32-bit value would turn into -1 in
    // a signed int, so the message must repeat the number exactly as asked.
    for (std::uint32_t page : {0u, 2u, 4294967295u}) {
        auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", page}});
        ASSERT_FALSE(result) << page;
        EXPECT_EQ(result.error().text, "Page " + std::to_string(page) + " not found");
    }
}

TEST(GetCtrlAMarks, SecondPageByNumber)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET"), page_with("BT /F1 10 Tf 72 600 Td (Hi) Tj ET")});
    // The pages differ in both text and height, so marks taken from the first page could not
    // match: "Hi" at y 600 gives [71, 597, 12, 12].
    expect_runs(marks(path, 2), {{71, 597, 12, 12}});
}

TEST(GetCtrlAMarks, CompressedContentIsRead)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET")});
    std::string compressed = dir.file("compressed.pdf");
    // Rewrites the file with compressed streams and with objects packed into object streams, so
    // neither the content nor the page dictionaries need be plain text in it.
    auto tool = run_tool({"qpdf", "--compress-streams=y", "--object-streams=generate", path, compressed});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    // The box is the same as for the uncompressed page, since only the storage has changed.
    expect_runs(marks(compressed), {{71, 697, 27, 12}});
}

TEST(GetCtrlAMarks, LoadFailureIsReported)
{
    TempDir dir;
    auto result = call("get_ctrl_a_marks", {{"filePath", dir.file("missing.pdf")}, {"page", 1}});
    ASSERT_FALSE(result);
    // Only the prefix is fixed; the reason after it may vary.
    EXPECT_EQ(result.error().text.rfind("Cannot open PDF: ", 0), 0u) << result.error();
}

// A form that draws itself a hundred times must not keep the command busy for hours: the walk
// never enters a form that is already being drawn.
TEST(GetCtrlAMarks, SelfDrawingFormEnds)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with("/Fx Do")}, [](QPDF& q) {
        // The text comes before the repeated draws, so entering the form once already gives a run.
        // If the inner draws were followed, each level would multiply the work by 100.
        std::string content = "BT /F1 10 Tf 72 700 Td (Hello) Tj ET";
        for (int i = 0; i < 100; ++i)
            content += " /Fx Do";
        QPDFObjectHandle form = add_form(q, content, "/Resources " + font_resources());
        // The stream is an indirect object, so its resources can refer back to it; this closes the
        // loop.
        add_xobject(form, "Fx", form);
        add_xobject(page_object(q, 0), "Fx", form);
    });
    // The page enters the form once and the hundred inner draws are skipped, leaving a single run.
    expect_runs(marks(path), {{71, 697, 27, 12}});
}

TEST(GetCtrlAMarks, ThroughHeadlessMode)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET")});
    // Runs the command with its arguments as JSON text and checks the exit code and the exact
    // output, including the decimal points and the closing line break.
    auto run = invoke("get_ctrl_a_marks", ArgsJson{{"filePath", path}, {"page", 1}}.dump());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "[[71.0,697.0,27.0,12.0]]\n");
}

}  // namespace

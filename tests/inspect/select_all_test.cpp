// get_ctrl_a_marks through the command table: the run model (origins, sizes, page width), forms
// four levels deep, widget appearances placed on their rectangles, and the empty answers.
#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "inspect_support.h"

namespace {

using namespace testing_support;
using namespace inspect_tests;
using TextRun = std::array<float, 4>;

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

std::string describe(const std::vector<TextRun>& runs)
{
    std::string out;
    for (const auto& r : runs)
        out += "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " +
               std::to_string(r[3]) + "] ";
    return out;
}

std::vector<TextRun> marks(const std::string& path, ArgsJson page = 1)
{
    auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", page}});
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    if (!result)
        return {};
    EXPECT_TRUE(result->is_array());
    return runs_of(*result);
}

struct ContentCase {
    const char* name;
    std::string content;
    std::vector<TextRun> expected;
};

const ContentCase k_content_cases[] = {
    // s = 10, width = max(0.8 × 5 × 10, 20) = 40, shifted 2 left and 1 down.
    {"hello_line", "BT /F1 10 Tf 72 700 Td (Hello) Tj ET", {{70, 699, 40, 12}}},
    // 0.8 × 2 × 10 = 16 is below the minimum width.
    {"short_string_minimum_width", "BT /F1 10 Tf 72 700 Td (Hi) Tj ET", {{70, 699, 20, 12}}},
    {"two_tj_same_origin", "BT /F1 10 Tf 72 700 Td (Hello) Tj (Hello) Tj ET", {{70, 699, 40, 12}, {70, 699, 40, 12}}},
    {"text_outside_bt_gives_nothing", "/F1 10 Tf 72 700 Td (Hello) Tj BT ET (Hello) Tj", {}},
    // The CTM moves the run but does not scale it.
    {"ctm_scale_not_in_size", "2 0 0 2 0 0 cm BT /F1 10 Tf 72 700 Td (Hello) Tj ET", {{142, 1399, 40, 12}}},
    {"tiny_font_minimum_size", "BT /F1 2 Tf 72 700 Td (Hello) Tj ET", {{70, 699, 20, 6}}},
    // X = 590 on a page 612 wide: max(612 − 590, 20) = 22.
    {"cut_at_right_edge", "BT /F1 10 Tf 592 700 Td (Hello World) Tj ET", {{590, 699, 22, 12}}},
    {"cut_never_below_minimum", "BT /F1 10 Tf 602 700 Td (Hello World) Tj ET", {{600, 699, 20, 12}}},
    // The line matrix scales the run: s = 1 × 12.
    {"line_matrix_scale", "BT /F1 1 Tf 12 0 0 12 100 500 Tm (Hello) Tj ET", {{98, 499, 48, 14}}},
    {"tj_array_counts_string_bytes", "BT /F1 10 Tf 72 700 Td [(He) -100 (llo) 5] TJ ET", {{70, 699, 40, 12}}},
    {"empty_strings_give_nothing", "BT /F1 10 Tf 72 700 Td () Tj [] TJ [-100] TJ ET", {}},
    {"apostrophe_moves_a_line_first", "BT /F1 10 Tf 14 TL 72 700 Td (Hi) Tj (Hello) ' ET",
     {{70, 699, 20, 12}, {70, 685, 40, 12}}},
    {"quote_shows_its_third_operand", "BT /F1 10 Tf 14 TL 72 700 Td 1 2 (Hello) \" ET", {{70, 685, 40, 12}}},
    {"td_sets_leading_for_t_star", "BT /F1 10 Tf 72 720 Td (a) Tj 0 -14 TD (b) Tj T* (c) Tj ET",
     {{70, 719, 20, 12}, {70, 705, 20, 12}, {70, 691, 20, 12}}},
    {"negative_font_size_absolute", "BT /F1 -10 Tf 72 700 Td (Hello) Tj ET", {{70, 699, 40, 12}}},
    // Tf with one operand sets the size to 1, so s is the minimum 4.
    {"tf_without_size", "BT 10 Tf 72 700 Td (Hello) Tj ET", {{70, 699, 20, 6}}},
    {"default_font_size_12", "BT 72 700 Td (Hello) Tj ET", {{70, 699, 48, 14}}},
    {"font_size_survives_bt", "BT /F1 10 Tf ET BT 72 700 Td (Hello) Tj ET", {{70, 699, 40, 12}}},
    {"tf_outside_bt_ignored", "/F1 10 Tf BT 72 700 Td (Hello) Tj ET", {{70, 699, 48, 14}}},
    {"q_restores_matrix", "q 1 0 0 1 100 0 cm Q BT /F1 10 Tf 72 700 Td (Hello) Tj ET", {{70, 699, 40, 12}}},
    {"extra_q_ignored", "Q Q 1 0 0 1 100 0 cm BT /F1 10 Tf 72 700 Td (Hello) Tj ET", {{170, 699, 40, 12}}},
    // Td is scaled by the line matrix: (10·2, 10·2) from (100, 500).
    {"td_through_line_matrix", "BT /F1 5 Tf 2 0 0 2 100 500 Tm 10 10 Td (Hello) Tj ET", {{118, 519, 40, 12}}},
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ContentRuns : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentRuns, MatchTheRunModel)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, GetParam().content);
    auto runs = marks(path);
    EXPECT_EQ(runs, GetParam().expected) << describe(runs);
}

INSTANTIATE_TEST_SUITE_P(GetCtrlAMarks, ContentRuns, ::testing::ValuesIn(k_content_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetCtrlAMarks, ExampleRunReadsBackExactly)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", 1}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse("[[70, 699, 40, 12]]"));
}

// Text placed at x = 560 (X = 558), "Hello World" is 88 wide uncut.
const std::string k_wide_line = "BT /F1 10 Tf 560 700 Td (Hello World) Tj ET";

struct StructureCase {
    const char* name;
    PageSpec page;
    std::function<void(QPDF&)> customize;
    std::vector<TextRun> expected;
};

PageSpec page_with(std::string content, std::string media_box = "[0 0 612 792]")
{
    PageSpec spec;
    spec.contents = {std::move(content)};
    spec.media_box = std::move(media_box);
    return spec;
}

// page → form 1 → … → form `levels`; form i shows text at y = 100 i.
void nest_forms(QPDF& qpdf, int levels)
{
    QPDFObjectHandle holder = page_object(qpdf, 0);
    for (int i = 1; i <= levels; ++i) {
        QPDFObjectHandle form =
            add_form(qpdf, "BT /F1 10 Tf 72 " + std::to_string(100 * i) + " Td (Hello) Tj ET /Fx Do");
        add_xobject(holder, "Fx", form);
        holder = form;
    }
}

// A widget whose normal appearance shows "Hello" at (2, 5) in a 100 × 20 box.
void add_widget(QPDF& qpdf, const std::string& entries, const std::string& appearance_extra = "",
                const std::string& appearance_content = "BT /F1 10 Tf 2 5 Td (Hello) Tj ET")
{
    QPDFObjectHandle appearance =
        add_stream(qpdf, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] " + appearance_extra + " >>",
                   appearance_content);
    QPDFObjectHandle page = page_object(qpdf, 0);
    QPDFObjectHandle annotation = add_annotation(qpdf, page, "<< /Type /Annot " + entries + " >>");
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    annotation.replaceKey("/AP", ap);
}

const std::string k_widget = "/Subtype /Widget /Rect [100 500 200 520]";

const StructureCase k_structure_cases[] = {
    {"page_width_from_media_box", page_with(k_wide_line, "[0 0 612 792]"), {}, {{558, 699, 54, 12}}},
    {"corners_swapped_width_absolute", page_with(k_wide_line, "[612 0 0 792]"), {}, {{558, 699, 54, 12}}},
    {"origin_ignored_for_cut", page_with(k_wide_line, "[100 0 712 792]"), {}, {{558, 699, 54, 12}}},
    {"missing_upper_x_counts_595", page_with(k_wide_line, "[0 0]"), {}, {{558, 699, 37, 12}}},
    {"no_media_box_595", page_with(k_wide_line),
     [](QPDF& q) { page_object(q, 0).removeKey("/MediaBox"); }, {{558, 699, 37, 12}}},
    {"inherited_media_box_not_read", page_with(k_wide_line),
     [](QPDF& q) {
         page_object(q, 0).removeKey("/MediaBox");
         q.getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 1000 1000]"));
     },
     {{558, 699, 37, 12}}},
    // Forms: levels 1 to 4 give runs, the fifth is not read.
    {"forms_four_levels_deep", page_with("/Fx Do"), [](QPDF& q) { nest_forms(q, 5); },
     {{70, 99, 40, 12}, {70, 199, 40, 12}, {70, 299, 40, 12}, {70, 399, 40, 12}}},
    {"form_matrix_before_ctm", page_with("1 0 0 1 0 50 cm /Fm Do"),
     [](QPDF& q) {
         add_xobject(page_object(q, 0), "Fm",
                     add_form(q, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET", "/Matrix [2 0 0 2 100 0]"));
     },
     // (72, 700) × form matrix = (244, 1400), then the CTM: (244, 1450); s stays 10.
     {{242, 1449, 40, 12}}},
    {"form_has_fresh_state_and_caller_keeps_its_own",
     page_with("BT /F1 30 Tf 10 10 Td /Fm Do (Hi) Tj ET"),
     [](QPDF& q) { add_xobject(page_object(q, 0), "Fm", add_form(q, "BT 72 700 Td (Hello) Tj ET")); },
     {{70, 699, 48, 14}, {8, 9, 48, 32}}},
    {"image_and_unknown_names_ignored", page_with("/Im Do /Nope Do"),
     [](QPDF& q) {
         add_xobject(page_object(q, 0), "Im",
                     add_stream(q, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 >>",
                                "BT 72 700 Td (Hello) Tj ET"));
     },
     {}},
    // Widgets: the appearance box is fitted to the rectangle.
    {"widget_placed_on_rect", page_with(""), [](QPDF& q) { add_widget(q, k_widget); }, {{100, 504, 40, 12}}},
    {"widget_scaled_box_not_size", page_with(""),
     [](QPDF& q) { add_widget(q, "/Subtype /Widget /Rect [300 540 100 500]"); },
     // sx = sy = 2: origin (2, 5) lands on (104, 510); s stays 10.
     {{102, 509, 40, 12}}},
    {"widget_appearance_matrix_first", page_with(""),
     [](QPDF& q) { add_widget(q, "/Subtype /Widget /Rect [100 500 120 600]", "/Matrix [0 1 -1 0 0 0]"); },
     // Rotated box spans x −20..0, y 0..100: AA = [0 1 −1 0 120 500], (2, 5) → (115, 502).
     {{113, 501, 40, 12}}},
    {"widget_hidden", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 2"); }, {}},
    {"widget_no_view", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 32"); }, {}},
    {"widget_print_flag_shown", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 4"); },
     {{100, 504, 40, 12}}},
    {"widget_flags_saturate", page_with(""), [](QPDF& q) { add_widget(q, k_widget + " /F 4294967295"); }, {}},
    {"not_a_widget", page_with(""),
     [](QPDF& q) { add_widget(q, "/Subtype /FreeText /Rect [100 500 200 520]"); }, {}},
    {"widget_without_bbox_skipped", page_with(""),
     [](QPDF& q) {
         add_widget(q, k_widget);
         page_object(q, 0).getKey("/Annots").getArrayItem(0).getKey("/AP").getKey("/N").getDict().removeKey(
             "/BBox");
     },
     {}},
    {"direct_annotation_skipped", page_with(""),
     [](QPDF& q) {
         add_widget(q, k_widget);
         QPDFObjectHandle annots = page_object(q, 0).getKey("/Annots");
         annots.setArrayItem(0, annots.getArrayItem(0).shallowCopy());
     },
     {}},
    {"checkbox_off_state_shows_nothing", page_with(""),
     [](QPDF& q) {
         QPDFObjectHandle on = add_form(q, "BT /F1 10 Tf 2 5 Td (Yes) Tj ET", "/BBox [0 0 100 20]");
         QPDFObjectHandle off = add_form(q, "0 g 0 0 10 10 re f", "/BBox [0 0 100 20]");
         QPDFObjectHandle annotation = add_annotation(q, page_object(q, 0), "<< " + k_widget + " /AS /Off >>");
         QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
         states.replaceKey("/On", on);
         states.replaceKey("/Off", off);
         QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
         ap.replaceKey("/N", states);
         annotation.replaceKey("/AP", ap);
     },
     {}},
    {"checkbox_on_state_shows_its_text", page_with(""),
     [](QPDF& q) {
         QPDFObjectHandle on = add_form(q, "BT /F1 10 Tf 2 5 Td (Yes) Tj ET", "/BBox [0 0 100 20]");
         QPDFObjectHandle annotation = add_annotation(q, page_object(q, 0), "<< " + k_widget + " /AS /On >>");
         QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
         states.replaceKey("/On", on);
         QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
         ap.replaceKey("/N", states);
         annotation.replaceKey("/AP", ap);
     },
     {{100, 504, 24, 12}}},
    {"page_runs_then_widgets_in_annots_order", page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET"),
     [](QPDF& q) {
         add_widget(q, "/Subtype /Widget /Rect [300 300 400 320]");
         add_widget(q, k_widget);
     },
     {{70, 699, 40, 12}, {300, 304, 40, 12}, {100, 504, 40, 12}}},
    {"widget_appearance_draws_form", page_with(""),
     [](QPDF& q) {
         add_widget(q, k_widget, "", "/Fm Do");
         QPDFObjectHandle appearance = page_object(q, 0).getKey("/Annots").getArrayItem(0).getKey("/AP").getKey("/N");
         add_xobject(appearance, "Fm", add_form(q, "BT /F1 10 Tf 2 5 Td (Hello) Tj ET"));
     },
     {{100, 504, 40, 12}}},
};

void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

class StructureRuns : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureRuns, MatchTheRunModel)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {GetParam().page}, GetParam().customize);
    auto runs = marks(path);
    EXPECT_EQ(runs, GetParam().expected) << describe(runs);
}

INSTANTIATE_TEST_SUITE_P(GetCtrlAMarks, StructureRuns, ::testing::ValuesIn(k_structure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetCtrlAMarks, UnknownPageGivesEmptyArray)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    for (ArgsJson page : {ArgsJson(0), ArgsJson(2), ArgsJson(4294967295u)}) {
        auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", page}});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, Json::array()) << page;
    }
}

TEST(GetCtrlAMarks, SecondPageByNumber)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {page_with("BT /F1 10 Tf 72 700 Td (Hello) Tj ET"), page_with("BT /F1 10 Tf 72 600 Td (Hi) Tj ET")});
    EXPECT_EQ(marks(path, 2), (std::vector<TextRun>{{70, 599, 20, 12}}));
}

TEST(GetCtrlAMarks, CompressedContentIsRead)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    std::string compressed = dir.file("compressed.pdf");
    auto tool = run_tool({"qpdf", "--compress-streams=y", "--object-streams=generate", path, compressed});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(marks(compressed), (std::vector<TextRun>{{70, 699, 40, 12}}));
}

TEST(GetCtrlAMarks, LoadFailureIsReported)
{
    TempDir dir;
    auto result = call("get_ctrl_a_marks", {{"filePath", dir.file("missing.pdf")}, {"page", 1}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Cannot open PDF: ", 0), 0u) << result.error();
}

}  // namespace

namespace {

using namespace testing_support;
using namespace inspect_tests;

// A form that draws itself a hundred times must not keep the command busy for hours: the walk
// stops after a bounded amount of work and answers with the runs found so far.
TEST(GetCtrlAMarks, SelfDrawingFormEnds)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {PageSpec{{"/Fx Do"}}}, [](QPDF& q) {
        std::string content = "BT /F1 10 Tf 72 700 Td (Hello) Tj ET";
        for (int i = 0; i < 100; ++i)
            content += " /Fx Do";
        QPDFObjectHandle form = add_form(q, content);
        add_xobject(form, "Fx", form);
        add_xobject(page_object(q, 0), "Fx", form);
    });
    auto result = call("get_ctrl_a_marks", {{"filePath", path}, {"page", 1}});
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(result->empty());
    EXPECT_EQ(result->at(0), Json::parse("[70, 699, 40, 12]"));
}

TEST(GetCtrlAMarks, ThroughHeadlessMode)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    auto run = invoke("get_ctrl_a_marks", ArgsJson{{"filePath", path}, {"page", 1}}.dump());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "[[70.0,699.0,40.0,12.0]]\n");
}

}  // namespace

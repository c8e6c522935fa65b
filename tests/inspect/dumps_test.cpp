// dump_page_text and dump_text_ops through the command table: whole reports compared character
// for character.
#include <functional>

#include <gtest/gtest.h>

#include "inspect_support.h"

namespace {

using namespace testing_support;
using namespace inspect_tests;

// "(n, g)" of an object in the written file, found by `locate` on the loaded document.
std::string id_in(const std::string& path, const std::function<QPDFObjectHandle(QPDF&)>& locate)
{
    auto qpdf = load(path);
    QPDFObjGen og = locate(*qpdf).getObjGen();
    return "(" + std::to_string(og.getObj()) + ", " + std::to_string(og.getGen()) + ")";
}

std::string xobject_id(const std::string& path, const std::string& name)
{
    return id_in(path, [&](QPDF& q) { return page_object(q, 0).getKey("/Resources").getKey("/XObject").getKey(name); });
}

std::string annotation_id(const std::string& path, int index)
{
    return id_in(path, [&](QPDF& q) { return page_object(q, 0).getKey("/Annots").getArrayItem(index); });
}

std::string report(const std::string& command, const ArgsJson& args)
{
    auto result = call(command, args);
    EXPECT_TRUE(result) << (result ? "" : result.error().text);
    return result ? result->get<std::string>() : std::string();
}

std::string page_text(const std::string& path) { return report("dump_page_text", {{"filePath", path}, {"pageIndex", 0}}); }

const std::string k_no_forms_no_annots =
    "\n=== FORM XOBJECTS ===\n  XObject entries in Resources: 0\n\n=== ANNOTATIONS ===\n  No Annots entry\n";

struct MainStreamCase {
    const char* name;
    std::string content;
    std::string main_section;  // the report up to the form section
};

const MainStreamCase k_main_cases[] = {
    {"text_under_cm_two_on_one_line",
     "1 0 0 1 100 200 cm BT /F1 12 Tf 72 720 Td (Invoice) Tj (Total) Tj ET",
     "=== MAIN STREAM ===\n"
     "  2 text entries\n"
     "  pos=(172.0,920.0) text=\"Invoice\"\n"
     // Helvetica at 12: "Invoice" is 38.016 wide.
     "  pos=(210.0,920.0) text=\"Total\"\n"
     "  Do calls (XObject invocations): 0\n"},
    {"text_forms_and_escaping",
     "BT (a\"b\\\\c\\nd\\001e\\377) Tj (caf\\303\\251) Tj [(Tw) -50 (o)] TJ 5 Tj /N Tj Tj (str) TJ "
     "(skip) ' 1 2 (skip) \" ET (outside) Tj",
     "=== MAIN STREAM ===\n"
     "  7 text entries\n"
     "  pos=(0.0,0.0) text=\"a\\\"b\\\\c\\nd\\u{1}e\xEF\xBF\xBD\"\n"
     "  pos=(0.0,0.0) text=\"caf\xC3\xA9\"\n"
     "  pos=(0.0,0.0) text=\"Two\"\n"
     "  pos=(0.0,0.0) text=\"5\"\n"
     "  pos=(0.0,0.0) text=\"/N\"\n"
     "  pos=(0.0,0.0) text=\"\"\n"
     "  pos=(0.0,0.0) text=\"(str)\"\n"
     "  Do calls (XObject invocations): 0\n"},
    // Tm scales later moves; TD sets the leading T* uses; q/Q restore the CTM; an extra Q is ignored.
    {"text_state_and_matrix_stack",
     "Q q 1 0 0 1 0 100 cm BT 14 TL 2 0 0 2 10 10 Tm 5 5 Td (a) Tj T* (b) Tj 0 -10 TD (c) Tj T* (d) Tj ET Q "
     "BT (e) Tj ET",
     "=== MAIN STREAM ===\n"
     "  5 text entries\n"
     "  pos=(20.0,120.0) text=\"a\"\n"
     "  pos=(20.0,92.0) text=\"b\"\n"
     "  pos=(20.0,72.0) text=\"c\"\n"
     "  pos=(20.0,52.0) text=\"d\"\n"
     "  pos=(0.0,0.0) text=\"e\"\n"
     "  Do calls (XObject invocations): 0\n"},
    {"empty_page", "",
     "=== MAIN STREAM ===\n"
     "  0 text entries\n"
     "  Do calls (XObject invocations): 0\n"},
};

void PrintTo(const MainStreamCase& c, std::ostream* os) { *os << c.name; }

class DumpPageTextMain : public ::testing::TestWithParam<MainStreamCase> {};

TEST_P(DumpPageTextMain, Report)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, GetParam().content);
    EXPECT_EQ(page_text(path), GetParam().main_section + k_no_forms_no_annots);
}

INSTANTIATE_TEST_SUITE_P(DumpPageText, DumpPageTextMain, ::testing::ValuesIn(k_main_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DumpPageText, FormsAtEachDrawWithTheirText)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {TestPage{{"/Fm1 Do q 1 0 0 1 10 20 cm /Im1 Do /Fm1 Do Q /Nope Do 5 Do"}}}, [](QPDF& q) {
        QPDFObjectHandle page = page_object(q, 0);
        QPDFObjectHandle fm1 = add_form(q, "BT 100 200 Td (Half) Tj ET /Fm2 Do", "/Matrix [0.5 0 0 0.5 0 0]");
        add_xobject(fm1, "Fm2", add_form(q, "BT (Deep) Tj ET"));
        add_xobject(page, "Fm1", fm1);
        add_xobject(page, "Im1",
                    add_stream(q, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 >>",
                               "x"));
    });
    std::string fm1 = xobject_id(path, "/Fm1"), im1 = xobject_id(path, "/Im1");
    EXPECT_EQ(page_text(path),
              "=== MAIN STREAM ===\n"
              "  0 text entries\n"
              "  Do calls (XObject invocations): 5\n"
              "    Do /Fm1\n"
              "    Do /Im1\n"
              "    Do /Fm1\n"
              "    Do /Nope\n"
              "\n=== FORM XOBJECTS ===\n"
              "  XObject entries in Resources: 2\n"
              "  XObj /Fm1 Subtype=Form id=" + fm1 + "\n"
              "    CTM at Do: [1.00 0.00 0.00 1.00 0.00 0.00]\n"
              "    XObj/Matrix: [0.50 0.00 0.00 0.50 0.00 0.00]\n"
              "    1 text entries (in page space dupa transformare)\n"
              "      pos=(50.0,100.0) text=\"Half\"\n"
              "  XObj /Im1 Subtype=Image id=" + im1 + "\n"
              "    CTM at Do: [1.00 0.00 0.00 1.00 10.00 20.00]\n"
              "  XObj /Fm1 Subtype=Form id=" + fm1 + "\n"
              "    CTM at Do: [1.00 0.00 0.00 1.00 10.00 20.00]\n"
              "    XObj/Matrix: [0.50 0.00 0.00 0.50 0.00 0.00]\n"
              "    1 text entries (in page space dupa transformare)\n"
              "      pos=(60.0,120.0) text=\"Half\"\n"
              "\n=== ANNOTATIONS ===\n"
              "  No Annots entry\n");
}

TEST(DumpPageText, FormEntriesCutAfterThirty)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    std::string form_content = "BT";
    for (int i = 0; i < 31; ++i)
        form_content += " (x) Tj";
    form_content += " ET";
    build_pdf(path, {TestPage{{"/Fm1 Do"}}},
              [&](QPDF& q) { add_xobject(page_object(q, 0), "Fm1", add_form(q, form_content)); });
    std::string expected = "=== MAIN STREAM ===\n"
                           "  0 text entries\n"
                           "  Do calls (XObject invocations): 1\n"
                           "    Do /Fm1\n"
                           "\n=== FORM XOBJECTS ===\n"
                           "  XObject entries in Resources: 1\n"
                           "  XObj /Fm1 Subtype=Form id=" + xobject_id(path, "/Fm1") + "\n"
                           "    CTM at Do: [1.00 0.00 0.00 1.00 0.00 0.00]\n"
                           "    XObj/Matrix: [1.00 0.00 0.00 1.00 0.00 0.00]\n"
                           "    31 text entries (in page space dupa transformare)\n";
    for (int i = 0; i < 30; ++i)
        expected += "      pos=(0.0,0.0) text=\"x\"\n";
    expected += "      ... (+1 more)\n"
                "\n=== ANNOTATIONS ===\n"
                "  No Annots entry\n";
    EXPECT_EQ(page_text(path), expected);
}

TEST(DumpPageText, CompressedFormIsDecoded)
{
    TempDir dir;
    std::string plain = dir.file("plain.pdf");
    build_pdf(plain, {TestPage{{"/Fm1 Do"}}},
              [](QPDF& q) { add_xobject(page_object(q, 0), "Fm1", add_form(q, "BT 7 8 Td (Packed) Tj ET")); });
    std::string path = dir.file("in.pdf");
    auto tool = run_tool({"qpdf", "--compress-streams=y", plain, path});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_NE(page_text(path).find("    1 text entries (in page space dupa transformare)\n"
                                   "      pos=(7.0,8.0) text=\"Packed\"\n"),
              std::string::npos);
}

TEST(DumpPageText, Annotations)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {TestPage{{""}}}, [](QPDF& q) {
        QPDFObjectHandle page = page_object(q, 0);
        add_annotation(q, page, "<< /Type /Annot /Subtype /Text /Rect [10 20 110.5 40] /Contents (Note \"hi\"\\n) >>");
        add_annotation(q, page, "<< /Type /Annot >>");
        add_annotation(q, page, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>", true);
        add_annotation(q, page, "<< /Type /Annot /Subtype /Square /Rect [1 /x 3 4] >>");
    });
    std::string expected = "=== MAIN STREAM ===\n"
                           "  0 text entries\n"
                           "  Do calls (XObject invocations): 0\n"
                           "\n=== FORM XOBJECTS ===\n"
                           "  XObject entries in Resources: 0\n"
                           "\n=== ANNOTATIONS ===\n"
                           "  4 annotation(s)\n"
                           "  Annot id=" + annotation_id(path, 0) +
                           " Subtype=Text Rect=[10.0,20.0,110.5,40.0] Contents=\"Note \\\"hi\\\"\\n\"\n"
                           "  Annot id=" + annotation_id(path, 1) + " Subtype=? Rect=[] Contents=\"\"\n"
                           "  Annot id=" + annotation_id(path, 3) + " Subtype=Square Rect=[1.0,3.0,4.0] Contents=\"\"\n";
    EXPECT_EQ(page_text(path), expected);
}

TEST(DumpPageText, Errors)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "");
    auto missing_page = call("dump_page_text", {{"filePath", path}, {"pageIndex", 1}});
    ASSERT_FALSE(missing_page);
    EXPECT_EQ(missing_page.error().text, "Page 2 not found");
    auto missing_file = call("dump_page_text", {{"filePath", dir.file("none.pdf")}, {"pageIndex", 0}});
    ASSERT_FALSE(missing_file);
    EXPECT_EQ(missing_file.error().text.rfind("Cannot open PDF: ", 0), 0u) << missing_file.error();
}

struct OpsCase {
    const char* name;
    std::string content;
    float x_min, x_max;
    std::string expected;
    std::function<void(QPDF&)> customize = {};
};

std::string repeated(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

const OpsCase k_ops_cases[] = {
    {"keeps_55_drops_49_9", "BT /F1 12 Tf 55 700 Td (A) Tj ET BT 49.9 700 Td (B) Tj ET", 100, 200,
     "op=Tj px=55.00 py=700.00 font=F1/12.0 null=false bytes=41\n"},
    {"upper_bound_included", "BT 250 700 Td (A) Tj ET BT 250.1 700 Td (B) Tj ET", 100, 200,
     "op=Tj px=250.00 py=700.00 font=?/0.0 null=false bytes=41\n"},
    {"zero_bytes_and_tj_arrays",
     "BT /F1 12 Tf 100 700 Td <0041> Tj [(A) -100 (B)] TJ [(C) -50.6 3.2 /x <>] TJ ET", 100, 200,
     "op=Tj px=100.00 py=700.00 font=F1/12.0 null=true bytes=00 41\n"
     // Each starts where the text before it ended: code 0 has no width, A is 8.004, -100 is 1.2.
     "op=TJ px=108.00 py=700.00 font=F1/12.0 null=true bytes=[41] (-100) [42]\n"
     "op=TJ px=125.21 py=700.00 font=F1/12.0 null=false bytes=[43] (-51) (3) []\n"},
    {"quote_operators_listed", "BT /F1 12 Tf 14 TL 100 700 Td (Hi) ' 1 2 (Hi) \" ET", 100, 200,
     // Each moves to the next line before it shows its text.
     "op=' px=100.00 py=686.00 font=F1/12.0 null=false bytes=48 69\n"
     "op=\" px=100.00 py=672.00 font=F1/12.0 null=false bytes=?\n"},
    {"outside_text_block_too", "/F1 9 Tf 150 0 Td (A) Tj", 100, 200,
     "op=Tj px=150.00 py=0.00 font=F1/9.0 null=false bytes=41\n"},
    {"ctm_applied", "q 1 0 0 1 100 0 cm BT 50 700 Td (A) Tj ET Q BT 40 700 Td (B) Tj ET", 100, 200,
     "op=Tj px=150.00 py=700.00 font=?/0.0 null=false bytes=41\n"},
    {"td_needs_two_numbers_t_star_follows_leading", "BT 100 700 Td /a 5 Td 5 Td 14 TL T* (A) Tj ET", 100, 200,
     "op=Tj px=100.00 py=686.00 font=?/0.0 null=false bytes=41\n"},
    {"tm_scales_td", "BT 2 0 0 2 50 50 Tm 25 0 TD (A) Tj ET", 100, 200,
     "op=Tj px=100.00 py=50.00 font=?/0.0 null=false bytes=41\n"},
    {"bt_resets_origin_not_font", "BT /F1 12 Tf 500 0 Td ET BT (A) Tj ET", 0, 100,
     "op=Tj px=0.00 py=0.00 font=F1/12.0 null=false bytes=41\n"},
    // Tf without a font name changes nothing; a size that is no number keeps the last one.
    {"tf_malformed_operands", "BT /F1 12 Tf 5 6 Tf /F2 /x Tf 100 0 Td (A) Tj ET", 100, 200,
     "op=Tj px=100.00 py=0.00 font=F2/12.0 null=false bytes=41\n"},
    {"no_operand_gives_question_mark", "BT 100 0 Td Tj 5 TJ ET", 100, 200,
     "op=Tj px=100.00 py=0.00 font=?/0.0 null=false bytes=?\n"
     "op=TJ px=100.00 py=0.00 font=?/0.0 null=false bytes=?\n"},
    {"bytes_cut_at_120", "BT 100 0 Td (" + std::string(50, 'A') + ") Tj ET", 100, 200,
     "op=Tj px=100.00 py=0.00 font=?/0.0 null=false bytes=" + repeated("41 ", 40) + "\n"},
    {"nothing_near", "BT 300 0 Td (A) Tj ET", 100, 200, "No text ops found near x=100..200"},
    {"nothing_near_shortest_numbers", "", 72.5f, 300, "No text ops found near x=72.5..300"},
    // Forms are listed whatever the range, in form space: only q, Q, BT, Tm and Tf are followed.
    {"form_text_whatever_the_range", "BT 500 0 Td (far) Tj ET", 0, 1,
     "XOBJ=Fm1 op=Tj px=300.00 py=400.00 font=F2/9.0 null=false bytes=48 69\n"
     // F2 is not in the resources, so Helvetica's widths stand in: "Hi" is 8.496 wide. The
     // font set inside q … Q is gone after Q, and the form's own cm counts.
     "XOBJ=Fm1 op=TJ px=308.50 py=400.00 font=F2/9.0 null=false bytes=?\n"
     "XOBJ=Fm1 op=Tj px=20.00 py=20.00 font=?/0.0 null=false bytes=42\n"
     "XOBJ=Fm2 op=Tj px=0.00 py=0.00 font=?/0.0 null=true bytes=00 43\n",
     [](QPDF& q) {
         QPDFObjectHandle page = page_object(q, 0);
         add_xobject(page, "Fm1",
                     add_form(q, "q BT /F2 9 Tf 1 0 0 1 300 400 Tm (Hi) Tj [(A)] TJ (no) ' ET Q "
                                 "2 0 0 2 0 0 cm BT 10 10 Td (B) Tj ET"));
         add_xobject(page, "Fm2", add_form(q, "<0043> Tj"));
         add_xobject(page, "Im1",
                     add_stream(q, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 >>",
                                "BT (img) Tj ET"));
     }},
    {"page_lines_before_form_lines", "BT 150 0 Td (A) Tj ET", 100, 200,
     "op=Tj px=150.00 py=0.00 font=?/0.0 null=false bytes=41\n"
     "XOBJ=Fm1 op=Tj px=0.00 py=0.00 font=?/0.0 null=false bytes=42\n",
     [](QPDF& q) { add_xobject(page_object(q, 0), "Fm1", add_form(q, "BT (B) Tj ET")); }},
};

void PrintTo(const OpsCase& c, std::ostream* os) { *os << c.name; }

class DumpTextOps : public ::testing::TestWithParam<OpsCase> {};

TEST_P(DumpTextOps, Report)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_pdf(path, {TestPage{{c.content}}}, c.customize);
    EXPECT_EQ(report("dump_text_ops", {{"filePath", path}, {"pageIndex", 0}, {"xMin", c.x_min}, {"xMax", c.x_max}}),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(DumpTextOps, DumpTextOps, ::testing::ValuesIn(k_ops_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DumpTextOps, CompressedContentIsRead)
{
    TempDir dir;
    std::string plain = dir.file("plain.pdf");
    build_simple_pdf(plain, "BT /F1 12 Tf 150 700 Td (A) Tj ET");
    std::string path = dir.file("in.pdf");
    auto tool = run_tool({"qpdf", "--compress-streams=y", "--object-streams=generate", plain, path});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(report("dump_text_ops", {{"filePath", path}, {"pageIndex", 0}, {"xMin", 100}, {"xMax", 200}}),
              "op=Tj px=150.00 py=700.00 font=F1/12.0 null=false bytes=41\n");
}

TEST(DumpTextOps, Errors)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "");
    auto missing_page = call("dump_text_ops", {{"filePath", path}, {"pageIndex", 1}, {"xMin", 0}, {"xMax", 1}});
    ASSERT_FALSE(missing_page);
    EXPECT_EQ(missing_page.error().text, "page not found");
    // The load failure is reported as its cause alone.
    auto missing_file =
        call("dump_text_ops", {{"filePath", dir.file("none.pdf")}, {"pageIndex", 0}, {"xMin", 0}, {"xMax", 1}});
    ASSERT_FALSE(missing_file);
    EXPECT_FALSE(missing_file.error().text.empty());
    EXPECT_EQ(missing_file.error().text.find("Cannot open PDF"), std::string::npos) << missing_file.error();
    EXPECT_NE(missing_file.error().text.find("none.pdf"), std::string::npos) << missing_file.error();
}

}  // namespace

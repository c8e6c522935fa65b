// The text engine through the whole redact_areas command, checked with independent readers.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "fixtures.h"

using Json = nlohmann::json;
using testing_support::TestPage;
using testing_support::TempDir;

namespace {

Json area(float x, float y, float w, float h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

Json selection(float x, float y, float w, float h, const std::string& text)
{
    Json r = area(x, y, w, h);
    r["textToBlank"] = text;
    return r;
}

constexpr float k_text_mark_opacity = 127.0f / 255.0f;

testing_support::RunResult redact(const std::string& in, const std::string& out, const Json& rects, float opacity)
{
    Json args{{"filePath", in}, {"outputPath", out}, {"pageIndex", 0}, {"rects", rects}, {"rectOpacity", opacity}};
    return testing_support::invoke("redact_areas", args.dump());
}

std::string pdftotext(const std::string& path)
{
    auto result = testing_support::run_tool({"pdftotext", "-layout", path, "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// Every stream of the file decompressed, as one text (qpdf's QDF form).
std::string decompressed(const TempDir& dir, const std::string& path)
{
    std::string qdf = dir.file("qdf.pdf");
    auto result = testing_support::run_tool({"qpdf", "--qdf", "--object-streams=disable", path, qdf});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 3) << result.err;
    std::ifstream file(qdf, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(EngineCommand, SelectedWordsLeaveTheLineAndTheRestStays)
{
    TempDir dir;
    std::string in = dir.file("invoice.pdf");
    std::string out = dir.file("out.pdf");
    testing_support::build_simple_pdf(in, "BT /F1 12 Tf 72 700 Td (Invoice Total: 1,250 EUR) Tj ET");
    // Helvetica at 12: "Invoice " is 41.35 wide, "Total: 1,250" 63.37; the mark sits over those
    // glyphs as the page's text layer places it.
    auto result = redact(in, out, Json::array({selection(113.35f, 697.4f, 63.37f, 12, "Total: 1,250")}),
                         k_text_mark_opacity);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("1 op(s) blanked (main stream: 1, XObjects: 0)"), std::string::npos) << result.out;

    std::string text = pdftotext(out);
    EXPECT_NE(text.find("Invoice"), std::string::npos) << text;
    EXPECT_NE(text.find("EUR"), std::string::npos) << text;
    EXPECT_EQ(text.find("1,250"), std::string::npos) << text;
    EXPECT_EQ(text.find("Total"), std::string::npos) << text;
    std::string streams = decompressed(dir, out);
    EXPECT_EQ(streams.find("1,250"), std::string::npos);
    // "EUR" keeps its place: the removed words became one displacement.
    EXPECT_NE(streams.find("[(Invoice ) -"), std::string::npos);
}

struct LineCase {
    const char* name;
    std::string content;
    std::vector<std::string> gone;
};

TEST(EngineCommand, DrawnAreaOverAWholeLineLeavesNoTrace)
{
    const std::string other_line = " BT /F1 12 Tf 72 650 Td (Public line stays) Tj ET";
    const LineCase cases[] = {
        {"one Tj", "BT /F1 12 Tf 72 700 Td (Confidential salary 99,000) Tj ET", {"Confidential", "99,000"}},
        {"a kerned TJ", "BT /F1 12 Tf 72 700 Td [(Confi) 20 (dential) -250 (salary 99,000)] TJ ET",
         {"Confi", "dential", "99,000"}},
        {"several operations on the line",
         "BT /F1 12 Tf 72 700 Td (Confidential) Tj ( salary) Tj 100 0 Td (99,000) Tj ET",
         {"Confidential", "salary", "99,000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in = dir.file("in.pdf");
        std::string out = dir.file("out.pdf");
        testing_support::build_simple_pdf(in, c.content + other_line);
        auto result = redact(in, out, Json::array({area(60, 690, 450, 25)}), 1.0f);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::string text = pdftotext(out);
        std::string streams = decompressed(dir, out);
        for (const auto& word : c.gone) {
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
            EXPECT_EQ(streams.find(word), std::string::npos) << word;
        }
        EXPECT_NE(text.find("Public line stays"), std::string::npos) << text;
    }
}

// A page drawing one form twice, 300 units apart, with a text line inside the form.
void build_form_page(const std::string& path)
{
    TestPage layout;
    layout.contents = {"q /Fm1 Do Q q 1 0 0 1 0 300 cm /Fm1 Do Q"};
    testing_support::build_pdf(path, {layout}, [](QPDF& qpdf) {
        QPDFObjectHandle form = qpdf.newStream("BT /F1 12 Tf 72 100 Td (Form secret 4711) Tj ET");
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
        dict.replaceKey("/Resources", QPDFObjectHandle::parse(
                                          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
        QPDFObjectHandle page = qpdf.getAllPages().at(0);
        QPDFObjectHandle resources = page.getKey("/Resources");
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        resources.getKey("/XObject").replaceKey("/Fm1", form);
    });
}

std::size_t count(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(EngineCommand, FormDrawnTwiceLosesTheTextOnlyWhereMarked)
{
    TempDir dir;
    std::string in = dir.file("form.pdf");
    std::string out = dir.file("out.pdf");
    build_form_page(in);
    ASSERT_EQ(count(pdftotext(in), "4711"), 2u);

    // A drawn area over the upper copy only: that placement draws a copy without the text, the
    // lower one still draws the form as it was.
    auto result = redact(in, out, Json::array({area(60, 395, 300, 20)}), 1.0f);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("(main stream: 0, XObjects: 1)"), std::string::npos) << result.out;
    auto upper = testing_support::run_tool({"pdftotext", "-y", "350", "-H", "100", "-W", "612", out, "-"});
    auto lower = testing_support::run_tool({"pdftotext", "-y", "650", "-H", "100", "-W", "612", out, "-"});
    EXPECT_EQ(upper.out.find("4711"), std::string::npos) << upper.out;
    EXPECT_EQ(upper.out.find("secret"), std::string::npos) << upper.out;
    EXPECT_NE(lower.out.find("Form secret 4711"), std::string::npos) << lower.out;
}

TEST(EngineCommand, TextMarkOverAFormCopy)
{
    TempDir dir;
    std::string in = dir.file("form.pdf");
    std::string out = dir.file("out.pdf");
    build_form_page(in);
    // Helvetica at 12: "Form " is 31.33 wide, "secret" 32.68; the mark is on the upper copy.
    auto result =
        redact(in, out, Json::array({selection(103.33f, 397.4f, 32.68f, 12, "secret")}), k_text_mark_opacity);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string text = pdftotext(out);
    EXPECT_EQ(count(text, "secret"), 1u) << text;
    EXPECT_EQ(count(text, "4711"), 2u) << text;
}

TEST(EngineCommand, FormDrawnOnceIsRewrittenInPlace)
{
    TempDir dir;
    std::string in = dir.file("form.pdf");
    std::string out = dir.file("out.pdf");
    TestPage page;
    page.contents = {"q 1 0 0 1 0 300 cm /Fm1 Do Q"};
    testing_support::build_pdf(in, {page}, [](QPDF& qpdf) {
        QPDFObjectHandle form = qpdf.newStream("BT /F1 12 Tf 72 100 Td (Form secret 4711) Tj ET");
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
        QPDFObjectHandle first = qpdf.getAllPages().at(0);
        QPDFObjectHandle resources = first.getKey("/Resources");
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        resources.getKey("/XObject").replaceKey("/Fm1", form);
    });
    auto result = redact(in, out, Json::array({area(60, 395, 300, 20)}), 1.0f);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(pdftotext(out).find("4711"), std::string::npos);
    // No copy: nothing in the file holds the text any more.
    EXPECT_EQ(decompressed(dir, out).find("4711"), std::string::npos);
}

// Text that shapes a soft mask (gradient-filled text from browsers, cairo's mask with text): the
// ExtGState /GS1 holds a luminosity mask whose group shows one line, painted where "gs" sets it.
// `content` sets it once or more, `second_page` sets it on a page of its own as well.
void build_soft_mask_pages(const std::string& path, const std::string& content, bool second_page)
{
    TestPage layout;
    layout.contents = {content};
    std::vector<TestPage> pages{layout};
    if (second_page)
        pages.push_back(TestPage{{"q /GS1 gs 0 0 1 rg 0 0 612 792 re f Q"}});
    testing_support::build_pdf(path, pages, [](QPDF& qpdf) {
        QPDFObjectHandle group = qpdf.newStream("BT /F1 12 Tf 72 700 Td (Mask secret 4711) Tj ET");
        QPDFObjectHandle dict = group.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
        dict.replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency /CS /DeviceGray >>"));
        dict.replaceKey("/Resources", QPDFObjectHandle::parse(
                                          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
        QPDFObjectHandle state = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity >> >>"));
        state.getKey("/SMask").replaceKey("/G", group);
        for (QPDFObjectHandle page : qpdf.getAllPages()) {
            QPDFObjectHandle resources = page.getKey("/Resources");
            resources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary({{"/GS1", state}}));
        }
    });
}

std::string text_of_region(const std::string& path, int page, int y)
{
    std::string number = std::to_string(page);
    return testing_support::run_tool({"pdftotext", "-f", number, "-l", number, "-y", std::to_string(y), "-H", "60",
                                      "-W", "612", path, "-"})
        .out;
}

TEST(EngineCommand, TextInASoftMaskGoesWhereItIsMarked)
{
    // The mask set twice, the second time 300 units lower, and once more on page 2; the mark
    // covers the first placement's line (page y 700) only.
    TempDir dir;
    std::string in = dir.file("mask.pdf");
    std::string out = dir.file("out.pdf");
    build_soft_mask_pages(
        in, "q /GS1 gs 0 0 1 rg 0 0 612 792 re f Q q 1 0 0 1 0 -300 cm /GS1 gs 0 0 1 rg 0 0 612 792 re f Q", true);
    ASSERT_NE(text_of_region(in, 1, 70).find("Mask secret 4711"), std::string::npos) << "poppler reads mask text";

    auto result = redact(in, out, Json::array({area(60, 690, 300, 25)}), 1.0f);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("(main stream: 0, XObjects: 1)"), std::string::npos) << result.out;
    EXPECT_EQ(text_of_region(out, 1, 70).find("4711"), std::string::npos) << text_of_region(out, 1, 70);
    EXPECT_NE(text_of_region(out, 1, 370).find("Mask secret 4711"), std::string::npos);
    EXPECT_NE(text_of_region(out, 2, 70).find("Mask secret 4711"), std::string::npos);
    auto check = testing_support::run_tool({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST(EngineCommand, ASoftMaskSetOnceLeavesNoCopyOfItsText)
{
    TempDir dir;
    std::string in = dir.file("mask.pdf");
    std::string out = dir.file("out.pdf");
    build_soft_mask_pages(in, "BT /F1 12 Tf 72 600 Td (Public line) Tj ET q /GS1 gs 0 0 1 rg 0 0 612 792 re f Q",
                          false);
    auto result = redact(in, out, Json::array({area(60, 690, 300, 25)}), 1.0f);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string text = pdftotext(out);
    EXPECT_EQ(text.find("4711"), std::string::npos) << text;
    EXPECT_NE(text.find("Public line"), std::string::npos) << text;
    EXPECT_EQ(decompressed(dir, out).find("4711"), std::string::npos);
}

TEST(EngineCommand, CidTextIsMeasuredWithThePageFontWidths)
{
    TempDir dir;
    std::string in = dir.file("cid.pdf");
    std::string out = dir.file("out.pdf");
    TestPage page;
    page.contents = {"BT /C0 10 Tf 100 700 Td <000100020003000400050006> Tj ET"};
    page.resources.clear();
    testing_support::build_pdf(in, {page}, [](QPDF& qpdf) {
        QPDFObjectHandle descendant = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 1000 /W [1 [500 500 500 500 500 500]] "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"));
        QPDFObjectHandle font = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>");
        QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
        descendants.appendItem(descendant);
        font.replaceKey("/DescendantFonts", descendants);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/C0", qpdf.makeIndirectObject(font));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        // On the page tree node: the page inherits its fonts.
        qpdf.getRoot().getKey("/Pages").replaceKey("/Resources", resources);
    });
    auto result = redact(in, out, Json::array({selection(110, 698, 10, 8, "xx")}), k_text_mark_opacity);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto qpdf = testing_support::load(out);
    std::string content = testing_support::page_content_text(*qpdf, 0);
    // Glyphs 2 and 3 (5 units each by /W) are gone; without the widths an em run would cut
    // only glyph 1.
    EXPECT_NE(content.find("[<00010002> -1000 <00050006>] TJ"), std::string::npos) << content;
}

}  // namespace

namespace {

// Marked content: a span around removed glyphs loses the replacement text that viewers copy
// instead of the glyphs; a span whose glyphs all stay keeps it, and so does a shared property
// list where the other use of it is not marked.
TEST(EngineCommand, ReplacementTextOfMarkedSpansGoes)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"inline property list",
         "/Span <</ActualText <FEFF00530065006300720065007400204E0061006D0065>>> BDC BT /F1 12 Tf 72 700 Td "
         "(Secret Name) Tj ET EMC /Span <</ActualText (Public words)>> BDC BT /F1 12 Tf 72 600 Td (Public words) Tj "
         "ET EMC"},
        {"named property list, also used unmarked",
         "/Span /P1 BDC BT /F1 12 Tf 72 700 Td (Secret Name) Tj ET EMC /Span /P2 BDC BT /F1 12 Tf 72 600 Td "
         "(Public words) Tj ET EMC /Span /P1 BDC BT /F1 12 Tf 72 400 Td (Other copy) Tj ET EMC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in = dir.file("in.pdf");
        std::string out = dir.file("out.pdf");
        TestPage page;
        page.contents = {c.content};
        page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << "
                         "/P1 << /ActualText (Secret Name) /Alt (Secret Name) >> /P2 << /ActualText (Public words) >> "
                         ">> >>";
        testing_support::build_pdf(in, {page});
        auto result = redact(in, out, Json::array({area(60, 690, 200, 25)}), 1.0f);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::string text = pdftotext(out);
        EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
        EXPECT_NE(text.find("Public words"), std::string::npos) << text;
        std::string streams = decompressed(dir, out);
        EXPECT_EQ(streams.find("Secret Name) Tj"), std::string::npos);
        EXPECT_EQ(streams.find("00530065006300720065"), std::string::npos);
        EXPECT_NE(streams.find("/ActualText (Public words)"), std::string::npos);
        if (c.content.find("Other copy") != std::string::npos) {
            // The unmarked span still draws with the property list as it was.
            auto qpdf = testing_support::load(out);
            QPDFObjectHandle first = qpdf->getAllPages().at(0);
            QPDFObjectHandle properties = first.getKey("/Resources").getKey("/Properties");
            EXPECT_TRUE(properties.getKey("/P1").hasKey("/ActualText"));
            EXPECT_NE(testing_support::page_content_text(*qpdf, 0).find("/Span /P1 BDC"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// A form that another page draws keeps its text there; a form that only this page draws, even
// when other pages share the resources that name it, is rewritten in place and its text leaves
// the file.
TEST(EngineCommand, FormsOfOtherPages)
{
    struct Case {
        const char* name;
        std::string second_page;
        bool text_stays_on_second_page;
    };
    const Case cases[] = {
        {"drawn by the second page too", "q 1 0 0 1 0 300 cm /Fm1 Do Q", true},
        {"named but not drawn by the second page", "BT /F1 12 Tf 72 700 Td (Other page) Tj ET", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in = dir.file("in.pdf");
        std::string out = dir.file("out.pdf");
        TestPage first, second;
        first.contents = {"q 1 0 0 1 0 300 cm /Fm1 Do Q"};
        second.contents = {c.second_page};
        testing_support::build_pdf(in, {first, second}, [](QPDF& qpdf) {
            QPDFObjectHandle form = qpdf.newStream("BT /F1 12 Tf 72 100 Td (Form secret 4711) Tj ET");
            form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
            // One resource dictionary for both pages, as some producers write it.
            QPDFObjectHandle pages = qpdf.getAllPages().at(0);
            QPDFObjectHandle shared = qpdf.makeIndirectObject(pages.getKey("/Resources"));
            shared.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", form}}));
            for (auto page : qpdf.getAllPages())
                page.replaceKey("/Resources", shared);
        });
        auto result = redact(in, out, Json::array({area(60, 395, 300, 20)}), 1.0f);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto first_text = testing_support::run_tool({"pdftotext", "-f", "1", "-l", "1", out, "-"});
        auto second_text = testing_support::run_tool({"pdftotext", "-f", "2", "-l", "2", out, "-"});
        EXPECT_EQ(first_text.out.find("4711"), std::string::npos) << first_text.out;
        EXPECT_EQ(second_text.out.find("4711") != std::string::npos, c.text_stays_on_second_page) << second_text.out;
        if (!c.text_stays_on_second_page) {
            EXPECT_EQ(decompressed(dir, out).find("4711"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// Marks are in the page's default user space whatever the page's rotation and crop box, and the
// glyph boxes are too: a turned page or a crop box away from the origin changes nothing.
TEST(EngineCommand, RotatedPagesAndOffsetCropBoxes)
{
    const char* extras[] = {"/Rotate 90", "/Rotate 270", "/CropBox [100 100 500 760]", "/Rotate 180 /CropBox [50 50 600 780]"};
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        TempDir dir;
        std::string in = dir.file("in.pdf");
        std::string out = dir.file("out.pdf");
        TestPage page;
        // "Secret" in a line turned a quarter, and a neighbour word on its own line.
        page.contents = {"BT /F1 12 Tf 0 1 -1 0 300 200 Tm (Keep Secret Keep) Tj ET "
                         "BT /F1 12 Tf 150 600 Td (Neighbour) Tj ET"};
        page.extra_entries = extra;
        testing_support::build_pdf(in, {page});
        // Helvetica at 12: "Keep " is 28.01 long, "Secret" 36.68; the line runs up from y = 200.
        auto result = redact(in, out, Json::array({area(285, 229, 20, 36)}), 1.0f);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::string text = pdftotext(out);
        EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
        EXPECT_NE(text.find("Neighbour"), std::string::npos) << text;
        EXPECT_EQ(count(text, "Keep"), 2u) << text;
        EXPECT_EQ(decompressed(dir, out).find("Secret"), std::string::npos);
    }
}

}  // namespace

namespace {

// A font descriptor that claims glyphs 30 em tall must not put its text out of reach of a mark
// drawn over the visible letters.
TEST(EngineCommand, ImplausiblyTallFontsAreStillRemoved)
{
    TempDir dir;
    std::string in = dir.file("in.pdf");
    std::string out = dir.file("out.pdf");
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += "500 ";
    TestPage page;
    page.contents = {"BT /F1 12 Tf 72 700 Td (Hidden secret) Tj ET BT /F1 12 Tf 72 600 Td (Visible) Tj ET"};
    page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Tall /FirstChar 32 /LastChar 126 "
                     "/Widths [" + widths + "] /FontDescriptor << /Ascent 30000 /Descent -30000 >> >> >> >>";
    testing_support::build_pdf(in, {page});
    auto result = redact(in, out, Json::array({area(70, 697, 90, 13)}), 1.0f);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string streams = decompressed(dir, out);
    EXPECT_EQ(streams.find("secret"), std::string::npos);
    EXPECT_NE(streams.find("(Visible) Tj"), std::string::npos);
}

}  // namespace

// What the appearances of annotations that stay on the page draw under an area: an annotation
// beside an area keeps its place, but what its appearance draws under the area (outside the
// appearance's box, where no viewer shows it, though text extraction reads it) is cut from a copy
// that only this annotation shows.
#include "redact/appearance_cut.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace {

using testing_support::TempDir;

struct MatrixCase {
    std::string name;
    std::string form;  // the appearance's dictionary entries
    std::string rect;
    std::optional<pdf::Matrix> expected;
};

TEST(AppearanceMatrix, MapsTheBoxThroughItsMatrixOntoTheRectangle)
{
    const std::vector<MatrixCase> cases = {
        {"identity", "/BBox [0 0 100 50]", "[300 100 400 150]", pdf::Matrix{1, 0, 0, 1, 300, 100}},
        {"box_away_from_origin", "/BBox [10 20 110 70]", "[300 100 400 150]", pdf::Matrix{1, 0, 0, 1, 290, 80}},
        {"scaled_to_fit", "/BBox [0 0 50 25]", "[400 150 300 100]", pdf::Matrix{2, 0, 0, 2, 300, 100}},
        {"turned_by_matrix", "/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "[300 100 350 200]",
         pdf::Matrix{0, 1, -1, 0, 350, 100}},
        {"flat_box", "/BBox [0 0 0 50]", "[300 100 400 150]", std::nullopt},
        {"flat_rect", "/BBox [0 0 100 50]", "[300 100 300 150]", std::nullopt},
        {"no_box", "", "[300 100 400 150]", std::nullopt},
        {"rect_not_numbers", "/BBox [0 0 100 50]", "[300 100 /x 150]", std::nullopt},
    };
    QPDF qpdf;
    qpdf.emptyPDF();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPDFObjectHandle stream = qpdf.newStream("");
        QPDFObjectHandle entries = QPDFObjectHandle::parse("<< " + c.form + " >>");
        for (const auto& key : entries.getKeys())
            stream.getDict().replaceKey(key, entries.getKey(key));
        auto m = redact::appearance_matrix(stream, QPDFObjectHandle::parse(c.rect));
        ASSERT_EQ(m.has_value(), c.expected.has_value());
        if (!m)
            continue;
        for (auto [got, want] : {std::pair{m->a, c.expected->a}, {m->b, c.expected->b}, {m->c, c.expected->c},
                                 {m->d, c.expected->d}, {m->e, c.expected->e}, {m->f, c.expected->f}})
            EXPECT_NEAR(got, want, 1e-9);
    }
}

// Page 1: an annotation at (300,100)-(400,150) whose normal appearance draws a line from its
// corner up to (400,400), and whose down appearances (a state dictionary) draw the same line;
// page 2 shows the same appearances on an annotation of its own. The area (350,300)-(450,500)
// misses both rectangles and takes the line's upper end.
TEST(AppearancePaths, WhatAnAppearanceDrawsUnderTheAreaIsCutFromItsOwnCopy)
{
    TempDir dir;
    const std::string line = "0 0 m 100 300 l S";
    testing_support::build_pdf(
        dir.file("in.pdf"), {testing_support::TestPage{{"0 0 10 10 re f"}}, testing_support::TestPage{{"0 0 10 10 re f"}}},
        [&](QPDF& qpdf) {
            QPDFObjectHandle normal = qpdf.newStream(line);
            QPDFObjectHandle down = qpdf.newStream(line);
            for (QPDFObjectHandle form : {normal, down}) {
                form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 50]"));
            }
            QPDFObjectHandle states = testing_support::indirect(qpdf, "<< /On " + down.unparse() + " >>");
            for (QPDFObjectHandle page : qpdf.getAllPages()) {
                QPDFObjectHandle annotation = testing_support::indirect(
                    qpdf, "<< /Type /Annot /Subtype /Square /Rect [300 100 400 150] /AP << /N " + normal.unparse() +
                              " /D " + states.unparse() + " >> >>");
                page.replaceKey("/Annots", QPDFObjectHandle::newArray({annotation}));
            }
        });
    auto args = testing_support::redact_areas_args(
        dir.file("in.pdf"), dir.file("out.pdf"), nlohmann::json::array({testing_support::area_json(350, 300, 100, 200)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(testing_support::summary_of(run).find("2 path(s) cut"), std::string::npos) << run.out;

    auto out = testing_support::load(dir.file("out.pdf"));
    auto ap_of = [&](std::size_t page) {
        QPDFObjectHandle shown = out->getAllPages().at(page);
        return shown.getKey("/Annots").getArrayItem(0).getKey("/AP");
    };
    // The line now stops where it enters the area, (366.67,300) on the page.
    const std::string cut = "0 0 m\n66.666664 200 l\nS";
    EXPECT_EQ(testing_support::stream_text(ap_of(0).getKey("/N")), cut);
    EXPECT_EQ(testing_support::stream_text(ap_of(0).getKey("/D").getKey("/On")), cut);
    EXPECT_EQ(ap_of(0).getKey("/N").getDict().getKey("/BBox").unparse(), "[ 0 0 100 50 ]");
    // The other page's annotation shows the appearances as they were.
    EXPECT_EQ(testing_support::stream_text(ap_of(1).getKey("/N")), line);
    EXPECT_EQ(testing_support::stream_text(ap_of(1).getKey("/D").getKey("/On")), line);
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

// poppler's text of one page, annotation appearances included.
std::string poppler_text(const std::string& path, int page)
{
    return testing_support::run_tool(
               {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"})
        .out;
}

// Page 1's annotation at (300,100)-(400,150) shows "Inside" in its box and draws, outside it,
// "Outside" at (360,350) and, through the form /X1, "Shared" at (360,380): both under the area
// (350,300)-(450,500). Page 2's annotation shows /X1 through an appearance of its own.
TEST(AppearancePaths, TextAnAppearanceDrawsUnderTheAreaGoesAndItsFormsAreCopied)
{
    TempDir dir;
    testing_support::build_pdf(
        dir.file("in.pdf"), {testing_support::TestPage{{"0 0 10 10 re f"}}, testing_support::TestPage{{"0 0 10 10 re f"}}},
        [&](QPDF& qpdf) {
            const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
            QPDFObjectHandle shared = qpdf.newStream("BT /F1 12 Tf 60 280 Td (Shared) Tj ET");
            shared.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            shared.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            shared.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 400]"));
            shared.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << /F1 " + font + " >> >>"));
            auto appearance = [&](const std::string& content) {
                QPDFObjectHandle form = qpdf.newStream(content);
                form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 50]"));
                form.getDict().replaceKey("/Resources",
                                          QPDFObjectHandle::parse(&qpdf, "<< /Font << /F1 " + font + " >> /XObject << /X1 " +
                                                                  shared.unparse() + " >> >>"));
                return form;
            };
            QPDFObjectHandle first = appearance(
                "BT /F1 12 Tf 2 2 Td (Inside) Tj ET BT /F1 12 Tf 60 250 Td (Outside) Tj ET /X1 Do");
            QPDFObjectHandle second = appearance("/X1 Do");
            auto pages = qpdf.getAllPages();
            for (std::size_t p = 0; p < pages.size(); ++p) {
                QPDFObjectHandle annotation = testing_support::indirect(
                    qpdf, "<< /Type /Annot /Subtype /Square /Rect [300 100 400 150] /AP << /N " +
                              (p == 0 ? first : second).unparse() + " >> >>");
                pages[p].replaceKey("/Annots", QPDFObjectHandle::newArray({annotation}));
            }
        });
    ASSERT_NE(poppler_text(dir.file("in.pdf"), 1).find("Outside"), std::string::npos) << "poppler reads appearances";
    auto args = testing_support::redact_areas_args(
        dir.file("in.pdf"), dir.file("out.pdf"), nlohmann::json::array({testing_support::area_json(350, 300, 100, 200)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(testing_support::summary_of(run).find("XObjects: 2"), std::string::npos) << run.out;

    const std::string first = poppler_text(dir.file("out.pdf"), 1);
    EXPECT_EQ(first.find("Outside"), std::string::npos) << first;
    EXPECT_EQ(first.find("Shared"), std::string::npos) << first;
    EXPECT_NE(first.find("Inside"), std::string::npos) << first;
    const std::string second = poppler_text(dir.file("out.pdf"), 2);
    EXPECT_NE(second.find("Shared"), std::string::npos) << second;
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

// Page 1 of `qpdf` gets an annotation at (300,100)-(400,150) showing `normal`.
void annotate_first_page(QPDF& qpdf, QPDFObjectHandle normal)
{
    QPDFObjectHandle annotation = testing_support::indirect(
        qpdf, "<< /Type /Annot /Subtype /Square /Rect [300 100 400 150] /AP << /N " + normal.unparse() + " >> >>");
    QPDFObjectHandle page = qpdf.getAllPages().at(0);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({annotation}));
}

// in.pdf redacted to out.pdf under the area (350,300)-(450,500), which misses that annotation.
testing_support::RunResult redact_under_area(TempDir& dir)
{
    auto args = testing_support::redact_areas_args(
        dir.file("in.pdf"), dir.file("out.pdf"), nlohmann::json::array({testing_support::area_json(350, 300, 100, 200)}));
    return testing_support::invoke("redact_areas", args.dump());
}

// The appearance draws, outside its box and under the area, an image object and an inline image
// of pure red: after the cut neither holds a red sample.
TEST(AppearancePaths, ImagesAnAppearanceDrawsUnderTheAreaArePainted)
{
    TempDir dir;
    std::string samples;
    for (int k = 0; k < 4; ++k)
        samples += std::string("\xff\x00\x00", 3);
    const std::string red_hex = "FF0000FF0000FF0000FF0000";
    testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"0 0 10 10 re f"}}}, [&](QPDF& qpdf) {
        QPDFObjectHandle image = qpdf.newStream(samples);
        QPDFObjectHandle entries = QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
        for (const auto& key : entries.getKeys())
            image.getDict().replaceKey(key, entries.getKey(key));
        QPDFObjectHandle normal = qpdf.newStream("q 20 0 0 20 60 250 cm /Im1 Do Q q 20 0 0 20 60 280 cm BI /W 2 /H 2 "
                                                 "/CS /RGB /BPC 8 /F /AHx ID " + red_hex + "> EI Q");
        normal.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 50]"));
        normal.getDict().replaceKey("/Resources",
                                    QPDFObjectHandle::parse(&qpdf, "<< /XObject << /Im1 " + image.unparse() + " >> >>"));
        annotate_first_page(qpdf, normal);
    });
    auto run = redact_under_area(dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    auto out = testing_support::load(dir.file("out.pdf"));
    QPDFObjectHandle page = out->getAllPages().at(0);
    QPDFObjectHandle shown = page.getKey("/Annots").getArrayItem(0).getKey("/AP").getKey("/N");
    const std::string content = testing_support::stream_text(shown);
    EXPECT_EQ(content.find(red_hex), std::string::npos) << content;
    EXPECT_NE(content.find("BI"), std::string::npos) << content;
    QPDFObjectHandle painted = shown.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im1");
    ASSERT_TRUE(painted.isStream());
    // Wholly under the area: a uniform grey picture of the same size.
    EXPECT_EQ(painted.getDict().getKey("/Width").getIntValue(), 2);
    EXPECT_EQ(painted.getDict().getKey("/Height").getIntValue(), 2);
    EXPECT_EQ(testing_support::stream_text(painted).find('\xff'), std::string::npos);
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

TEST(AppearancePaths, AnAppearanceThatCannotBeReadFailsTheCommand)
{
    TempDir dir;
    testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"0 0 10 10 re f"}}}, [&](QPDF& qpdf) {
        QPDFObjectHandle normal = qpdf.newStream("0 0 m 100 300 l S");
        normal.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 50]"));
        // Data that no filter reading it gives back.
        normal.replaceStreamData("not flate data", QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        annotate_first_page(qpdf, normal);
    });
    auto run = redact_under_area(dir);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(testing_support::error_of(run).find("an annotation's appearance"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
}

}  // namespace

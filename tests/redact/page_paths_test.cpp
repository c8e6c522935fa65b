// Painted paths cut by opaque areas: one painting operation at a time (what it is written as),
// a page with its forms (what is copied, what stays), and the whole command (what a reader of
// the output finds).
#include "redact/page_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_helpers.h"
#include "fixtures.h"
#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"
#include "redact/path_paint.h"

namespace {

using engine_test::area;
using engine_test::ops;
using engine_test::text;
using testing_support::TempDir;

struct PaintCutCase {
    std::string name;
    std::string content;       // construction operations through the painting one
    redact::RedactRect area;   // page space; the path is drawn under the identity
    std::string expected;      // the replacement, empty when the path stays
};

std::ostream& operator<<(std::ostream& out, const PaintCutCase& c) { return out << c.name; }

class PathPaintCutTest : public ::testing::TestWithParam<PaintCutCase> {};

TEST_P(PathPaintCutTest, WritesTheCutPath)
{
    const PaintCutCase& c = GetParam();
    pdf::OperationList list = ops(c.content);
    std::vector<redact::RedactRect> rects{c.area};
    auto cut = redact::cut_path_paint(list, redact::areas_under({}, rects));
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->has_value() ? text((*cut)->ops) : "", c.expected);
    if (cut->has_value()) {
        EXPECT_TRUE((*cut)->group.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathPaintCutTest,
    ::testing::Values(
        PaintCutCase{"stroke_outside_stays", "300 300 m 310 310 l S", area(40, -10, 20, 20), ""},
        PaintCutCase{"fill_outside_stays", "0 0 100 50 re f", area(200, 200, 20, 20), ""},
        PaintCutCase{"stroke_split", "0 0 m 100 0 l S", area(40, -10, 20, 20), "0 0 m\n40 0 l\n60 0 m\n100 0 l\nS"},
        PaintCutCase{"closed_stroke_opens_at_the_exit", "0 0 m 100 0 l 100 50 l s", area(40, -10, 20, 20),
                     "60 0 m\n100 0 l\n100 50 l\n0 0 l\n40 0 l\nS"},
        PaintCutCase{"fill_takes_the_chord", "0 0 100 50 re f", area(80, -10, 40, 70),
                     "80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nf"},
        PaintCutCase{"even_odd_rule_kept", "0 0 100 50 re f*", area(80, -10, 40, 70),
                     "80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nf*"},
        PaintCutCase{"fill_and_stroke_become_two", "0 0 100 50 re B", area(80, -10, 40, 70),
                     "80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nf\n80 50 m\n0 50 l\n0 0 l\n80 0 l\nS"},
        PaintCutCase{"fill_and_stroke_stay_one_when_subpaths_go_whole", "0 0 10 10 re 200 200 10 10 re B",
                     area(-5, -5, 20, 20), "200 200 m\n210 200 l\n210 210 l\n200 210 l\nh\nB"},
        PaintCutCase{"stroke_wholly_inside_paints_nothing", "1 1 m 5 5 l S", area(0, 0, 10, 10), ""},
        PaintCutCase{"clip_wholly_inside_clips_everything", "0 0 10 10 re W n", area(-5, -5, 20, 20),
                     "-5 -5 m\nh\nW\nn"},
        PaintCutCase{"stroked_clip_sets_the_clip_after_the_stroke", "0 0 100 50 re W S", area(80, -10, 40, 70),
                     "80 50 m\n0 50 l\n0 0 l\n80 0 l\nS\n80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nW\nn"}),
    [](const ::testing::TestParamInfo<PaintCutCase>& tested) { return tested.param.name; });

TEST(PathPaintCut, AStrokeWhollyInsideLeavesNoOperation)
{
    // Distinguishes "nothing changed" from "nothing left": the path is replaced by no operation.
    auto cut = redact::cut_path_paint(ops("1 1 m 5 5 l S"), redact::areas_under({}, std::vector{area(0, 0, 10, 10)}));
    ASSERT_TRUE(cut && cut->has_value());
    EXPECT_TRUE((*cut)->ops.empty());
}

TEST(PathPaintCut, CurvesStayCurves)
{
    // v and y curves are written as c, cut where they cross the area.
    auto cut = redact::cut_path_paint(ops("0 0 m 50 100 100 0 v 150 -50 200 0 y S"),
                                      redact::areas_under({}, std::vector{area(40, 0, 20, 200)}));
    ASSERT_TRUE(cut && cut->has_value());
    std::string written = text((*cut)->ops);
    EXPECT_EQ(written.find(" v"), std::string::npos) << written;
    EXPECT_EQ(written.find(" y"), std::string::npos) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), 'c'), 3) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), 'm'), 2) << written;
}

TEST(PathPaintCut, FillAndStrokeUnderTransparencyComeApartForOneGroup)
{
    // The clip still takes effect after the paint, outside the group.
    auto cut = redact::cut_path_paint(ops("0 0 100 50 re W B"), redact::areas_under({}, std::vector{area(80, -10, 40, 70)}),
                                      true);
    ASSERT_TRUE(cut && cut->has_value());
    EXPECT_EQ(text((*cut)->group), "80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nf\n80 50 m\n0 50 l\n0 0 l\n80 0 l\nS");
    EXPECT_EQ(text((*cut)->ops), "80 50 m\n0 50 l\n0 0 l\n80 0 l\n80 50 l\nh\nW\nn");
    // A path that stays one operation needs no group.
    auto whole = redact::cut_path_paint(ops("0 0 10 10 re 200 200 10 10 re B"),
                                        redact::areas_under({}, std::vector{area(-5, -5, 20, 20)}), true);
    ASSERT_TRUE(whole && whole->has_value());
    EXPECT_TRUE((*whole)->group.empty());
}

// A document whose pages draw the same form; page 1 draws a path of its own as well.
struct FormPages {
    pdf::Document document = testing_support::empty_document();
    QPDFObjectHandle form;
    std::vector<QPDFObjectHandle> pages;
};

FormPages form_pages(const std::string& page_content, const std::string& form_content)
{
    FormPages f;
    QPDF& qpdf = f.document.get();
    f.form = qpdf.newStream(form_content);
    f.form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    f.form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    f.form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 600 800]"));
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle page = testing_support::add_page(
            qpdf, "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /XObject << /Fm " +
                      testing_support::ref(f.form) + " >> >> >>");
        page.replaceKey("/Contents", qpdf.newStream(i == 0 ? page_content : "/Fm Do"));
        f.pages.push_back(page);
    }
    return f;
}

bool ends_inside(pdf::Document&, QPDFObjectHandle page, const pdf::OperationList& content,
                 std::span<const redact::RedactRect> areas)
{
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_page(content, page, fonts);
    return redact::path_end_point_inside(drawing, areas, 0.01);
}

TEST(PagePaths, CutsTheFormsCopyAndLeavesTheOriginalToOtherPages)
{
    FormPages f = form_pages("0 0 m 1 0 0 rg 150 70 l S 10 700 m 200 700 l S q 0.5 0 0 0.5 0 0 cm /Fm Do Q",
                             "0 0 m 800 300 l S 10 10 20 20 re f");
    std::vector<redact::RedactRect> areas{area(100, 20, 100, 100)};
    const std::string form_before = testing_support::stream_text(f.form);
    auto page_ops = pdf::parse_content(pdf::joined_page_content(f.pages[0]));
    ASSERT_TRUE(redact::path_end_point_inside(
        pdf::interpret_page(page_ops, f.pages[0], *std::make_unique<pdf::FontCache>()), areas, 0.01));

    auto cut = redact::cut_page_paths(f.document, f.pages[0], page_ops, areas);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->paths_cut, 2u);  // the page's first line and the form's diagonal
    std::string written = text(cut->ops);
    // The colour set inside the path stays before it; the second line and the form's square
    // are untouched, the form drawn under a new name.
    EXPECT_TRUE(written.starts_with("1 0 0 rg\n0 0 m\n")) << written;
    EXPECT_NE(written.find("10 700 m\n200 700 l\nS"), std::string::npos) << written;
    EXPECT_EQ(written.find("/Fm Do"), std::string::npos) << written;
    EXPECT_FALSE(ends_inside(f.document, f.pages[0], cut->ops, areas));
    QPDFObjectHandle xobjects = f.pages[0].getKey("/Resources").getKey("/XObject");
    EXPECT_FALSE(xobjects.hasKey("/Fm"));
    ASSERT_EQ(xobjects.getKeys().size(), 1u);
    std::string copy = testing_support::stream_text(xobjects.getKey(*xobjects.getKeys().begin()));
    EXPECT_NE(copy.find("10 10 20 20 re\nf"), std::string::npos) << copy;
    // Page 2 still draws the original form, unchanged.
    EXPECT_EQ(testing_support::stream_text(f.form), form_before);
    EXPECT_TRUE(f.pages[1].getKey("/Resources").getKey("/XObject").hasKey("/Fm"));
}

TEST(PagePaths, APageWhosePathsMissTheAreasKeepsItsOperations)
{
    FormPages f = form_pages("10 700 m 200 700 l S /Fm Do", "500 500 20 20 re f");
    auto page_ops = pdf::parse_content(pdf::joined_page_content(f.pages[0]));
    QPDFObjectHandle resources_before = f.pages[0].getKey("/Resources");
    auto cut = redact::cut_page_paths(f.document, f.pages[0], page_ops, std::vector{area(100, 20, 100, 100)});
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->paths_cut, 0u);
    EXPECT_EQ(cut->ops, page_ops);
    EXPECT_EQ(f.pages[0].getKey("/Resources").unparse(), resources_before.unparse());
}

TEST(PagePaths, APathThatCannotBeCutFailsThePage)
{
    // Four areas frame a hole; a filled ring inside the frame winds around it.
    FormPages f = form_pages("100 100 100 100 re f", "");
    std::vector<redact::RedactRect> frame{area(80, 80, 140, 30), area(190, 80, 30, 140), area(80, 190, 140, 30),
                                          area(80, 80, 30, 140)};
    auto page_ops = pdf::parse_content(pdf::joined_page_content(f.pages[0]));
    auto cut = redact::cut_page_paths(f.document, f.pages[0], page_ops, frame);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, io::ErrorKind::Unsupported);
}

// The whole command: a reader of the output finds no path ending under the area, the path
// outside it as it was, and the form that another page draws unchanged.
// A fill-and-stroke under transparency that the areas cut is drawn from a knockout group, so the
// fill does not show through the stroke; with different fill and stroke alphas the group sets
// them itself and is drawn at alpha 1.
TEST(PagePaths, TranslucentFillAndStrokeBecomeOneKnockoutGroup)
{
    struct Case {
        const char* state;
        const char* outer;  // the operations drawing the group
        const char* inner;  // the group's own state, empty for none
    } cases[] = {
        {"<< /ca 0.5 /CA 0.5 >>", "/OrvK1 Do", ""},
        {"<< /BM /Multiply >>", "/OrvK1 Do", ""},
        {"<< /ca 0.5 /CA 0.75 >>", "q\n/OrvK1 gs\n/OrvK1 Do\nQ", "<< /CA 0.75 /ca 0.5 >>"},
    };
    for (const auto& c : cases) {
        pdf::Document document = testing_support::empty_document();
        QPDF& qpdf = document.get();
        QPDFObjectHandle page = testing_support::add_page(
            qpdf, std::string("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /ExtGState << /T ") + c.state +
                      " >> >> >>");
        pdf::OperationList content = ops("/T gs 3 w 1 J 2 j 4 M [3 1] 2 d 0 0 100 50 re B 300 300 10 10 re B");
        std::vector<redact::RedactRect> areas{area(80, -10, 40, 70)};
        auto cut = redact::cut_page_paths(document, page, content, areas);
        ASSERT_TRUE(cut) << cut.error();
        std::string written = text(cut->ops);
        EXPECT_EQ(written, std::string("/T gs\n3 w\n1 J\n2 j\n4 M\n[3 1] 2 d\n") + c.outer + "\n300 300 10 10 re\nB")
            << c.state;
        QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
        QPDFObjectHandle group = xobjects.getKey("/OrvK1");
        ASSERT_TRUE(group.isStream()) << c.state;
        EXPECT_EQ(group.getDict().getKey("/Group").unparse(), "<< /K true /S /Transparency >>");
        std::string drawn = testing_support::stream_text(group);
        EXPECT_TRUE(drawn.ends_with("0 0 l\n80 0 l\nS")) << drawn;
        EXPECT_NE(drawn.find("h\nf\n"), std::string::npos) << drawn;
        // The line geometry in force is stated in the group again.
        EXPECT_NE(drawn.find("3 w\n1 J\n2 j\n4 M\n[3 1] 2 d\n"), std::string::npos) << drawn;
        if (c.inner[0]) {
            EXPECT_TRUE(drawn.starts_with("/OrvA gs\n")) << drawn;
            EXPECT_EQ(group.getDict().getKey("/Resources").getKey("/ExtGState").getKey("/OrvA").unparse(), c.inner);
            EXPECT_EQ(page.getKey("/Resources").getKey("/ExtGState").getKey("/OrvK1").unparse(), "<< /CA 1 /ca 1 >>");
        }
        // The box holds the path with room for its stroke; read again, nothing ends inside.
        auto box = group.getDict().getKey("/BBox").getArrayAsVector();
        EXPECT_LT(box[0].getNumericValue(), -5.0);
        EXPECT_GT(box[3].getNumericValue(), 55.0);
        EXPECT_FALSE(ends_inside(document, page, cut->ops, areas)) << c.state;
    }
}

TEST(RedactAreasPaths, PathsUnderTheAreaAreGoneAndOthersStay)
{
    TempDir dir;
    const std::string outside = "20 700 m\n300 750 l\nS";
    testing_support::build_pdf(dir.file("in.pdf"),
                               {testing_support::TestPage{{"0 0 1 rg 150 50 m 250 150 l 150 150 l f\n" + outside}}});
    auto args = testing_support::redact_areas_args(dir.file("in.pdf"), dir.file("out.pdf"),
                                                   nlohmann::json::array({testing_support::area_json(100, 20, 100, 100)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(testing_support::summary_of(run).ends_with("| 1 area(s) redacted | 1 path(s) cut"))
        << testing_support::summary_of(run);

    auto opened = pdf::open_document(dir.file("out.pdf"));
    ASSERT_TRUE(opened);
    auto page = pdf::find_page(*opened, 0);
    ASSERT_TRUE(page);
    std::string content = pdf::joined_page_content(*page);
    EXPECT_NE(content.find(outside), std::string::npos) << content;
    EXPECT_EQ(content.find("150 50 m"), std::string::npos) << content;
    EXPECT_FALSE(ends_inside(*opened, *page, pdf::parse_content(content), std::vector{area(100, 20, 100, 100)}));
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

TEST(RedactAreasPaths, TranslucentBoxesAndTextMarksCutNoPath)
{
    TempDir dir;
    testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"150 50 m 250 150 l S"}}});
    nlohmann::json text_mark = testing_support::area_json(100, 20, 100, 100);
    text_mark["textToBlank"] = "";
    for (auto [rect, opacity] : {std::pair{testing_support::area_json(100, 20, 100, 100), 0.5},
                                 std::pair{text_mark, 1.0}}) {
        auto args = testing_support::redact_areas_args(dir.file("in.pdf"), dir.file("out.pdf"),
                                                       nlohmann::json::array({rect}));
        args["rectOpacity"] = opacity;
        auto run = testing_support::invoke("redact_areas", args.dump());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(testing_support::summary_of(run).ends_with("| 0 path(s) cut")) << testing_support::summary_of(run);
    }
}

}  // namespace

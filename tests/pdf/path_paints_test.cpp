// The interpreter's path-painting operations: where each path starts and is painted, the CTM
// its coordinates are in, and the paths that other operations interrupt.
#include "pdf/interpreter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace {

// Operation indexes count operators from zero within one stream: in "0 0 m 10 10 l S", m is 0, l
// is 1 and S is 2, giving {0, 0, 2}. The defaults let a case leave out the last fields; the
// default ctm is what a path must report when no cm is in force.
struct Expected {
    int stream = 0;
    std::size_t first_op = 0;
    std::size_t paint_op = 0;
    pdf::Matrix ctm;
    bool interleaved = false;
};

// The name becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct PaintCase {
    std::string name;
    std::string content;
    std::vector<Expected> paints;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PaintCase; failures then print the case name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PaintCase& c) { return out << c.name; }

class PathPaintsTest : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PathPaintsTest, ReportsEachPaintedPath)
{
    const PaintCase& c = GetParam();
    pdf::FontCache fonts;
    pdf::Drawing drawing =
        pdf::interpret_content(pdf::parse_content(c.content), QPDFObjectHandle::newDictionary(), fonts);
    // Stops the test on a different count, which keeps the indexing below within both vectors.
    ASSERT_EQ(drawing.paths.size(), c.paints.size());
    for (std::size_t i = 0; i < c.paints.size(); ++i) {
        const pdf::PathPaint& got = drawing.paths[i];
        const Expected& want = c.paints[i];
        EXPECT_EQ(got.stream, want.stream) << i;
        EXPECT_EQ(got.first_op, want.first_op) << i;
        EXPECT_EQ(got.paint_op, want.paint_op) << i;
        EXPECT_EQ(got.ctm, want.ctm) << i;
        EXPECT_EQ(got.interleaved, want.interleaved) << i;
    }
}

// Painting operators without a path report nothing, yet they still take an index: in "S f 0 0 m 1
// 1 l S" the path starts at 2. The n operator counts as painting, W does not, and a path never
// painted is dropped. Construction operators with bad operands still belong to the path, so "0 m"
// starts one at index 0. Colour or width operators between construction and painting set
// interleaved.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathPaintsTest,
    ::testing::Values(
        PaintCase{"stroke", "0 0 m 10 10 l S", {{0, 0, 2}}},
        PaintCase{"every_construction_operator", "1 1 m 2 2 l 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h 0 0 5 5 re f*",
                  {{0, 0, 7}}},
        PaintCase{"each_painting_operator", "0 0 5 5 re S 0 0 5 5 re s 0 0 5 5 re f 0 0 5 5 re F "
                                            "0 0 5 5 re B 0 0 5 5 re B* 0 0 5 5 re b 0 0 5 5 re b* 0 0 5 5 re n",
                  {{0, 0, 1}, {0, 2, 3}, {0, 4, 5}, {0, 6, 7}, {0, 8, 9}, {0, 10, 11}, {0, 12, 13}, {0, 14, 15},
                   {0, 16, 17}}},
        PaintCase{"clipping_path", "0 0 5 5 re W n 1 1 m 2 2 l W* S", {{0, 0, 2}, {0, 3, 6}}},
        PaintCase{"under_a_ctm", "q 2 0 0 3 10 20 cm 0 0 m 1 1 l S Q 0 0 m 1 1 l S",
                  {{0, 2, 4, {2, 0, 0, 3, 10, 20}}, {0, 6, 8}}},
        PaintCase{"paint_without_path", "S f 0 0 m 1 1 l S", {{0, 2, 4}}},
        PaintCase{"malformed_operands_pass", "0 m /X 1 l 0 0 m (a) 1 2 3 c 5 5 l S", {{0, 0, 5}}},
        PaintCase{"interrupted_by_other_operations", "0 0 m 1 0 0 rg 5 5 l 2 w S", {{0, 0, 4, {}, true}}},
        PaintCase{"unpainted_path_at_the_end", "0 0 m 5 5 l S 1 1 m 3 3 l", {{0, 0, 2}}}),
    [](const ::testing::TestParamInfo<PaintCase>& tested) { return tested.param.name; });

TEST(PathPaints, FormPathsCarryTheFormSpace)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle form = qpdf.newStream("0 0 m 4 4 l S");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    form.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[2 0 0 2 0 0]"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm", form}}));
    pdf::FontCache fonts;
    pdf::Drawing drawing =
        pdf::interpret_content(pdf::parse_content("1 0 0 1 5 7 cm /Fm Do 0 0 m 1 1 l S"), resources, fonts);
    // The form's path comes first because Do runs before the page's own path is built.
    ASSERT_EQ(drawing.paths.size(), 2u);
    EXPECT_EQ(drawing.paths[0].stream, 1);
    // The form matrix is applied first and the page's CTM after it: the scale is 2 and the
    // translation stays 5, 7. Multiplied the other way round, the translation would be 10, 14.
    EXPECT_EQ(drawing.paths[0].ctm, (pdf::Matrix{2, 0, 0, 2, 5, 7}));
    EXPECT_EQ(drawing.paths[1].stream, 0);
    // The form's three operators do not count in the page's stream: cm is 0, Do is 1 and m is 2.
    // The CTM checked next shows that the form matrix ends with the form.
    EXPECT_EQ(drawing.paths[1].first_op, 2u);
    EXPECT_EQ(drawing.paths[1].ctm, (pdf::Matrix{1, 0, 0, 1, 5, 7}));
}

// What each painted path composes with: the graphics states it is painted under, q and Q, line
// width and miter limit, and forms that are transparency groups (which start from the defaults).
TEST(PathPaints, CarryTheCompositingInForce)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    // Builds a form XObject around the content; the group text, when there is any, is parsed into
    // /Group and makes the form a transparency group.
    auto form = [&](const char* content, const char* group) {
        QPDFObjectHandle f = qpdf.newStream(content);
        f.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        f.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        f.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
        if (*group)
            f.getDict().replaceKey("/Group", QPDFObjectHandle::parse(group));
        return f;
    };
    // The entries cover both setting and resetting. In /Norm the first known name in the array,
    // Compatible, decides, and it means normal blending, so the later Multiply has no effect.
    // /Wide has a negative width, expected back as 4, and /Odd holds values out of range or of the
    // wrong type.
    QPDFObjectHandle resources = QPDFObjectHandle::parse(
        "<< /ExtGState << /Half << /ca 0.5 /CA 0.5 >> /Fill << /ca 0.25 >> /Mul << /BM /Multiply >> "
        "/Norm << /BM [/Unknown /Compatible /Multiply] >> /Mask << /SMask << /S /Luminosity >> >> "
        "/NoMask << /SMask /None >> /Wide << /LW -4 /ML 3 /LC 1 /LJ 2 /D [[2 1] 1] >> /Odd << /ca 7 /CA (x) /D [3 0] >> >> >>");
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary(
                                         {{"/Grp", form("0 0 m 1 1 l S", "<< /S /Transparency /K true >>")},
                                          {"/Plain", form("0 0 m 1 1 l S", "")}}));
    // The parser yields operations, so a dummy operator x is added to carry the text as its
    // operand, which is then taken out.
    auto o = [](const char* text) { return pdf::parse_content(std::string(text) + " x")[0].operands[0]; };
    // The expected values are listed as fill alpha, stroke alpha, blend, soft mask, line width,
    // cap, join, miter limit and dash; those left out keep their defaults. Out-of-range operators
    // are clamped: "0.5 M" gives 1 and "7 j" gives 2. A plain form inherits everything, while a
    // group resets alpha and blend but keeps line settings: after "2 w 1 J", /Grp still paints
    // with width 2 and cap 1.
    struct Case {
        const char* content;
        pdf::Compositing want;  // of the last path painted
    } cases[] = {
        {"0 0 m 1 1 l S", {}},
        {"/Half gs 0 0 m 1 1 l S", {0.5, 0.5}},
        {"/Half gs /Fill gs 0 0 m 1 1 l S", {0.25, 0.5}},
        {"q /Half gs Q 0 0 m 1 1 l S", {}},
        {"/Mul gs 0 0 m 1 1 l S", {1, 1, true}},
        {"/Mul gs /Norm gs 0 0 m 1 1 l S", {}},
        {"/Mask gs 0 0 m 1 1 l S", {1, 1, false, true}},
        {"/Mask gs /NoMask gs 0 0 m 1 1 l S", {}},
        {"/Odd gs 0 0 m 1 1 l S", {1, 1}},  // clamped to 1; a string, or a dash that is no array, sets nothing
        {"/Missing gs 0 0 m 1 1 l S", {}},
        {"/Wide gs 0 0 m 1 1 l S", {1, 1, false, false, 4, 1, 2, 3, {"d", {o("[ 2 1 ]"), o("1")}}}},
        {"3 w 0.5 M 2 J 7 j [4] 0 d 0 0 m 1 1 l S", {1, 1, false, false, 3, 2, 2, 1, {"d", {o("[4]"), o("0")}}}},
        {"[4] 0 d /NoDash d 0 0 m 1 1 l S", {1, 1, false, false, 1, 0, 0, 10, {"d", {o("[4]"), o("0")}}}},
        {"/Half gs /Mul gs 2 w /Plain Do", {0.5, 0.5, true, false, 2}},
        {"/Half gs /Mul gs 2 w 1 J /Grp Do", {1, 1, false, false, 2, 1}},
    };
    for (const auto& c : cases) {
        // A new cache and a new interpretation for each case, so no graphics state carries over
        // from the one before.
        pdf::FontCache fonts;
        pdf::Drawing drawing = pdf::interpret_content(pdf::parse_content(c.content), resources, fonts);
        ASSERT_FALSE(drawing.paths.empty()) << c.content;
        // The last path is the one under test, and for the Do cases it is the form's. The
        // assertion above is needed because back() on an empty vector is undefined.
        const pdf::Compositing& got = drawing.paths.back().compositing;
        // Exact comparison works because 0.5 and 0.25 have exact binary forms.
        EXPECT_EQ(got.fill_alpha, c.want.fill_alpha) << c.content;
        EXPECT_EQ(got.stroke_alpha, c.want.stroke_alpha) << c.content;
        EXPECT_EQ(got.blend, c.want.blend) << c.content;
        EXPECT_EQ(got.soft_mask, c.want.soft_mask) << c.content;
        EXPECT_EQ(got.line_width, c.want.line_width) << c.content;
        EXPECT_EQ(got.miter_limit, c.want.miter_limit) << c.content;
        EXPECT_EQ(got.line_cap, c.want.line_cap) << c.content;
        EXPECT_EQ(got.line_join, c.want.line_join) << c.content;
        // The dash is kept as a whole content operation, so each side is encoded as a span of one
        // operation and the resulting bytes are compared.
        EXPECT_EQ(pdf::encode_content(std::span(&got.dash, 1)), pdf::encode_content(std::span(&c.want.dash, 1))) << c.content;
        EXPECT_EQ(got.translucent(), c.want.translucent()) << c.content;
    }
}

}  // namespace

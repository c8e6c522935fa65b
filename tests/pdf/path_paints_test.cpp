// The interpreter's path-painting operations: where each path starts and is painted, the CTM
// its coordinates are in, and the paths that other operations interrupt.
#include "pdf/interpreter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace {

// The cases fill this by position, so the order of the fields matters. Leaving out the last two
// expects the default matrix, as for a page without cm, and an uninterrupted path.
struct Expected {
    int stream = 0;
    std::size_t first_op = 0;
    std::size_t paint_op = 0;
    pdf::Matrix ctm;
    bool interleaved = false;
};

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct PaintCase {
    std::string name;
    std::string content;
    std::vector<Expected> paints;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PaintCase& c) { return out << c.name; }

class PathPaintsTest : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PathPaintsTest, ReportsEachPaintedPath)
{
    const PaintCase& c = GetParam();
    pdf::FontCache fonts;
    // No case draws text or an XObject, so an empty resource dictionary is enough.
    pdf::Drawing drawing =
        pdf::interpret_content(pdf::parse_content(c.content), QPDFObjectHandle::newDictionary(), fonts);
    // The count must match before indexing, and it also catches paths reported for a painting
    // operator that had nothing to paint.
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

// Indexes count every operation, including those that paint nothing. In clipping_path, re W n are
// 0 to 2 and m l W* S are 3 to 6, so W and W* neither start a path nor mark it interleaved, and n
// counts as painting. In malformed_operands_pass the path starts at 0, since an m lacking an
// operand still opens it. A path left unpainted at the end is not reported.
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
    // The form is held by handle, so the dictionary refers to the stream owned by `qpdf`, which
    // has to outlive the interpretation.
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm", form}}));
    pdf::FontCache fonts;
    pdf::Drawing drawing =
        pdf::interpret_content(pdf::parse_content("1 0 0 1 5 7 cm /Fm Do 0 0 m 1 1 l S"), resources, fonts);
    ASSERT_EQ(drawing.paths.size(), 2u);
    EXPECT_EQ(drawing.paths[0].stream, 1);
    // The form's matrix applies first and the page's cm second: scale by 2, then move by (5, 7),
    // so the offset is not doubled.
    EXPECT_EQ(drawing.paths[0].ctm, (pdf::Matrix{2, 0, 0, 2, 5, 7}));
    EXPECT_EQ(drawing.paths[1].stream, 0);
    // Operations are counted per stream: on the page cm is 0, Do is 1 and m is 2, whatever the
    // form contains.
    EXPECT_EQ(drawing.paths[1].first_op, 2u);
    // The form's scale ends with the form, leaving the page's own matrix for the path after it.
    EXPECT_EQ(drawing.paths[1].ctm, (pdf::Matrix{1, 0, 0, 1, 5, 7}));
}

}  // namespace

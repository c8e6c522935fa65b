// Paths in the cell of a tiling pattern that a fill paints under a drawn area, through the whole
// command: the cell is cut wherever one of its tiles meets the area, in a copy that only the
// marked placement draws.
#include "redact/pattern_tiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace {

using testing_support::TempDir;

QPDFObjectHandle page_at(QPDF& qpdf, std::size_t index)
{
    QPDFObjectHandle page = qpdf.getAllPages().at(index);
    return page;
}

struct TileCase {
    std::string name;
    std::string pattern_matrix;
    nlohmann::json area;
    std::string expected_cell;  // the copy's content; empty: the page keeps the pattern
    std::string paint = "/Pattern cs /P1 scn 0 0 612 792 re f";  // how the page paints with it
};

std::ostream& operator<<(std::ostream& out, const TileCase& c) { return out << c.name; }

class TileCaseTest : public ::testing::TestWithParam<TileCase> {};

// A 50 × 50 cell with a diagonal, tiled over the whole of both pages unless the case paints less.
TEST_P(TileCaseTest, TheCellIsCutAtTheTileUnderTheArea)
{
    const TileCase& c = GetParam();
    TempDir dir;
    const std::string& fill = c.paint;
    testing_support::build_pdf(
        dir.file("in.pdf"), {testing_support::TestPage{{fill}}, testing_support::TestPage{{fill}}}, [&](QPDF& qpdf) {
            QPDFObjectHandle cell = qpdf.newStream("0 0 m 50 50 l S");
            QPDFObjectHandle entries = QPDFObjectHandle::parse(
                "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 50] /XStep 50 "
                "/YStep 50 /Resources << >> /Matrix " + c.pattern_matrix + " >>");
            for (const auto& key : entries.getKeys())
                cell.getDict().replaceKey(key, entries.getKey(key));
            for (QPDFObjectHandle page : qpdf.getAllPages())
                page.replaceKey("/Resources",
                                QPDFObjectHandle::parse(&qpdf, "<< /Pattern << /P1 " + cell.unparse() + " >> >>"));
        });
    auto args = testing_support::redact_areas_args(dir.file("in.pdf"), dir.file("out.pdf"), nlohmann::json::array({c.area}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = testing_support::load(dir.file("out.pdf"));
    QPDFObjectHandle patterns = page_at(*out, 0).getKey("/Resources").getKey("/Pattern");
    ASSERT_EQ(patterns.getKeys().size(), 1u) << patterns.unparse();
    const std::string name = *patterns.getKeys().begin();
    if (c.expected_cell.empty()) {
        EXPECT_EQ(name, "/P1");
    } else {
        EXPECT_NE(name, "/P1");
        EXPECT_EQ(testing_support::stream_text(patterns.getKey(name)), c.expected_cell);
        EXPECT_NE(testing_support::page_content_text(*out, 0).find(name + (c.paint.find(" SCN") != std::string::npos ? " SCN" : " scn")),
                  std::string::npos);
        EXPECT_EQ(patterns.getKey(name).getDict().getKey("/XStep").unparse(), "50");
    }
    // Page 2 draws the pattern as it was.
    QPDFObjectHandle kept = page_at(*out, 1).getKey("/Resources").getKey("/Pattern").getKey("/P1");
    ASSERT_TRUE(kept.isStream());
    EXPECT_EQ(testing_support::stream_text(kept), "0 0 m 50 50 l S");
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileCaseTest,
    ::testing::Values(
        // The area lies on the tile at (100,100): (18,22)-(28,32) of the cell.
        TileCase{"area_on_a_far_tile", "[1 0 0 1 0 0]", testing_support::area_json(118, 122, 10, 10),
                 "0 0 m\n22 22 l\n28 28 m\n50 50 l\nS"},
        // The pattern starts 5 to the right: the same place of the cell.
        TileCase{"moved_pattern", "[1 0 0 1 5 0]", testing_support::area_json(123, 122, 10, 10),
                 "0 0 m\n22 22 l\n28 28 m\n50 50 l\nS"},
        // Over a corner where four tiles meet, off every diagonal.
        TileCase{"off_the_diagonals", "[1 0 0 1 0 0]", testing_support::area_json(110, 135, 5, 5), ""},
        // The pattern fills a square beside the area: no tile is painted under it.
        TileCase{"fill_beside_the_area", "[1 0 0 1 0 0]", testing_support::area_json(118, 122, 10, 10), "",
                 "/Pattern cs /P1 scn 0 0 100 100 re f"},
        // A second fill with the same colour reaches the area.
        TileCase{"second_fill_reaches_the_area", "[1 0 0 1 0 0]", testing_support::area_json(118, 122, 10, 10),
                 "0 0 m\n22 22 l\n28 28 m\n50 50 l\nS",
                 "/Pattern cs /P1 scn 0 0 100 100 re f 100 100 50 50 re f"},
        // A fill under a moved CTM: the square is drawn over the area.
        TileCase{"fill_moved_over_the_area", "[1 0 0 1 0 0]", testing_support::area_json(118, 122, 10, 10),
                 "0 0 m\n22 22 l\n28 28 m\n50 50 l\nS",
                 "/Pattern cs /P1 scn q 1 0 0 1 100 100 cm 0 0 40 40 re f Q"},
        // A stroke's width is not followed: its cell is cut wherever a tile meets the area.
        TileCase{"stroke_beside_the_area", "[1 0 0 1 0 0]", testing_support::area_json(118, 122, 10, 10),
                 "0 0 m\n22 22 l\n28 28 m\n50 50 l\nS", "/Pattern CS /P1 SCN 0 0 m 100 0 l S"}),
    [](const ::testing::TestParamInfo<TileCase>& tested) { return tested.param.name; });

TEST(PatternTiles, ACellRepeatedUnderAFarLargerAreaLosesAllItsContent)
{
    // A 4-point cell under a 500-point area: over fifteen thousand tiles, every point of the cell
    // under the area at one of them.
    TempDir dir;
    testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"/Pattern cs /P1 scn 0 0 612 792 re f"}}},
                               [](QPDF& qpdf) {
                                   QPDFObjectHandle cell = qpdf.newStream("0 0 m 4 4 l S");
                                   QPDFObjectHandle entries = QPDFObjectHandle::parse(
                                       "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                       "/BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >> >>");
                                   for (const auto& key : entries.getKeys())
                                       cell.getDict().replaceKey(key, entries.getKey(key));
                                   page_at(qpdf, 0).replaceKey(
                                       "/Resources",
                                       QPDFObjectHandle::parse(&qpdf, "<< /Pattern << /P1 " + cell.unparse() + " >> >>"));
                               });
    auto args = testing_support::redact_areas_args(dir.file("in.pdf"), dir.file("out.pdf"),
                                                   nlohmann::json::array({testing_support::area_json(50, 50, 500, 500)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = testing_support::load(dir.file("out.pdf"));
    QPDFObjectHandle patterns = page_at(*out, 0).getKey("/Resources").getKey("/Pattern");
    ASSERT_EQ(patterns.getKeys().size(), 1u) << patterns.unparse();
    EXPECT_EQ(testing_support::stream_text(patterns.getKey(*patterns.getKeys().begin())), "");
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

}  // namespace

namespace {

TEST(PatternTiles, TextAndPathsInTheCellLoseWhatLiesUnderTheArea)
{
    // "AB" at (5,20) of a 50 × 50 cell, shown by the apostrophe operator (written anew as two
    // operations when a glyph goes), then a line across x = 8; the area takes the A of the tile
    // at (100,100), half a point short of the B, and the line's piece from y = 15 to 30.
    TempDir dir;
    testing_support::build_pdf(
        dir.file("in.pdf"), {testing_support::TestPage{{"/Pattern cs /P1 scn 0 0 612 792 re f"}}}, [](QPDF& qpdf) {
            QPDFObjectHandle cell = qpdf.newStream("BT /F1 10 Tf 5 20 Td (AB) ' ET 8 0 m 8 50 l S");
            QPDFObjectHandle entries = QPDFObjectHandle::parse(
                "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 50] /XStep 50 /YStep 50 "
                "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
            for (const auto& key : entries.getKeys())
                cell.getDict().replaceKey(key, entries.getKey(key));
            page_at(qpdf, 0).replaceKey(
                "/Resources", QPDFObjectHandle::parse(&qpdf, "<< /Pattern << /P1 " + cell.unparse() + " >> >>"));
        });
    auto args = testing_support::redact_areas_args(dir.file("in.pdf"), dir.file("out.pdf"),
                                                   nlohmann::json::array({testing_support::area_json(104, 115, 7, 15)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(testing_support::summary_of(run).ends_with(
        "| 1 path cut in pattern cells | 1 glyph removed from pattern cells (from every tile of that fill)"))
        << testing_support::summary_of(run);
    auto out = testing_support::load(dir.file("out.pdf"));
    QPDFObjectHandle patterns = page_at(*out, 0).getKey("/Resources").getKey("/Pattern");
    ASSERT_EQ(patterns.getKeys().size(), 1u) << patterns.unparse();
    const std::string name = *patterns.getKeys().begin();
    EXPECT_NE(name, "/P1");
    std::string cell = testing_support::stream_text(patterns.getKey(name));
    EXPECT_EQ(cell.find("(AB)"), std::string::npos) << cell;
    EXPECT_NE(cell.find("(B)"), std::string::npos) << cell;
    EXPECT_TRUE(cell.ends_with("ET\n8 0 m\n8 15 l\n8 30 m\n8 50 l\nS")) << cell;
    testing_support::expect_clean_read(dir.file("out.pdf"));
}

}  // namespace

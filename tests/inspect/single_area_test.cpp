// redact_area through the command table: the whole-block rule, the box, the new content stream and
// what becomes of the old ones.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "inspect_support.h"

namespace {

using namespace testing_support;
using namespace inspect_tests;

// The index counts pages from zero: SecondPageOnly passes 1 for the second page. The command is
// called by its name with named parameters, so each test also covers how those parameters are
// read.
app::CommandResult redact(const std::string& in, const std::string& out, float x, float y, float width, float height,
                          unsigned page_index = 0)
{
    return call("redact_area", {{"filePath", in},
                                {"outputPath", out},
                                {"pageIndex", page_index},
                                {"x", x},
                                {"y", y},
                                {"width", width},
                                {"height", height}});
}

// Gives the file exactly as it lies on disk. Binary mode keeps line ends as they are, and a path
// that cannot be opened gives an empty string rather than an error.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One page and one area, with the exact summary and content expected. A new case needs only a new
// row in the table, as one test body runs them all.
struct AreaCase {
    const char* name;
    // One string for each content stream of the page; an empty list builds a page without content.
    std::vector<std::string> contents;
    // x and y are the lower left corner. All four edges belong to the area: 62 + 10 = 72 still
    // hits text starting at x 72, and a width and height of 0 still hit the one point at the
    // corner.
    float x, y, width, height;
    std::string counts;  // the summary before " | Saved: "
    std::string output;  // the page's content afterwards
};

// Text starts at (72, 700) and, after the move by -14, at (72, 686). An area from y 680 to 690
// therefore meets only the second line, yet the first must go with it. The trailing blank keeps ET
// apart from the BT appended after it.
const std::string k_two_line_block = "BT /F1 12 Tf 72 700 Td (Secret) Tj 0 -14 Td (More) Tj ET ";
// Lies at y 600, outside the areas used with it. Its 5 operators and the 7 of the block above make
// the 12 in the summaries.
const std::string k_keep_block = "BT /F1 12 Tf 72 600 Td (Keep) Tj ET";

// The summary counts the operators of the input, removed ones included. In the expected content
// each operator stands on its own line after its operands, and the filled box from q to Q follows
// only if a block was removed. Some origins worked out: after 2 0 0 2 10 10 Tm, 5 0 Td leads to x
// 10 + 2 * 5 = 20; 0 -20 TD moves from 700 to 680 and sets the leading to 20, so T* reaches 660;
// with 14 TL the quote operator moves from 700 to 686 before it shows its text.
const AreaCase k_area_cases[] = {
    {"origin_hit_drops_whole_block", {k_two_line_block + k_keep_block}, 70, 695, 10, 10,
     "1 block(s) removed | 2 BT blocks found | 12 ops total",
     "BT\n/F1 12 Tf\n72 600 Td\n(Keep) Tj\nET\nq\n0 0 0 rg\n70 695 10 10 re\nf\nQ"},
    {"second_line_hit_drops_first_too", {k_two_line_block + k_keep_block}, 70, 680, 10, 10,
     "1 block(s) removed | 2 BT blocks found | 12 ops total",
     "BT\n/F1 12 Tf\n72 600 Td\n(Keep) Tj\nET\nq\n0 0 0 rg\n70 680 10 10 re\nf\nQ"},
    {"two_blocks_removed", {"BT 72 700 Td (A) Tj ET BT 72 710 Td (B) Tj ET BT 300 300 Td (C) Tj ET"}, 70, 695, 10, 20,
     "2 block(s) removed | 3 BT blocks found | 12 ops total",
     "BT\n300 300 Td\n(C) Tj\nET\nq\n0 0 0 rg\n70 695 10 20 re\nf\nQ"},
    // Covering the middle of a line, away from its origin, still takes the block: its glyphs
    // are under the area.
    {"middle_of_line_not_origin", {"BT /F1 12 Tf 72 700 Td (A long line of text) Tj ET"}, 100, 695, 50, 10,
     "1 block(s) removed | 1 BT blocks found | 5 ops total", "q\n0 0 0 rg\n100 695 50 10 re\nf\nQ"},
    // An area beside the line, touching no glyph and no origin, removes nothing and paints nothing.
    {"beside_the_line", {"BT /F1 12 Tf 72 700 Td (A long line of text) Tj ET"}, 300, 695, 50, 10,
     "0 block(s) removed | 1 BT blocks found | 5 ops total", "BT\n/F1 12 Tf\n72 700 Td\n(A long line of text) Tj\nET"},
    {"upper_edges_inside", {"BT 72 700 Td (A) Tj ET"}, 62, 690, 10, 10,
     "1 block(s) removed | 1 BT blocks found | 4 ops total", "q\n0 0 0 rg\n62 690 10 10 re\nf\nQ"},
    {"lower_edges_inside_zero_size", {"BT 72 700 Td (A) Tj ET"}, 72, 700, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 4 ops total", "q\n0 0 0 rg\n72 700 0 0 re\nf\nQ"},
    {"fractional_box", {"BT 72 700 Td (A) Tj ET"}, 70.5f, 695.25f, 10, 10,
     "1 block(s) removed | 1 BT blocks found | 4 ops total", "q\n0 0 0 rg\n70.5 695.25 10 10 re\nf\nQ"},
    // cm outside the block, Td inside: the origin is (110, 700).
    {"cm_outside_td_inside", {"1 0 0 1 100 0 cm BT 10 700 Td (A) Tj ET"}, 110, 700, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 5 ops total", "1 0 0 1 100 0 cm\nq\n0 0 0 rg\n110 700 0 0 re\nf\nQ"},
    {"cm_outside_untransformed_point_missed", {"1 0 0 1 100 0 cm BT 10 700 Td (A) Tj ET"}, 10, 700, 0, 0,
     "0 block(s) removed | 1 BT blocks found | 5 ops total", "1 0 0 1 100 0 cm\nBT\n10 700 Td\n(A) Tj\nET"},
    {"q_and_q_inside_block_act", {"BT q 1 0 0 1 50 0 cm 10 10 Td Q (A) Tj ET"}, 10, 10, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 7 ops total", "q\n0 0 0 rg\n10 10 0 0 re\nf\nQ"},
    {"tm_sets_origin", {"BT 1 0 0 1 300 400 Tm ET"}, 300, 400, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 3 ops total", "q\n0 0 0 rg\n300 400 0 0 re\nf\nQ"},
    {"tm_scales_td", {"BT 2 0 0 2 10 10 Tm 5 0 Td ET"}, 20, 10, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 4 ops total", "q\n0 0 0 rg\n20 10 0 0 re\nf\nQ"},
    {"td_sets_leading_for_t_star", {"BT 72 700 Td 0 -20 TD T* ET"}, 72, 660, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 5 ops total", "q\n0 0 0 rg\n72 660 0 0 re\nf\nQ"},
    {"tl_sets_leading", {"BT 10 TL 72 700 Td T* ET"}, 72, 690, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 5 ops total", "q\n0 0 0 rg\n72 690 0 0 re\nf\nQ"},
    // A quote operator is tested where its text starts, after it moved to the next line.
    {"quote_tested_after_moving", {"BT 14 TL 72 700 Td (A) ' ET"}, 72, 686, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 5 ops total", "q\n0 0 0 rg\n72 686 0 0 re\nf\nQ"},
    {"bt_alone_not_tested", {"BT /F1 12 Tf ET"}, 0, 0, 0, 0, "0 block(s) removed | 1 BT blocks found | 3 ops total",
     "BT\n/F1 12 Tf\nET"},
    {"text_outside_blocks_untouched", {"72 700 Td (A) Tj ET"}, 0, 0, 612, 792,
     "0 block(s) removed | 0 BT blocks found | 3 ops total", "72 700 Td\n(A) Tj\nET"},
    // Blocks not closed: by the end of the content, or by the next BT; each judged by its hits.
    {"open_block_at_end_hit", {"BT 72 700 Td (A) Tj"}, 72, 700, 0, 0,
     "1 block(s) removed | 1 BT blocks found | 3 ops total", "q\n0 0 0 rg\n72 700 0 0 re\nf\nQ"},
    {"open_block_at_end_kept", {"BT 72 700 Td (A) Tj"}, 0, 0, 1, 1,
     "0 block(s) removed | 1 BT blocks found | 3 ops total", "BT\n72 700 Td\n(A) Tj"},
    {"block_closed_by_next_bt", {"BT 72 700 Td (A) Tj BT 300 300 Td (B) Tj ET"}, 72, 700, 0, 0,
     "1 block(s) removed | 2 BT blocks found | 7 ops total", "BT\n300 300 Td\n(B) Tj\nET\nq\n0 0 0 rg\n72 700 0 0 re\nf\nQ"},
    {"block_closed_by_next_bt_kept", {"BT 72 700 Td (A) Tj BT 300 300 Td (B) Tj ET"}, 300, 300, 0, 0,
     "1 block(s) removed | 2 BT blocks found | 7 ops total", "BT\n72 700 Td\n(A) Tj\nq\n0 0 0 rg\n300 300 0 0 re\nf\nQ"},
    // Streams are read as one; an unreadable tail is kept with the block it stands in.
    {"streams_joined", {"BT 72 700 Td", "(A) Tj ET", "BT 9 9 Td ET"}, 72, 700, 0, 0,
     "1 block(s) removed | 2 BT blocks found | 7 ops total", "BT\n9 9 Td\nET\nq\n0 0 0 rg\n72 700 0 0 re\nf\nQ"},
    {"unreadable_tail_kept", {"BT 72 700 Td (A) Tj ET BT 10 10 Td ) rest"}, 72, 700, 0, 0,
     "1 block(s) removed | 2 BT blocks found | 6 ops total", "BT\n10 10 Td\n) rest\nq\n0 0 0 rg\n72 700 0 0 re\nf\nQ"},
    {"page_without_content", {}, 0, 0, 612, 792, "0 block(s) removed | 0 BT blocks found | 0 ops total", ""},
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as AreaCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

// Carries the parameter and nothing else. The instantiation prefix makes the full suite name
// RedactArea/RedactArea, so these cases do not mix with the plain TEST cases of suite RedactArea,
// which use another fixture class; GoogleTest allows only one fixture class in a suite.
class RedactArea : public ::testing::TestWithParam<AreaCase> {};

// Builds a one-page file from the row, runs the command and reads the saved file back, so the
// checks see what reached the disk and not just what the command reported.
TEST_P(RedactArea, WholeBlocks)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    TestPage test_page;
    test_page.contents = c.contents;
    build_pdf(in, {test_page});
    auto result = redact(in, out, c.x, c.y, c.width, c.height);
    // Ends the test on failure, because the next line reads the result's value.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get<std::string>(), c.counts + " | Saved: " + out);
    auto written = load(out);
    // A single stream is expected whatever the input had: several streams become one, and a page
    // without content gets an empty one.
    EXPECT_TRUE(page_object(*written, 0).getKey("/Contents").isStream());
    EXPECT_EQ(page_content_text(*written, 0), c.output);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RedactArea, RedactArea, ::testing::ValuesIn(k_area_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The area covers the full 612 by 792 page and so the form's text at (72, 700), yet only the
// page's own operators are looked at: q, Do and Q make the 3 in the summary, and no BT is counted.
TEST(RedactArea, FormTextIsNeverRemoved)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    // The function passed here changes the document while it is being built. The name Fm1 must
    // match the operand of Do in the page's content.
    build_pdf(in, {TestPage{{"q /Fm1 Do Q"}}}, [](QPDF& q) {
        add_xobject(page_object(q, 0), "Fm1", add_form(q, "BT 72 700 Td (Inside) Tj ET"));
    });
    auto result = redact(in, out, 0, 0, 612, 792);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get<std::string>(), "0 block(s) removed | 0 BT blocks found | 3 ops total | Saved: " + out);
    auto written = load(out);
    // The form is followed from the page's resources in the saved file, which also shows that the
    // page still refers to it.
    QPDFObjectHandle form = page_object(*written, 0).getKey("/Resources").getKey("/XObject").getKey("/Fm1");
    EXPECT_EQ(stream_text(form), "BT 72 700 Td (Inside) Tj ET");
}

// The dropped blocks live on in the old streams; those must not reach the output.
TEST(RedactArea, OldContentStreamsLeaveTheFile)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    TestPage test_page;
    test_page.contents = {"BT 72 700 Td (Secret) Tj ET", "BT 72 600 Td (Confidential) Tj ET"};
    build_pdf(in, {test_page});
    // The area spans y 550 to 750 and so takes both blocks, at 700 and 600, each from a stream of
    // its own; twice 4 operators gives the 8 in the summary.
    auto result = redact(in, out, 0, 550, 612, 200);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get<std::string>(), "2 block(s) removed | 2 BT blocks found | 8 ops total | Saved: " + out);
    // The raw bytes are searched because a stream that no page refers to any more would not show
    // up in the page's content.
    std::string bytes = file_bytes(out);
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_EQ(bytes.find("Confidential"), std::string::npos);
    // Exit code 0 means that qpdf found neither errors nor warnings, so leaving out the old
    // streams has not damaged the file's structure.
    auto check = run_tool({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// Replacing the stream's data in place would change both pages. The first page must get a new
// stream object, while the second keeps the old one with its text.
TEST(RedactArea, StreamSharedWithAnotherPageStaysForIt)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    build_pdf(in, {TestPage{{"BT 72 700 Td (Shared) Tj ET"}}, TestPage{{"BT ET"}}}, [](QPDF& q) {
        // Both pages now refer to the same stream object; the content built for the second page is
        // no longer used by it.
        page_object(q, 1).replaceKey("/Contents", page_object(q, 0).getKey("/Contents"));
    });
    auto result = redact(in, out, 72, 700, 0, 0);
    ASSERT_TRUE(result) << result.error();
    auto written = load(out);
    EXPECT_EQ(page_content_text(*written, 0), "q\n0 0 0 rg\n72 700 0 0 re\nf\nQ");
    // Still on one line, as it was written: the second page's content was not even reformatted.
    EXPECT_EQ(page_content_text(*written, 1), "BT 72 700 Td (Shared) Tj ET");
    // Equal object numbers would mean that the pages still share one stream.
    EXPECT_NE(page_object(*written, 0).getKey("/Contents").getObjGen(),
              page_object(*written, 1).getKey("/Contents").getObjGen());
}

// Nothing removed: the content is still rewritten, uncompressed, into a stream of its own.
TEST(RedactArea, CompressedContentRewrittenWithoutFilter)
{
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), in = dir.file("in.pdf"), out = dir.file("out.pdf");
    build_simple_pdf(plain, "BT 72 700 Td (A) Tj ET");
    // The plain file goes through qpdf so that the input's content is compressed; building it
    // directly would not ensure that.
    auto tool = run_tool({"qpdf", "--compress-streams=y", plain, in});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    // The area ends at (1, 1), far from the text at (72, 700), so no block goes and no box is
    // painted.
    auto result = redact(in, out, 0, 0, 1, 1);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get<std::string>(), "0 block(s) removed | 1 BT blocks found | 4 ops total | Saved: " + out);
    auto written = load(out);
    QPDFObjectHandle contents = page_object(*written, 0).getKey("/Contents");
    ASSERT_TRUE(contents.isStream());
    EXPECT_FALSE(contents.getDict().hasKey("/Filter"));
    // The line breaks between operators show that the content was written anew and not just
    // decompressed.
    EXPECT_EQ(stream_text(contents), "BT\n72 700 Td\n(A) Tj\nET");
}

// Both pages have text at the same place, so only the page index decides which one loses it.
TEST(RedactArea, SecondPageOnly)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    build_pdf(in, {TestPage{{"BT 72 700 Td (One) Tj ET"}}, TestPage{{"BT 72 700 Td (Two) Tj ET"}}});
    auto result = redact(in, out, 72, 700, 0, 0, 1);
    ASSERT_TRUE(result) << result.error();
    auto written = load(out);
    // The first page keeps its one-line form: a page not asked for is not rewritten.
    EXPECT_EQ(page_content_text(*written, 0), "BT 72 700 Td (One) Tj ET");
    EXPECT_EQ(page_content_text(*written, 1), "q\n0 0 0 rg\n72 700 0 0 re\nf\nQ");
}

// Unlike redact_areas, this command does not refuse an encrypted file it can open; the output
// stays encrypted as the input was.
TEST(RedactArea, EncryptedInputWithEmptyPassword)
{
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), in = dir.file("in.pdf"), out = dir.file("out.pdf");
    build_simple_pdf(plain, "BT 72 700 Td (Secret) Tj ET");
    // 256 is the key length in bits, and the two dashes end the encryption options before the file
    // names.
    auto tool = run_tool({"qpdf", "--encrypt", "", "owner", "256", "--", plain, in});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    auto result = redact(in, out, 72, 700, 0, 0);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->get<std::string>(), "1 block(s) removed | 1 BT blocks found | 4 ops total | Saved: " + out);
    auto written = load(out);
    // Checked on the saved file: rewriting a page must not drop the document's encryption.
    EXPECT_TRUE(written->isEncrypted());
    EXPECT_EQ(page_content_text(*written, 0), "q\n0 0 0 rg\n72 700 0 0 re\nf\nQ");
}

// The first two calls fail before anything is saved and share one output path, so a single check
// after them covers both.
TEST(RedactArea, ErrorsWriteNothing)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    build_pdf(in, {TestPage{{"BT ET"}}, TestPage{{"BT ET"}}});

    // The message counts pages from one, so index 5 is reported as page 6.
    auto missing_page = redact(in, out, 0, 0, 1, 1, 5);
    ASSERT_FALSE(missing_page);
    EXPECT_EQ(missing_page.error().text, "Page 6 not found");

    auto unreadable = redact(dir.file("none.pdf"), out, 0, 0, 1, 1);
    ASSERT_FALSE(unreadable);
    // A result of 0 from rfind with start 0 means the message begins with this prefix. What
    // follows depends on the reason for the failure and is not compared.
    EXPECT_EQ(unreadable.error().text.rfind("Cannot open PDF: ", 0), 0u) << unreadable.error();

    EXPECT_FALSE(std::filesystem::exists(out));

    // The input is good and the page exists, so the call gets as far as saving and fails there, on
    // a folder that does not exist.
    auto unwritable = redact(in, dir.file("no/such/folder/out.pdf"), 0, 0, 1, 1);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().text.rfind("Cannot save PDF: ", 0), 0u) << unwritable.error();
}

}  // namespace

// get_page_info and scan_page through the command table.
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "inspect_support.h"

namespace {

using namespace testing_support;
using namespace inspect_tests;

// Builds small PDFs in a temporary directory, sends them through the command table to
// get_page_info and scan_page, and compares the answers with tables of expected results. A table
// row holds a case name, what goes into a one-page document and the answer wanted; the
// parameterised test for that table writes the PDF, makes the call and compares. Page sizes are
// compared as JSON numbers and scan reports as exact text. Separate tests pin the written form of
// the numbers and the errors that the two commands share.
struct SizeCase {
    const char* name;
    std::string media_box;
    // Changes the document after its page is built, for shapes that `media_box` alone cannot give;
    // left empty in rows that need no change.
    std::function<void(QPDF&)> customize;
    std::optional<std::pair<float, float>> size;  // none: the error text below
    std::string error;
};

// Width is the third number minus the first and height the fourth minus the second, with no
// reordering: [36 36 648 828] gives 612 × 792, and swapped corners give negative sizes. An absent
// or non-numeric entry takes the default for its own position, so [0 /Zero 612.5 (tall)] gives
// 612.5 − 0 and 842 − 0, and an empty array gives 595 × 842.
const SizeCase k_size_cases[] = {
    {"letter", "[0 0 612 792]", {}, {{612, 792}}, ""},
    {"three_numbers_default_height", "[0 0 612]", {}, {{612, 842}}, ""},
    {"offset_box_absolute_corners", "[36 36 648 828]", {}, {{612, 792}}, ""},
    {"swapped_corners_not_normalised", "[612 792 0 0]", {}, {{-612, -792}}, ""},
    {"non_number_takes_default", "[0 /Zero 612.5 (tall)]", {}, {{612.5f, 842}}, ""},
    {"empty_box_defaults", "[]", {}, {{595, 842}}, ""},
    {"inherited_box_not_found", "[0 0 612 792]",
     [](QPDF& q) {
         // The box moves up to the root page node, where PDF lets a page inherit it. The command
         // is expected to look at the page's own dictionary only, so this counts as no box.
         page_object(q, 0).removeKey("/MediaBox");
         q.getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
     },
     std::nullopt, "No MediaBox found"},
    {"indirect_box_not_found", "[0 0 612 792]",
     [](QPDF& q) {
         // The page does have the key here, but its value is a reference to an array object. Only
         // an array written directly in the page is expected to count.
         page_object(q, 0).replaceKey("/MediaBox",
                                      q.makeIndirectObject(QPDFObjectHandle::parse("[0 0 612 792]")));
     },
     std::nullopt, "No MediaBox found"},
    {"box_not_an_array", "<< /W 612 >>", {}, std::nullopt, "No MediaBox found"},
};

// GoogleTest finds this overload by argument type and prints the case name in failure output
// instead of the bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PageSize, FromThePagesOwnMediaBox)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string path = dir.file("in.pdf");
    TestPage test_page;
    test_page.contents = {"BT ET"};
    // The value is PDF syntax rather than four numbers, which lets a row supply something that is
    // no array, such as << /W 612 >>.
    test_page.media_box = c.media_box;
    build_pdf(path, {test_page}, c.customize);
    auto result = call("get_page_info", {{"filePath", path}, {"pageIndex", 0}});
    if (c.size) {
        ASSERT_TRUE(result) << result.error();
        // Exact comparison works because the expected sizes are whole numbers or end in .5, which
        // a float holds exactly.
        EXPECT_EQ(*result, (Json{{"width", c.size->first}, {"height", c.size->second}}));
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
    }
}

// The generated test names come from the case names, so a name must be unique in its table and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(GetPageInfo, PageSize, ::testing::ValuesIn(k_size_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(GetPageInfo, WrittenAsFloatsWithDecimalPoint)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    build_simple_pdf(path, "");
    // Takes the route that returns JSON text, so a size written as 792 instead of 792.0 fails here
    // even where the two compare equal as numbers.
    auto answer = app::answer_call(app::build_command_table(), "get_page_info",
                                   R"({"filePath":")" + path + R"(","pageIndex":0})");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, R"({"height":792.0,"width":612.0})");
}

// `contents` has one string per content stream of the page, and `report` is the complete answer,
// line break included.
struct ScanCase {
    const char* name;
    std::vector<std::string> contents;
    std::string report;
};

// Each move goes 10 down from the last, so the positions are (0, -10), (0, -20) and so on. With BT
// and ET the operator count is `count` + 2: 25 moves give ops=27.
std::string many_lines(int count)
{
    std::string content = "BT";
    for (int i = 0; i < count; ++i)
        content += " 0 -10 Td";
    return content + " ET";
}

// ops counts operators inside and outside text, malformed ones too, while positions come from
// moves inside a block and not from Tj. In the first row TD moves down 14 and also sets the
// leading to 14, so T* goes from 706 to 692. In the Tm row the move of 5 is doubled by Tm to reach
// (20, 20), and the CTM doubles that to (40, 40).
const ScanCase k_scan_cases[] = {
    {"lines_by_td_td_and_t_star",
     {"BT /F1 12 Tf 72 720 Td (a) Tj 0 -14 TD (b) Tj T* (c) Tj ET"},
     "ops=9 | BT blocks=1 | XObject Do=0\nText positions: (72, 720), (72, 706), (72, 692)"},
    {"td_outside_text_records_nothing", {"72 720 Td BT ET T* 1 0 0 1 5 5 Tm"},
     "ops=5 | BT blocks=1 | XObject Do=0\nText positions: none"},
    {"twenty_listed_then_count",
     {many_lines(25)},
     "ops=27 | BT blocks=1 | XObject Do=0\nText positions: (0, -10), (0, -20), (0, -30), (0, -40), (0, -50), "
     "(0, -60), (0, -70), (0, -80), (0, -90), (0, -100), (0, -110), (0, -120), (0, -130), (0, -140), (0, -150), "
     "(0, -160), (0, -170), (0, -180), (0, -190), (0, -200) ... (+5)"},
    {"exactly_twenty_no_count", {many_lines(20)},
     "ops=22 | BT blocks=1 | XObject Do=0\nText positions: (0, -10), (0, -20), (0, -30), (0, -40), (0, -50), "
     "(0, -60), (0, -70), (0, -80), (0, -90), (0, -100), (0, -110), (0, -120), (0, -130), (0, -140), (0, -150), "
     "(0, -160), (0, -170), (0, -180), (0, -190), (0, -200)"},
    {"page_without_content", {}, "ops=0 | BT blocks=0 | XObject Do=0\nText positions: none"},
    // Tm records its origin and scales later moves; the CTM plays no part.
    // Positions are on the page: the CTM counts.
    {"tm_scales_td_ctm_counts", {"2 0 0 2 0 0 cm BT 2 0 0 2 10 10 Tm 5 5 Td ET"},
     "ops=5 | BT blocks=1 | XObject Do=0\nText positions: (20, 20), (40, 40)"},
    {"tm_needs_six_numbers", {"BT 1 0 0 1 10 /x Tm 5 5 Td ET"},
     "ops=4 | BT blocks=1 | XObject Do=0\nText positions: (5, 5)"},
    // T* follows the leading set by TL and TD, which lasts across blocks.
    {"leading_kept_across_blocks", {"BT 14 TL 100 100 Td T* 0 -20 TD ET BT T* ET"},
     "ops=9 | BT blocks=2 | XObject Do=0\nText positions: (100, 100), (100, 86), (100, 66), (0, -20)"},
    {"do_counted_inside_and_outside_text", {"/Im1 Do BT /Fm1 Do ET q /X Do Q"},
     "ops=7 | BT blocks=1 | XObject Do=3\nText positions: none"},
    {"positions_rounded_half_away_from_zero", {"BT 72.5 720.4 Td ET BT -0.4 -2.5 Td ET"},
     "ops=6 | BT blocks=2 | XObject Do=0\nText positions: (73, 720), (0, -3)"},
    // A move without two numbers is malformed and moves nothing.
    {"malformed_moves_ignored", {"BT 72 720 Td /a 5 Td 3 TD ET"},
     "ops=5 | BT blocks=1 | XObject Do=0\nText positions: (72, 720)"},
    // Content streams are read as one: the block opened in the first is closed in the second.
    {"streams_joined", {"BT 72 720 Td", "(a) Tj ET"}, "ops=4 | BT blocks=1 | XObject Do=0\nText positions: (72, 720)"},
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanPage : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanPage, Report)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    TestPage test_page;
    test_page.contents = GetParam().contents;
    build_pdf(path, {test_page});
    auto result = call("scan_page", {{"filePath", path}, {"pageIndex", 0}});
    ASSERT_TRUE(result) << result.error();
    // The answer is a single JSON string, so a change in spacing or punctuation of the report
    // fails the case.
    EXPECT_EQ(result->get<std::string>(), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(ScanPage, ScanPage, ::testing::ValuesIn(k_scan_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The errors both commands share.
TEST(PageInfoAndScan, ErrorTexts)
{
    TempDir dir;
    std::string three_pages = dir.file("three.pdf");
    // With three pages, index 2 is the last valid one and index 3 the first beyond the end, which
    // pins the limit from both sides.
    build_pdf(three_pages, {TestPage{{"BT ET"}}, TestPage{{"BT ET"}}, TestPage{{"BT ET"}}});
    std::string not_pdf = dir.file("not.pdf");
    {
        // The inner block closes the stream, so the text is on disk before a command opens the
        // file.
        std::ofstream out(not_pdf);
        out << "hello";
    }
    for (const char* command : {"get_page_info", "scan_page"}) {
        // The index counts from 0 but the message counts from 1, so index 3 is reported as page 4.
        auto missing_page = call(command, {{"filePath", three_pages}, {"pageIndex", 3}});
        ASSERT_FALSE(missing_page) << command;
        EXPECT_EQ(missing_page.error().text, "Page 4 not found") << command;

        auto last_page = call(command, {{"filePath", three_pages}, {"pageIndex", 2}});
        EXPECT_TRUE(last_page) << command;

        for (const std::string& path : {dir.file("missing.pdf"), not_pdf}) {
            auto unreadable = call(command, {{"filePath", path}, {"pageIndex", 0}});
            ASSERT_FALSE(unreadable) << command;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix check. The wording after the prefix is left open, but the next check requires
            // that there is some.
            EXPECT_EQ(unreadable.error().text.rfind("Cannot open PDF: ", 0), 0u) << unreadable.error();
            EXPECT_GT(unreadable.error().text.size(), std::string("Cannot open PDF: ").size());
        }
    }
}

}  // namespace

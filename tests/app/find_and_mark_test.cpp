// Find and mark as the window does it, through the headless commands, on fonts the file does not
// embed (where a viewer lays the line out with a stand-in and its positions drift): the hits come
// from the engine's reading, the marks from the hits' boxes, and the output reads as the input
// less the marked words, for poppler, whatever the rectangles' drift.
#include <nlohmann/json.hpp>

#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using Json = nlohmann::json;
using testing_support::TempDir;
using testing_support::TestPage;

std::string poppler_text(const std::string& path)
{
    auto run = testing_support::run_tool({"pdftotext", "-raw", path, "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

// Without white space: poppler spaces the words of a cut line as it sees fit.
std::string squeezed(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r')
            out += c;
    return out;
}

std::string without(std::string text, const std::string& word)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
        text.erase(at, word.size());
    return text;
}

TEST(FindAndMark, TakesExactlyTheFoundWordsOnFontsNotEmbedded)
{
    const std::string resources =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> "
        "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";
    const std::string content =
        "BT /F1 9 Tf 40 700 Td (INVOICE 2026-114 FOR JOHANNA WESTERFELD: Marek Westerfeld, HOLLENBECK-Marek) Tj ET "
        "BT /F2 11 Tf 40 660 Td (Marek Lindqvist met Marek's clerk) Tj ET "
        "BT /F3 10 Tf 2 Tc 40 620 Td (Marek at the desk) Tj ET "
        "BT /F1 12 Tf 0.866 0.5 -0.5 0.866 300 400 Tm (Deputy Marek signed) Tj ET";
    struct Case {
        const char* name;
        float drift;  // points added to every mark's x, as a viewer's stand-in font would shift it
    };
    for (const Case& c : {Case{"on the glyphs", 0}, Case{"drifted right", 4}, Case{"drifted left", -6}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing_support::build_pdf(dir.file("in.pdf"), {TestPage{{content}, resources}});
        auto found = testing_support::invoke(
            "find_text", Json{{"filePath", dir.file("in.pdf")}, {"firstPage", 1}, {"lastPage", 1}, {"kind", "text"},
                              {"query", "Marek"}, {"matchCase", true}}
                             .dump());
        ASSERT_EQ(found.exit_code, 0) << found.err;
        Json rects = Json::array();
        std::size_t hits = 0;
        const Json answer = Json::parse(found.out);
        for (const auto& hit : answer["pages"][0]["hits"]) {
            ++hits;
            for (const auto& part : hit["parts"])
                for (const auto& r : part["rects"])
                    rects.push_back({{"x", r[0].get<double>() + c.drift},
                                     {"y", r[1]},
                                     {"width", r[2]},
                                     {"height", r[3]},
                                     {"textToBlank", part["text"]}});
        }
        EXPECT_EQ(hits, 6u);
        auto run = testing_support::invoke(
            "redact_areas", Json{{"filePath", dir.file("in.pdf")}, {"outputPath", dir.file("out.pdf")},
                                 {"pageIndex", 0}, {"rects", rects}, {"rectOpacity", 0.498}}
                                .dump());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string after = poppler_text(dir.file("out.pdf"));
        EXPECT_EQ(after.find("Marek"), std::string::npos) << after;
        EXPECT_EQ(squeezed(after), without(squeezed(poppler_text(dir.file("in.pdf"))), "Marek"));
    }
}

// A text mark whose text is not where it was made fails the command and writes nothing.
TEST(FindAndMark, AMarkWhoseTextIsNotThereFails)
{
    TempDir dir;
    testing_support::build_pdf(dir.file("in.pdf"), {TestPage{{"BT /F1 12 Tf 72 700 Td (Anna Berg) Tj ET"}}});
    auto run = testing_support::invoke(
        "redact_areas",
        Json{{"filePath", dir.file("in.pdf")}, {"outputPath", dir.file("out.pdf")}, {"pageIndex", 0},
             {"rects", Json::array({{{"x", 72}, {"y", 697}, {"width", 30}, {"height", 12}, {"textToBlank", "Karl"}}})},
             {"rectOpacity", 0.498}}
            .dump());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("the marked text \u201CKarl\u201D is not on the page where it was marked"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
}

// The check after apply through the engine: the input's text less the marked runs, read where the
// marks lie, against the output's whole text. A correct output reads the same; an output that kept
// a marked word, or lost an unmarked one, reads otherwise.
TEST(FindAndMark, TheEngineTellsAnOutputThatKeptOrLostText)
{
    TempDir dir;
    const std::string content =
        "BT /F1 9 Tf 40 700 Td (FOR JOHANNA WESTERFELD: Marek Westerfeld, HOLLENBECK-Marek) Tj ET";
    testing_support::build_pdf(dir.file("in.pdf"),
                               {TestPage{{content}, "<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                                    "/BaseFont /Helvetica >> >> >>"}});
    // The marks of every word found, each with its text.
    auto marks_of = [&](const char* word) {
        auto found = testing_support::invoke("find_text", Json{{"filePath", dir.file("in.pdf")},
                                                               {"firstPage", 1},
                                                               {"lastPage", 1},
                                                               {"kind", "text"},
                                                               {"query", word},
                                                               {"matchCase", true},
                                                               {"wholeWord", true}}
                                                              .dump());
        EXPECT_EQ(found.exit_code, 0) << found.err;
        Json rects = Json::array();
        const Json answer = Json::parse(found.out);
        for (const auto& hit : answer["pages"][0]["hits"])
            for (const auto& part : hit["parts"])
                for (const auto& r : part["rects"])
                    rects.push_back(
                        {{"x", r[0]}, {"y", r[1]}, {"width", r[2]}, {"height", r[3]}, {"textToBlank", part["text"]}});
        return rects;
    };
    auto redact = [&](const Json& rects, const std::string& out) {
        auto run = testing_support::invoke("redact_areas", Json{{"filePath", dir.file("in.pdf")},
                                                                {"outputPath", dir.file(out)},
                                                                {"pageIndex", 0},
                                                                {"rects", rects},
                                                                {"rectOpacity", 0.498}}
                                                               .dump());
        ASSERT_EQ(run.exit_code, 0) << run.err;
    };
    Json marek = marks_of("Marek");
    ASSERT_EQ(marek.size(), 2u);
    Json both = marek;
    for (const auto& r : marks_of("Westerfeld"))
        both.push_back(r);
    redact(marek, "right.pdf");
    redact(both, "too-much.pdf");

    auto kept = [&](const std::string& file, const Json& rects) {
        Json runs = Json::array();
        for (const auto& r : rects)
            runs.push_back({{"text", r["textToBlank"]}, {"x", r["x"]}, {"y", r["y"]}, {"width", r["width"]},
                            {"height", r["height"]}});
        auto run = testing_support::invoke(
            "get_kept_text",
            Json{{"filePath", dir.file(file)}, {"pages", Json::array({{{"page", 1}, {"runs", runs}}})}}.dump());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const Json page = Json::parse(run.out)["pages"][0];
        EXPECT_EQ(page["unmatched"], 0);
        return page["text"].get<std::string>();
    };
    const std::string expected = kept("in.pdf", marek);
    EXPECT_EQ(expected, "FORJOHANNAWESTERFELD:Westerfeld,HOLLENBECK-");
    struct Case {
        const char* output;
        bool same;
    };
    for (const Case& c : {Case{"right.pdf", true}, Case{"in.pdf", false}, Case{"too-much.pdf", false}}) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(kept(c.output, Json::array()) == expected, c.same);
    }
}

TEST(FindAndMark, KeptTextRefusesAPageNotInTheFile)
{
    TempDir dir;
    testing_support::build_pdf(dir.file("in.pdf"), {TestPage{{"BT /F1 12 Tf 72 700 Td (Anna Berg) Tj ET"}}});
    auto run = testing_support::invoke(
        "get_kept_text",
        Json{{"filePath", dir.file("in.pdf")}, {"pages", Json::array({{{"page", 3}, {"runs", Json::array()}}})}}
            .dump());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("Page 3 not found"), std::string::npos) << run.err;
}

}  // namespace


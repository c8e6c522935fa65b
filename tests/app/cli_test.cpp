// The headless mode through the real executable: results, error texts and exit codes.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using testing_support::invoke;
using testing_support::run_exe;
using testing_support::TempDir;

class Headless : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    TempDir dir;
};

TEST_F(Headless, ReadFileBytesPrintsTheBytes)
{
    std::ofstream(dir.file("three")) << "%PD";
    auto r = invoke("read_file_bytes", R"({"filePath":")" + dir.file("three") + R"("})");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[37,80,68]\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Headless, ArgumentsFromStandardInput)
{
    std::ofstream(dir.file("one")) << "A";
    auto r = run_exe({"invoke", "read_file_bytes", "-"}, R"({"filePath":")" + dir.file("one") + R"("})");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[65]\n");
}

TEST_F(Headless, OutcomesAndExitCodes)
{
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;  // exact text when set; "*" means any non-empty text
    };
    const Case cases[] = {
        {{"invoke", "get_setting", R"({"name":"NeverStored"})"}, 0, "null\n", ""},
        {{"invoke", "redact_all", "{}"}, 1, "", "Command redact_all not found\n"},
        {{"invoke", "get_page_info", R"({"filePath":"x.pdf","pageIndex":-1})"}, 1, "",
         "*invalid args `pageIndex` for command `get_page_info`: "},
        {{"invoke", "redact_areas", R"({"filePath":"x.pdf","outputPath":"y.pdf","pageIndex":0,"rectOpacity":1})"}, 1,
         "", "command redact_areas missing required key rects\n"},
        {{"invoke", "delete_file", "{not json"}, 2, "", "*"},
        {{"invoke"}, 2, "", "*"},
        {{"invoke", "a", "{}", "extra"}, 2, "", "*"},
        {{"--version"}, 0, "*", ""},
    };
    for (const auto& c : cases) {
        auto r = run_exe(c.args);
        std::string label = c.args.size() > 1 ? c.args[1] : c.args[0];
        EXPECT_EQ(r.exit_code, c.exit_code) << label << ": " << r.err;
        if (c.out == "*")
            EXPECT_FALSE(r.out.empty()) << label;
        else
            EXPECT_EQ(r.out, c.out) << label;
        if (c.err == "*")
            EXPECT_FALSE(r.err.empty()) << label;
        else if (!c.err.empty() && c.err[0] == '*')
            EXPECT_EQ(r.err.rfind(c.err.substr(1), 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST_F(Headless, HelpListsTheCommands)
{
    auto r = run_exe({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("invoke NAME"), std::string::npos);
    EXPECT_NE(r.out.find("redact_areas"), std::string::npos);
}

TEST_F(Headless, SettingSurvivesBetweenRuns)
{
    auto set = invoke("set_setting", R"({"name":"StripMetadata","value":"0"})");
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "null\n");
    auto get = invoke("get_setting", R"({"name":"StripMetadata"})");
    EXPECT_EQ(get.out, "\"0\"\n");
}

}  // namespace

// Start-up: the headless mode runs without the window's libraries, and the executable finds the
// window's module beside itself (build tree) or in the install layout.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using testing_support::run_tool;
using testing_support::TempDir;

// Runs the program at `exe` with LD_DEBUG=libs (the loader names every library it loads on
// stderr) and no display.
testing_support::RunResult run_traced(const std::string& exe, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "LD_DEBUG=libs", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv);
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    TempDir dir;
};

TEST_F(Launch, HeadlessModeLoadsNoneOfTheWindowsLibraries)
{
    const std::vector<std::vector<std::string>> cases{
        {"invoke", "get_setting", R"({"name":"Theme"})"},
        {"--version"},
        {"--help"},
    };
    for (const auto& args : cases) {
        auto r = run_traced(ORVANE_EXE, args);
        SCOPED_TRACE(args.front());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out, "");
        EXPECT_NE(r.err.find("libqpdf"), std::string::npos) << "the loader trace is missing";
        for (const char* window_library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcore", "orvane-pdf-redactor-window"})
            EXPECT_EQ(r.err.find(window_library), std::string::npos) << window_library << " loaded";
    }
}

#ifdef ORVANE_TEST_CMAKE
// A window start without a display gets as far as the window's own option parsing, which
// is in the module: its message proves the module was found and loaded.
void expect_window_module_loads(const std::string& exe)
{
    auto r = run_traced(exe, {"--no-such-option"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("unknown option --no-such-option"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("libgtk-3"), std::string::npos) << r.err;
}

TEST_F(Launch, BuildTreeFindsTheWindowBesideTheExecutable)
{
    expect_window_module_loads(ORVANE_EXE);
}

TEST_F(Launch, InstalledLayoutRunsHeadlessAndFindsTheWindow)
{
    auto prefix = dir.path() / "prefix";
    auto install = run_tool({ORVANE_TEST_CMAKE, "--install", ORVANE_TEST_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    auto exe = (prefix / "bin" / "orvane-pdf-redactor").string();

    auto headless = run_traced(exe, {"invoke", "get_setting", R"({"name":"Theme"})"});
    EXPECT_EQ(headless.exit_code, 0) << headless.err;
    EXPECT_EQ(headless.err.find("libgtk-3"), std::string::npos);
    expect_window_module_loads(exe);

    // Without its module the window says what is missing; the headless mode is unaffected.
    std::filesystem::path module;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "orvane-pdf-redactor-window.so")
            module = entry.path();
    ASSERT_FALSE(module.empty()) << "the window module was not installed";
    EXPECT_EQ(module.parent_path().filename(), "orvane-pdf-redactor");
    std::filesystem::remove(module);
    auto missing = run_traced(exe, {"some.pdf"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("the window could not be started: orvane-pdf-redactor-window.so is missing"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(run_traced(exe, {"--version"}).exit_code, 0);
}
#endif

}  // namespace

#include "app/settings.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    void write_store(const std::string& text)
    {
        std::filesystem::create_directories(app::settings_folder());
        std::ofstream(app::settings_folder() / "settings.json") << text;
    }
    testing_support::TempDir dir;
};

TEST_F(Settings, LivesUnderTheXdgConfigFolder)
{
    EXPECT_EQ(app::settings_folder(), std::filesystem::path(dir.file("config")) / "orvane" / "OrvanePDFRedactor");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored, as the XDG rules say
    ::setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(app::settings_folder(), dir.path() / ".config" / "orvane" / "OrvanePDFRedactor");
}

TEST_F(Settings, FreshAccountThenStoredValues)
{
    EXPECT_EQ(app::get_setting("StripMetadata"), std::nullopt);
    EXPECT_TRUE(app::set_setting("StripMetadata", "1"));
    EXPECT_EQ(app::get_setting("StripMetadata"), "1");
    EXPECT_TRUE(app::set_setting("StripMetadata", "0"));  // replaces
    EXPECT_EQ(app::get_setting("StripMetadata"), "0");
    EXPECT_TRUE(app::set_setting("Other", ""));  // an empty text is a text, not null
    EXPECT_EQ(app::get_setting("Other"), "");
    EXPECT_TRUE(app::set_setting("", "default value"));  // the empty name is a name too
    EXPECT_EQ(app::get_setting(""), "default value");
    EXPECT_EQ(app::get_setting("StripMetadata"), "0");  // other values untouched
    EXPECT_TRUE(app::set_setting("Unicode \u00e9", "\u2192"));
    EXPECT_EQ(app::get_setting("Unicode \u00e9"), "\u2192");
}

TEST_F(Settings, UnreadableStoresReadAsNull)
{
    struct Case {
        const char* file;
        const char* comment;
    };
    const Case cases[] = {
        {R"({"StripMetadata": 1})", "a number, not a text"},
        {R"({"StripMetadata": ["1"]})", "an array"},
        {"{not json", "a damaged file"},
        {R"(["StripMetadata"])", "not an object"},
    };
    for (const auto& c : cases) {
        write_store(c.file);
        EXPECT_EQ(app::get_setting("StripMetadata"), std::nullopt) << c.comment;
    }
    // A damaged store does not stop a new value from being stored.
    EXPECT_TRUE(app::set_setting("StripMetadata", "1"));
    EXPECT_EQ(app::get_setting("StripMetadata"), "1");
}

TEST_F(Settings, WriteFailureIsARegistryError)
{
    std::ofstream(dir.file("a-file")) << "x";
    ::setenv("XDG_CONFIG_HOME", dir.file("a-file").c_str(), 1);  // the folder cannot be made under a file
    auto stored = app::set_setting("StripMetadata", "1");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, io::ErrorKind::FileSystem);
    EXPECT_EQ(stored.error().text.rfind("Registry error: ", 0), 0u) << stored.error();
    EXPECT_EQ(app::get_setting("StripMetadata"), std::nullopt);
}

}  // namespace

namespace {

TEST_F(Settings, WhatStandsInTheStoresPlace)
{
    std::filesystem::create_directories(app::settings_folder());
    const auto store = app::settings_folder() / "settings.json";

    // A damaged store is kept aside before a fresh one replaces it.
    write_store("{not json");
    EXPECT_TRUE(app::set_setting("StripMetadata", "1"));
    EXPECT_EQ(app::get_setting("StripMetadata"), "1");
    std::ifstream backup(app::settings_folder() / "settings.json.bak");
    std::string kept((std::istreambuf_iterator<char>(backup)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{not json");

    // Through a symbolic link the file it leads to is written; the link stays.
    std::filesystem::remove(store);
    const std::string real = dir.file("elsewhere.json");
    std::ofstream(real) << R"({"Other": "x"})";
    std::filesystem::create_symlink(real, store);
    EXPECT_TRUE(app::set_setting("StripMetadata", "0"));
    EXPECT_TRUE(std::filesystem::is_symlink(store));
    EXPECT_EQ(app::get_setting("Other"), "x");
    EXPECT_EQ(app::get_setting("StripMetadata"), "0");

    // A folder in its place: null to read, the system's text to write; nothing changes.
    std::filesystem::remove(store);
    std::filesystem::create_directory(store);
    EXPECT_EQ(app::get_setting("StripMetadata"), std::nullopt);
    EXPECT_EQ(app::set_setting("StripMetadata", "1").error().text, "Registry error: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(store));

    // A FIFO in its place is never opened (it would block the command).
    std::filesystem::remove(store);
    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    EXPECT_EQ(app::get_setting("StripMetadata"), std::nullopt);
    EXPECT_EQ(app::set_setting("StripMetadata", "1").error().text, "Registry error: Not a regular file");
}

}  // namespace

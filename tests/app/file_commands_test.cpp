#include "app/file_commands.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "fixtures.h"

namespace {

using testing_support::TempDir;

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReadFileBytes, ReturnsAnyFileByteForByte)
{
    TempDir dir;
    std::ofstream(dir.file("text.txt"), std::ios::binary) << std::string("not a pdf\0\xff", 11);
    std::ofstream(dir.file("empty"), std::ios::binary);
    auto text = app::read_file_bytes(dir.file("text.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 11u);
    EXPECT_EQ(text->at(9), 0);
    EXPECT_EQ(text->at(10), 255);
    EXPECT_TRUE(app::read_file_bytes(dir.file("empty"))->empty());
}

TEST(ReadFileBytes, FailuresCarryTheSystemDescription)
{
    TempDir dir;
    EXPECT_EQ(app::read_file_bytes(dir.file("missing.pdf")).error().text,
              "Cannot read file: No such file or directory (os error 2)");
    EXPECT_EQ(app::read_file_bytes(dir.path().string()).error().text, "Cannot read file: Is a directory (os error 21)");
}

TEST(DeleteFile, RemovesFilesOnly)
{
    TempDir dir;
    std::string path = dir.file("a.pdf.tmp0");
    std::ofstream(path) << "x";
    EXPECT_TRUE(app::delete_file(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Already deleted: a failure like any other, naming the path as given.
    EXPECT_EQ(app::delete_file(path).error().text,
              "Cannot delete " + path + ": No such file or directory (os error 2)");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_FALSE(app::delete_file(dir.file("folder")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("folder")));
}

TEST(SaveTestFixture, WritesAndReplacesText)
{
    TempDir dir;
    std::string path = dir.file("marks_fixture.json");
    EXPECT_TRUE(app::save_test_fixture("{}", path));
    EXPECT_EQ(contents(path), "{}");
    EXPECT_TRUE(app::save_test_fixture("not json at all", path));
    EXPECT_EQ(contents(path), "not json at all");
    auto saved = app::save_test_fixture("{}", dir.file("no-folder/x.json"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "Cannot write fixture: No such file or directory (os error 2)");
}

}  // namespace

// The asset table compiled into the executable: every file unpacks, the page finds its files
// under the names its markup uses, and unknown paths answer with the page.
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

std::string content(std::string_view path)
{
    auto asset = shell::find_asset(path);
    if (!asset)
        return {};
    return shell::decompress(*asset).value_or("");
}

TEST(Assets, EveryFileUnpacksToItsRecordedSize)
{
    ASSERT_FALSE(shell::asset_records().empty());
    for (const auto& record : shell::asset_records()) {
        SCOPED_TRACE(record.path);
        auto asset = shell::find_asset(record.path);
        ASSERT_TRUE(asset);
        auto bytes = shell::decompress(*asset);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), record.size);
        EXPECT_LE(record.packed_size, record.size + 16);  // brotli never inflates beyond a few bytes
    }
}

TEST(Assets, DamagedDataIsRefusedNotServed)
{
    auto asset = shell::find_asset("/index.html");
    ASSERT_TRUE(asset);
    shell::Asset truncated = *asset;
    truncated.packed = truncated.packed.first(truncated.packed.size() / 2);
    EXPECT_FALSE(shell::decompress(truncated));
    shell::Asset wrong_size = *asset;
    wrong_size.size += 1;
    EXPECT_FALSE(shell::decompress(wrong_size));
}

TEST(Assets, RequestsForUnknownPathsGetThePage)
{
    struct Case {
        const char* request;
        const char* served;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/no/such/file.js", "/index.html"},          // unknown: the page itself
        {"/app-icon.png?v=2", "/app-icon.png"},       // a query does not change the file
        {"/app-icon.png#top", "/app-icon.png"},       // nor does a fragment
        {"/APP-ICON.PNG", "/index.html"},             // paths are exact
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto asset = shell::asset_for_request(c.request);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->path, c.served);
    }
}

TEST(Assets, PageFilesCarryHashedNamesAndAreReferencedAbsolutely)
{
    std::set<std::string> kinds;
    const std::regex hashed(R"(/assets/(index|pdf\.worker)-[A-Za-z0-9_-]{8}\.(js|css|mjs))");
    for (const auto& record : shell::asset_records()) {
        std::smatch match;
        std::string path = record.path;
        if (std::regex_match(path, match, hashed))
            kinds.insert(match[1].str() + "." + match[2].str());
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"index.js", "index.css", "pdf.worker.mjs"}));

    // Every /assets/ file the markup names exists under exactly that name.
    std::string index = content("/index.html");
    ASSERT_NE(index.find("id=\"drop-zone\""), std::string::npos);
    const std::regex reference(R"((?:src|href)="(/assets/[^"]+)\")");
    int references = 0;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), reference); it != std::sregex_iterator(); ++it) {
        ++references;
        EXPECT_TRUE(shell::find_asset((*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_GE(references, 2);  // the script bundle and the style sheet
}

TEST(Assets, RenderingDataIsCarriedWithItsMediaType)
{
    struct Case {
        const char* path;
        const char* media_type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app-icon.png", "image/png"},
        {"/pdfjs/wasm/openjpeg.wasm", "application/wasm"},  // streaming compilation needs this type
        {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
        {"/pdfjs/cmaps/UniJIS-UTF16-H.bcmap", "application/octet-stream"},
        {"/pdfjs/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto asset = shell::find_asset(c.path);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->media_type, c.media_type);
    }
    EXPECT_EQ(content("/app-icon.png").substr(1, 3), "PNG");
}

}  // namespace

// Commands reading a file that another program deletes or rewrites at the same moment: each
// answer is the file as it was at one instant, or the command's own error text; nothing crashes.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/file_commands.h"
#include "fixtures.h"
#include "inspect/commands.h"
#include "pdf/document.h"
#include "redact/pipeline.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void write_file(const std::string& path, const std::string& bytes, std::size_t count)
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, count, file);
        std::fclose(file);
    }
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(FileRace, ReadRacingADeletedFileGivesTheWholeFileOrTheNotFoundText)
{
    TempDir dir;
    std::string path = dir.file("doc.pdf"), staged = dir.file("staged.pdf");
    std::string content(300 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 % 251);
    std::atomic<bool> stop{false};
    std::thread deleter([&] {
        while (!stop) {
            write_file(staged, content, content.size());
            std::rename(staged.c_str(), path.c_str());  // appears whole, at once
            ::usleep(200);
            ::unlink(path.c_str());
        }
    });
    int torn = 0;
    std::string other_error;
    for (int i = 0; i < 2000; ++i) {
        auto bytes = app::read_file_bytes(path);
        if (bytes && std::string(bytes->begin(), bytes->end()) != content)
            ++torn;
        if (!bytes && bytes.error().text != "Cannot read file: No such file or directory (os error 2)")
            other_error = bytes.error().text;
    }
    stop = true;
    deleter.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(other_error, "");
}

// A PDF rewritten in place (truncated, then written again) and deleted while the PDF commands
// open and read it.
TEST(FileRace, PdfCommandsRacingARewrittenFileAnswerOrFailWithTheirOwnText)
{
    TempDir dir;
    std::string path = dir.file("doc.pdf"), out = dir.file("out.pdf");
    std::string model = dir.file("model.pdf");
    std::string content;
    for (int i = 0; i < 400; ++i)
        content += "BT /F1 10 Tf 72 " + std::to_string(700 - i) + " Td (line " + std::to_string(i) + ") Tj ET\n";
    build_pdf(model, {TestPage{{content}}, TestPage{{content}}});
    std::string bytes;
    {
        std::FILE* file = std::fopen(model.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::size_t round = 0; !stop; ++round) {
            write_file(path, bytes, bytes.size());
            ::usleep(300);
            write_file(path, bytes, (round * 7919) % bytes.size());  // truncated part-way
            ::usleep(300);
            if (round % 3 == 0)
                ::unlink(path.c_str());
        }
    });
    const std::vector<redact::RedactRect> marks = {{70, 600, 100, 20, std::nullopt}, {70, 650, 100, 12, std::string("line")}};
    for (int i = 0; i < 60; ++i) {
        if (auto info = inspect::get_page_info(path, 0); !info) {
            EXPECT_TRUE(starts_with(info.error().text, "Cannot open PDF: ") || info.error().text == "Page 1 not found")
                << info.error();
        }
        if (auto marks_found = inspect::get_ctrl_a_marks(path, 1); !marks_found) {
            EXPECT_TRUE(starts_with(marks_found.error().text, "Cannot open PDF: ") ||
                        marks_found.error().text == "Page 1 not found")
                << marks_found.error();
        }
        if (auto summary = redact::redact_areas(path, out, 0, marks, 1.0f); !summary) {
            // A rewrite between the open and the save is caught before anything is put in place.
            EXPECT_TRUE(starts_with(summary.error().text, "Cannot open PDF: ")
                        || summary.error().text == "Page 1 not found"
                        // A page cut short no longer holds the marked text.
                        || summary.error().text == "Cannot read page content: the marked text \u201Cline\u201D is not on "
                                                   "the page where it was marked; nothing was written"
                        || summary.error().text == std::string("Cannot save PDF: ") + pdf::k_input_changed)
                << summary.error();
        }
    }
    stop = true;
    writer.join();
}

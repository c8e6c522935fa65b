#include "pdf/document.h"
#include "pdf/open_options.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include <qpdf/QPDFWriter.hh>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RepairXrefSpacing, RemovesStraySpacesOnly)
{
    struct Case {
        std::string input;
        std::string expected;
        const char* edge;
    };
    const std::string body = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
    const std::size_t xref_at = body.size();
    const std::string offset = std::to_string(xref_at);
    const Case cases[] = {
        {body + "xref\n0 1\ntrailer<<>>\nstartxref  \n" + offset + "\n%%EOF\n",
         body + "xref\n0 1\ntrailer<<>>\nstartxref\n" + offset + "\n%%EOF\n", "spaces after startxref"},
        {body + "xref\n0 1\ntrailer<<>>\nstartxref\n" + offset + "   \n%%EOF",
         body + "xref\n0 1\ntrailer<<>>\nstartxref\n" + offset + "\n%%EOF", "spaces before the line end before %%EOF"},
        {body + "xref  \r\n0 1\ntrailer<<>>\nstartxref\n" + offset + "\n%%EOF\n",
         body + "xref\r\n0 1\ntrailer<<>>\nstartxref\n" + offset + "\n%%EOF\n", "spaces after xref at the offset"},
        {body + "xref\n0 1\ntrailer<<>>\nstartxref  " + offset + "\n%%EOF\n",
         body + "xref\n0 1\ntrailer<<>>\nstartxref  " + offset + "\n%%EOF\n", "spaces not followed by a line end"},
        {body + "xref  \n0 1\ntrailer<<>>\nstartxref\n5\n%%EOF\n",
         body + "xref  \n0 1\ntrailer<<>>\nstartxref\n5\n%%EOF\n", "the offset does not lead to xref"},
        {body + "xref  \n0 1\ntrailer<<>>\nstartxref\n99999999999999999999999\n%%EOF\n",
         body + "xref  \n0 1\ntrailer<<>>\nstartxref\n99999999999999999999999\n%%EOF\n", "offset overflow"},
        {"not a pdf at all", "not a pdf at all", "no pattern"},
        {"%%EOF", "%%EOF", "%%EOF at offset 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdf::repair_xref_spacing(c.input), c.expected) << c.edge;
}

class OpenDocument : public ::testing::Test {
protected:
    // A valid one-page file with a classic cross-reference table.
    std::string good_file()
    {
        std::string path = dir.file("good.pdf");
        QPDF qpdf;
        qpdf.emptyPDF();
        testing_support::build_pdf(path, {testing_support::TestPage{{"q Q"}}});
        return read(path);
    }
    TempDir dir;
};

TEST_F(OpenDocument, LoadsFilesWithStraySpacesAroundTheXrefStart)
{
    std::string good = good_file();
    std::size_t sx = good.rfind("startxref");
    std::size_t offset = std::stoul(good.substr(sx + 10));
    struct Case {
        std::string bytes;
        const char* edge;
    };
    std::string spaces_after_keyword = good;
    spaces_after_keyword.insert(sx + 9, "  ");
    std::string spaces_before_eol = good;
    spaces_before_eol.insert(spaces_before_eol.rfind("\n%%EOF"), "   ");
    std::string spaces_after_xref = good;
    spaces_after_xref.replace(offset, 5, "xref  \r\n");
    // The xref moved by three bytes; startxref must still point at it.
    const Case cases[] = {
        {spaces_after_keyword, "startxref followed by two spaces"},
        {spaces_before_eol, "offset line ending in spaces"},
        {spaces_after_xref, "xref followed by spaces and CRLF"},
    };
    for (const auto& c : cases) {
        write(dir.file("damaged.pdf"), c.bytes);
        auto document = pdf::open_document(dir.file("damaged.pdf"));
        ASSERT_TRUE(document) << c.edge << ": " << document.error();
        EXPECT_EQ(pdf::page_list(*document).size(), 1u) << c.edge;
    }
}

TEST_F(OpenDocument, AWrongOffsetFallsBackToReconstruction)
{
    std::string good = good_file();
    std::size_t sx = good.rfind("startxref");
    std::string bad = good.substr(0, sx) + "startxref\n17\n%%EOF\n";
    write(dir.file("wrong-offset.pdf"), bad);
    auto document = pdf::open_document(dir.file("wrong-offset.pdf"));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(pdf::page_list(*document).size(), 1u);
}

// A file written without a cross-reference table or startxref, which viewers rebuild, opens.
TEST_F(OpenDocument, AFileWithoutACrossReferenceTableIsRebuilt)
{
    std::string good = good_file();
    std::string bare = good.substr(0, good.find("xref")) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    write(dir.file("bare.pdf"), bare);
    auto document = pdf::open_document(dir.file("bare.pdf"));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(pdf::page_list(*document).size(), 1u);
}

// Files whose table QPDF refuses past its start, which viewers open by rebuilding it, open the
// same way; the first entry after the free one is damaged in each.
TEST_F(OpenDocument, ADamagedTableEntryFallsBackToReconstruction)
{
    const std::string good = good_file();
    const std::size_t entry = good.find("0000000000 65535 f");
    ASSERT_NE(entry, std::string::npos);
    const std::size_t first = entry + 20;  // entries are 20 bytes long
    struct Case {
        const char* edge;
        std::string entry;  // 18 bytes, put in place of the first entry's number and generation
    };
    const Case cases[] = {
        {"an entry that is no entry", "000000x009 0000 n"},
        {"an offset beyond four bytes", "4294967296 00000 n"},
    };
    for (const auto& c : cases) {
        std::string bad = good;
        bad.replace(first, std::string(c.entry).size(), c.entry);
        write(dir.file("damaged.pdf"), bad);
        auto document = pdf::open_document(dir.file("damaged.pdf"));
        ASSERT_TRUE(document) << c.edge << ": " << document.error();
        EXPECT_EQ(pdf::page_list(*document).size(), 1u) << c.edge;
    }
}

TEST_F(OpenDocument, FailuresCarryTheLibraryText)
{
    write(dir.file("text.pdf"), "hello, not a PDF");
    auto not_pdf = pdf::open_document(dir.file("text.pdf"));
    ASSERT_FALSE(not_pdf);
    EXPECT_FALSE(not_pdf.error().text.empty());
    auto missing = pdf::open_document(dir.file("missing.pdf"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos) << missing.error();
}

TEST_F(OpenDocument, OnlyFilesOpenedWithoutTheirPasswordAreLocked)
{
    testing_support::build_pdf(dir.file("plain.pdf"), {testing_support::TestPage{{"q Q"}}});
    auto plain = pdf::open_document(dir.file("plain.pdf"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(pdf::refuse_locked(*plain));
    EXPECT_FALSE(pdf::is_encrypted(*plain));

    struct Case {
        const char* name;
        bool aes;
        const char* user;       // the file's user password
        const char* given;      // the password the command was given
        bool locked;
    } cases[] = {
        {"restricted RC4", false, "", "", false},
        {"restricted AES", true, "", "", false},
        {"password, none given", true, "pw", "", true},
        {"password given", true, "pw", "pw", false},
        {"RC4 password given", false, "pw", "pw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPDF source;
        source.processFile(dir.file("plain.pdf").c_str());
        std::string path = dir.file("encrypted.pdf");
        QPDFWriter writer(source, path.c_str());
        if (c.aes)
            writer.setR6EncryptionParameters(c.user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        else
            writer.setR3EncryptionParametersInsecure(c.user, "owner", true, true, true, true, true, true, qpdf_r3p_full);
        writer.write();
        pdf::ScopedOpenOptions options({c.given, false});
        auto document = pdf::open_document(path);
        ASSERT_TRUE(document) << document.error();
        EXPECT_TRUE(pdf::is_encrypted(*document));
        auto refusal = pdf::refuse_locked(*document);
        EXPECT_EQ(!refusal, c.locked);
        if (!refusal) {
            EXPECT_EQ(refusal.error().kind, io::ErrorKind::Encrypted);
            EXPECT_EQ(refusal.error().text, "This PDF needs a password to open. Give its password to redact it.");
        }
    }
    pdf::ScopedOpenOptions wrong({"wrong", false});
    auto refused = pdf::open_document(dir.file("encrypted.pdf"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "The password is not correct.");
}

TEST_F(OpenDocument, FindPageCountsFromZeroAndNamesPagesFromOne)
{
    testing_support::build_pdf(dir.file("one.pdf"), {testing_support::TestPage{{"q Q"}}});
    auto document = pdf::open_document(dir.file("one.pdf"));
    ASSERT_TRUE(document);
    EXPECT_TRUE(pdf::find_page(*document, 0));
    EXPECT_EQ(pdf::find_page(*document, 1).error().text, "Page 2 not found");
    EXPECT_EQ(pdf::find_page(*document, 65535).error().text, "Page 65536 not found");
}

TEST_F(OpenDocument, PageTreeCyclesAreCut)
{
    testing_support::build_pdf(dir.file("cycle.pdf"), {testing_support::TestPage{{"q Q"}}, testing_support::TestPage{{"Q q"}}},
                               [](QPDF& qpdf) {
                                   // A /Pages node that lists itself among its kids.
                                   QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
                                   pages.getKey("/Kids").appendItem(pages);
                               });
    auto document = pdf::open_document(dir.file("cycle.pdf"));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(pdf::page_list(*document).size(), 2u);
}

class SaveDocument : public ::testing::Test {
protected:
    pdf::Document open_simple()
    {
        testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"q Q"}}});
        auto document = pdf::open_document(dir.file("in.pdf"));
        EXPECT_TRUE(document);
        return std::move(*document);
    }
    std::size_t files_in(const fs::path& folder)
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    TempDir dir;
};

TEST_F(SaveDocument, WritesAWholeFileAndLeavesNoTemporaryFile)
{
    auto document = open_simple();
    EXPECT_TRUE(pdf::save_document(document, dir.file("out.pdf")));
    auto reloaded = pdf::open_document(dir.file("out.pdf"));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(pdf::page_list(*reloaded).size(), 1u);
    EXPECT_EQ(files_in(dir.path()), 2u);
}

TEST_F(SaveDocument, OverwritesItsOwnInputAndKeepsPermissions)
{
    testing_support::build_pdf(dir.file("in.pdf"), {testing_support::TestPage{{"q Q"}}});
    ::chmod(dir.file("in.pdf").c_str(), 0640);
    auto document = pdf::open_document(dir.file("in.pdf"));
    ASSERT_TRUE(document);
    EXPECT_TRUE(pdf::save_document(*document, dir.file("in.pdf")));
    EXPECT_TRUE(pdf::open_document(dir.file("in.pdf")));
    struct stat info {};
    ::stat(dir.file("in.pdf").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SaveDocument, AnInputChangedWhileOpenIsNeverSaved)
{
    // QPDF reads stream data from the input while it writes: an input rewritten, cut short or
    // touched in between could give an output of mixed bytes.
    using Change = void (*)(const std::string&);
    const std::pair<const char*, Change> changes[] = {
        {"appended to", [](const std::string& path) { std::ofstream(path, std::ios::app) << "% more\n"; }},
        {"truncated", [](const std::string& path) { fs::resize_file(path, 100); }},
        {"replaced by another file", [](const std::string& path) {
             fs::copy_file(path, path + ".new");
             fs::rename(path + ".new", path);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto document = open_simple();
        change(dir.file("in.pdf"));
        auto saved = pdf::save_document(document, dir.file("out.pdf"));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text, pdf::k_input_changed);
        EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
    }
}

TEST_F(SaveDocument, FailuresLeaveNothingBehind)
{
    auto document = open_simple();
    auto missing_folder = pdf::save_document(document, dir.file("no/such/folder/out.pdf"));
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), (io::Error{io::ErrorKind::FileSystem, "No such file or directory (os error 2)"}));
    EXPECT_FALSE(fs::exists(dir.file("no")));

    // The target is a folder: the rename fails and the temporary file is removed.
    fs::create_directory(dir.file("folder.pdf"));
    EXPECT_FALSE(pdf::save_document(document, dir.file("folder.pdf")));
    EXPECT_EQ(files_in(dir.path()), 2u);
    EXPECT_TRUE(fs::is_directory(dir.file("folder.pdf")));
}

}  // namespace

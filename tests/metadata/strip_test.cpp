/*
 * Checks the command that strips a document's information dictionary and XMP stream and writes the
 * result over the same file. Each test builds a PDF in a temporary folder, runs the command on its
 * path and reloads that path, so the input has to be remembered beforehand where it matters.
 * Beyond the plain case, the tests cover entries of unusual kinds, an encrypted input and a write
 * that fails half-way.
 */
#include "metadata/strip.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include <qpdf/QPDFWriter.hh>

#include "faults.h"
#include "fixtures.h"

namespace {

using testing_support::error_of;
using testing_support::FileSizeLimit;
using testing_support::indirect;
using testing_support::file_bytes;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::load;
using testing_support::TestPage;
using testing_support::TempDir;

testing_support::RunResult strip(const std::string& path)
{
    return testing_support::invoke("strip_pdf_metadata", Json{{"filePath", path}}.dump());
}

// The command has no result to report, so success is exit code 0 and a JSON null on standard
// output.
void expect_success(const testing_support::RunResult& run)
{
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");
}

// The qpdf tool exits with 0 only when it has neither errors nor warnings to report, so a file
// that merely needed repair fails here too.
void expect_readable(const std::string& path)
{
    auto check = testing_support::run_tool({"qpdf", "--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

QPDFObjectHandle first_page(QPDF& qpdf)
{
    return qpdf.getAllPages().at(0);
}

// A document whose information dictionary and XMP stream carry recognisable secrets, and whose
// image has XMP of its own.
void build_with_metadata(const std::string& path, const std::function<void(QPDF&)>& more = {})
{
    // The page draws /Im1, which the callback below supplies by replacing the page's resources.
    build_pdf(path, {TestPage{{"q 10 0 0 10 0 0 cm /Im1 Do Q"}, ""}}, [&](QPDF& q) {
        q.getTrailer().replaceKey("/Info", indirect(q, "<< /Author (Jane Secret) /Producer (SecretWriter 9) >>"));
        QPDFObjectHandle xmp = q.newStream("<x:xmpmeta>document-xmp-secret</x:xmpmeta>");
        xmp.replaceDict(QPDFObjectHandle::parse("<< /Type /Metadata /Subtype /XML >>"));
        q.getRoot().replaceKey("/Metadata", xmp);
        // One pixel of three eight-bit components takes exactly three bytes.
        QPDFObjectHandle image = q.newStream(std::string(3, '\x10'));
        image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
        QPDFObjectHandle image_xmp = q.newStream("<x:xmpmeta>image-xmp</x:xmpmeta>");
        // This stream belongs to the image and not to the document. It is the counterpart that
        // shows whether the strip goes too far.
        image.getDict().replaceKey("/Metadata", image_xmp);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im1", image}}));
        first_page(q).replaceKey("/Resources", resources);
        // Calling an empty std::function throws, so the default has to be told apart from a real
        // callback.
        if (more)
            more(q);
    });
}

TEST(StripPdfMetadata, RemovesInformationAndXmpButNothingElse)
{
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    build_with_metadata(path);
    expect_success(strip(path));

    auto out = load(path);
    EXPECT_FALSE(out->getTrailer().hasKey("/Info"));
    EXPECT_FALSE(out->getRoot().hasKey("/Metadata"));
    std::string bytes = file_bytes(path);
    // The raw bytes are searched as well as the keys, because an object cut off from the trailer
    // or catalog could still have been written to the file.
    EXPECT_EQ(bytes.find("Jane Secret"), std::string::npos);
    EXPECT_EQ(bytes.find("SecretWriter"), std::string::npos);
    EXPECT_EQ(bytes.find("document-xmp-secret"), std::string::npos);
    // The image keeps its own metadata; the page keeps its content.
    QPDFObjectHandle image = first_page(*out).getKey("/Resources").getKey("/XObject").getKey("/Im1");
    EXPECT_EQ(testing_support::stream_text(image.getDict().getKey("/Metadata")), "<x:xmpmeta>image-xmp</x:xmpmeta>");
    EXPECT_EQ(testing_support::page_content_text(*out, 0), "q 10 0 0 10 0 0 cm /Im1 Do Q");
    // The trailer is edited to drop /Info, and the file identifier beside it must survive that or
    // be written anew.
    EXPECT_TRUE(out->getTrailer().hasKey("/ID"));
    expect_readable(path);

    // Again on the stripped file: nothing left to remove, still a success.
    expect_success(strip(path));
    expect_readable(path);
}

TEST(StripPdfMetadata, OddPlacesOfTheEntries)
{
    // customize shapes the document before it is written, and check looks at the stripped file
    // after reloading. The table draws a fine line for /Metadata in the catalog: a dictionary
    // written directly in place is kept, while a reference goes even when it leads to a string
    // instead of a stream.
    struct Case {
        const char* name;
        std::function<void(QPDF&)> customize;
        std::function<void(QPDF&)> check;
    } cases[] = {
        {"direct information dictionary",
         [](QPDF& q) { q.getTrailer().replaceKey("/Info", QPDFObjectHandle::parse("<< /Title (direct-secret) >>")); },
         [](QPDF& q) { EXPECT_FALSE(q.getTrailer().hasKey("/Info")); }},
        {"no metadata at all", [](QPDF&) {}, [](QPDF& q) { EXPECT_TRUE(q.getRoot().getKey("/Pages").isDictionary()); }},
        {"direct /Metadata dictionary stays",
         [](QPDF& q) { q.getRoot().replaceKey("/Metadata", QPDFObjectHandle::parse("<< /Note (kept) >>")); },
         [](QPDF& q) { EXPECT_EQ(q.getRoot().getKey("/Metadata").unparse(), "<< /Note (kept) >>"); }},
        {"/Info naming the catalog",
         [](QPDF& q) { q.getTrailer().replaceKey("/Info", q.getRoot()); },
         [](QPDF& q) {
             EXPECT_FALSE(q.getTrailer().hasKey("/Info"));
             // With /Info pointing at the catalog, only the reference may be dropped. Emptying or
             // deleting the object it leads to would take the page tree with it.
             EXPECT_TRUE(q.getRoot().getKey("/Pages").isDictionary());
         }},
        {"/Info and /Metadata of the wrong kind",
         [](QPDF& q) {
             q.getTrailer().replaceKey("/Info", QPDFObjectHandle::newInteger(5));
             q.getRoot().replaceKey("/Metadata", indirect(q, "(not a stream)"));
         },
         [](QPDF& q) {
             EXPECT_FALSE(q.getTrailer().hasKey("/Info"));
             EXPECT_FALSE(q.getRoot().hasKey("/Metadata"));
         }},
        {"dangling references",
         [](QPDF& q) {
             // A reference to an object that does not exist is taken out of a parsed array, and
             // the numbers are far above those of so small a document. The strip has to cope with
             // entries that lead nowhere.
             q.getTrailer().replaceKey("/Info", QPDFObjectHandle::parse(&q, "[990 0 R]").getArrayItem(0));
             q.getRoot().replaceKey("/Metadata", QPDFObjectHandle::parse(&q, "[991 0 R]").getArrayItem(0));
         },
         [](QPDF& q) { EXPECT_FALSE(q.getTrailer().hasKey("/Info")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so no file from an earlier one can stand in for a
        // result.
        TempDir dir;
        std::string path = dir.file("doc.pdf");
        build_pdf(path, {TestPage{{"0 g"}}}, c.customize);
        expect_success(strip(path));
        auto out = load(path);
        c.check(*out);
        EXPECT_EQ(file_bytes(path).find("secret"), std::string::npos);
        expect_readable(path);
    }
}

TEST(StripPdfMetadata, EncryptedDocumentsAreNotRefused)
{
    TempDir dir;
    build_with_metadata(dir.file("plain.pdf"));
    {
        QPDF plain;
        plain.processFile(dir.file("plain.pdf").c_str());
        const std::string doc_path = dir.file("doc.pdf");  // QPDFWriter keeps the pointer
        QPDFWriter writer(plain, doc_path.c_str());
        // The flags and the print setting grant every permission, and the last flag has the XMP
        // stream encrypted along with the rest.
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    expect_success(strip(dir.file("doc.pdf")));
    auto out = load(dir.file("doc.pdf"));
    EXPECT_FALSE(out->getTrailer().hasKey("/Info"));
    EXPECT_FALSE(out->getRoot().hasKey("/Metadata"));
    expect_readable(dir.file("doc.pdf"));
}

TEST(StripPdfMetadata, FailuresLeaveTheFileAsItWas)
{
    TempDir dir;
    EXPECT_TRUE(error_of(strip(dir.file("missing.pdf"))).starts_with("Cannot open PDF: "));
    // A failed open must not create the file it was asked for. This also keeps the count of
    // directory entries at the end of the test valid.
    EXPECT_FALSE(fs::exists(dir.file("missing.pdf")));

    std::string path = dir.file("doc.pdf");
    build_with_metadata(path);
    const std::string before = file_bytes(path);
    // Declared outside the block so that the result outlives the limit, which is meant to cover
    // the strip alone and not the checks after it.
    testing_support::RunResult run;
    {
        // The disk fills up half-way through the rewrite.
        FileSizeLimit limit(300);
        run = strip(path);
    }
    EXPECT_EQ(error_of(run), "Cannot save PDF after metadata strip: File too large (os error 27)");
    // The command writes over its own input, so a failed write must leave the old bytes in place
    // rather than a shortened file.
    EXPECT_EQ(file_bytes(path), before);
    // One entry is left in the folder, the document itself, so no partly written file may remain
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace

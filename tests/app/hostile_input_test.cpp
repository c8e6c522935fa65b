// Hostile documents through every command that reads a PDF: each command answers, or fails with
// its own error text, without crashing, within bounded memory, and a writing command that
// answers leaves a file QPDF can read. The documents are written byte by byte here, since
// several of them (cycles, nesting far beyond any parser's limit) cannot be made through QPDF.
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "faults.h"
#include "fixtures.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Gives a zlib stream, the format that /FlateDecode expects, at level 1, the fastest, since some
// inputs are 100 MB.
std::string deflated(const std::string& data)
{
    // Goes in as the room available, the worst case for this length, and comes back from compress2
    // as the bytes really written; the resize then cuts the unused tail.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 1);
    out.resize(size);
    return out;
}

// The commands below are fitted to this line: it starts at 72 700, inside their drawn areas, and
// its word "secret" is the one their text marks and markedTexts name.
const std::string k_text = "BT /F1 12 Tf 72 700 Td (Hello secret) Tj ET\n";

// The sanitizer build checks the same paths for memory errors on tenth-size data: it runs
// several times slower, and the sizes matter for the memory bound, which it does not check.
constexpr std::size_t k_scale = k_address_sanitizer ? 10 : 1;
const std::string k_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Catalog 1, info 2, pages 3, page 4, content 5, font 6, then `extra` from object 7 on.
std::string one_page(const std::string& content_stream, const std::string& page_entries = "",
                     const std::vector<std::string>& extra = {}, const std::string& resources_extra = "")
{
    // The place in this list is the object's number, and the references are written out as fixed
    // text. A body added before the end would shift the numbers that the documents rely on, such
    // as 7 for the first of `extra`.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 3 0 R >>",
        "<< /Title (hostile) >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> " +
            resources_extra + " >> /Contents 5 0 R " + page_entries + " >>",
        content_stream,
        k_font,
    };
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return raw_pdf(bodies);
}

std::string plain_page(const std::string& content) { return one_page(stream_object("", content)); }
// Keeps the file small while the content grows to its full size only once a command decodes it.
std::string flate_page(const std::string& content) { return one_page(stream_object("/Filter /FlateDecode", deflated(content))); }

// Holds a function and not the bytes, so a document is built only when its test runs, and copying
// the parameter costs next to nothing.
struct Hostile {
    const char* name;
    std::string (*build)();
};

const Hostile k_documents[] = {
    {"DeeplyNestedArraysInContent",
     [] {
         // Every bracket is closed again, so the nesting is valid and only its depth is unusual.
         // The same goes for the dictionaries: two levels would read << /A << /A 1 >> >>.
         std::string deep(200000, '[');
         deep += std::string(200000, ']');
         std::string dict;
         for (int i = 0; i < 50000; ++i)
             dict += "<< /A ";
         dict += "1";
         for (int i = 0; i < 50000; ++i)
             dict += " >>";
         // The text line stands before, inside and after the marked content, so there is ordinary
         // text on both sides of each deep operand.
         return plain_page(k_text + deep + " TJ\n/Span " + dict + " BDC " + k_text + "EMC\n" + k_text);
     }},
    {"DeeplyNestedArraysInObjects",
     [] {
         std::string deep = std::string(100000, '[') + std::string(100000, ']');
         // The deep array sits in three places that are reached by different ways: an annotation's
         // rectangle, an unknown key of the page and the graphics states of the resources.
         return one_page(stream_object("", k_text), "/Annots [<< /Type /Annot /Subtype /Square /Rect " + deep + " >>] /X " + deep,
                         {}, "/ExtGState << /G " + deep + " >>");
     }},
    {"FormsNestedThousandsDeep",
     [] {
         // Form i (object 7 + i) draws form i + 1; the last draws the first again; one draws itself.
         const int depth = 3000;
         std::vector<std::string> forms;
         for (int i = 0; i < depth; ++i) {
             // Form 0 is object 7 and points to 8; the last, i = 2999, gives 7 + 3000 % 3000 = 7
             // and closes the ring.
             int next = 7 + (i + 1) % depth;
             // Every form draws the next one and then itself, so a walk that follows both without
             // remembering where it has been would double its work at each level, besides never
             // ending.
             forms.push_back(stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> "
                                    "/XObject << /Fx " + std::to_string(next) + " 0 R /Self " + std::to_string(7 + i) +
                                        " 0 R >> >>",
                                    k_text + "/Fx Do /Self Do"));
         }
         return one_page(stream_object("", k_text + "/F0 Do"), "", forms, "/XObject << /F0 7 0 R >>");
     }},
    {"PageTreeWithCycles",
     [] {
         // The root's kids are the page, the root itself and a node whose kids lead back to the
         // root; the page's /Parent chain loops too.
         return raw_pdf({
             "<< /Type /Catalog /Pages 3 0 R >>",
             "<< /Title (cycle) >>",
             "<< /Type /Pages /Kids [4 0 R 3 0 R 7 0 R] /Count 5 >>",
             "<< /Type /Page /Parent 7 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
             stream_object("", k_text),
             k_font,
             "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R 7 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 6 0 R >> >> >>",
         });
     }},
    {"HugeImageDimensions",
     [] {
         std::string zeros = deflated(std::string(1 << 20, '\0'));
         // The first image claims 2000000000 x 2000000000 x 3 bytes, about 1.2e19, more than a
         // signed 64-bit number holds. The second claims 30000 x 30000 x 3 x 2 = 5.4e9 bytes, more
         // than 32 bits hold. Both really carry 1 MiB of zeros.
         return one_page(stream_object("", "q 200 0 0 100 60 650 cm /Im1 Do Q q 100 0 0 100 300 650 cm /Im2 Do Q " + k_text), "",
                         {stream_object("/Type /XObject /Subtype /Image /Width 2000000000 /Height 2000000000 "
                                 "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                 zeros),
                          stream_object("/Type /XObject /Subtype /Image /Width 30000 /Height 30000 "
                                 "/ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter /FlateDecode",
                                 zeros)},
                         "/XObject << /Im1 7 0 R /Im2 8 0 R >>");
     }},
    {"WidthRangesOfBillionsOfCodes",
     [] {
         // An entry is either first code, last code and width, or a first code and a list of
         // widths. The first range here covers every 32-bit code, and the list starts at code
         // 4000000000.
         std::string w = "0 4294967295 500 4000000000 [1 2 3] ";
         // Each range is short to write but covers 65536 codes, so storing a width for each code
         // of each range would take about 1.97 billion steps.
         for (int i = 0; i < 30000; ++i)
             w += "0 65535 " + std::to_string(i % 900) + " ";
         // Identity-H reads two bytes for a code, so the string shows codes 0x0048, 0x0065 and
         // 0x00FF, and their widths have to be looked up among the overlapping ranges.
         return one_page(stream_object("", "BT /F2 12 Tf 72 700 Td <0048006500FF> Tj ET " + k_text), "",
                         {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [8 0 R] >>",
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 1000 /W [" + w + "] >>"},
                         "/Font << /F1 6 0 R /F2 7 0 R >>");
     }},
    {"ContentStreamOf100MBInlineImage",
     [] {
         std::string content = k_text + "q 100 0 0 100 72 600 cm BI /W 10000 /H 10000 /CS /G /BPC 8 ID\n";
         // At full size the data is exactly what the image claims, 10000 x 10000 x 1 byte. In the
         // sanitizer build it is a tenth of that, so the claimed length runs past the end of the
         // stream. The byte is the letter U, so the end marker EI cannot turn up inside the data.
         content += std::string(100'000'000 / k_scale, '\x55');
         content += "\nEI Q\n" + k_text;
         return flate_page(content);
     }},
    {"ContentStreamOf100MBWhiteSpaceAndComments",
     [] {
         // Between the two text lines there is no operator at all, only comments and spaces that a
         // reader has to pass over.
         std::string content = k_text;
         std::string filler = "% a comment line that repeats\n" + std::string(70, ' ') + "\n";
         while (content.size() < 100'000'000 / k_scale)
             content += filler;
         return flate_page(content + k_text);
     }},
    {"ContentStreamOf8MBOperations",
     [] {
         // At 51 bytes and five operators a line, 8 MB comes to about 157,000 lines and 784,000
         // operators: the cost lies in their number, not in the size of one of them.
         std::string content;
         std::string line = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hello world) Tj ET\n";
         while (content.size() < 8'000'000 / k_scale)
             content += line;
         return flate_page(content);
     }},
    {"StringsOf10MB",
     [] {
         std::string text(10'000'000 / k_scale, 'x');
         // A space at every seventh place makes words of six letters. The text has no brackets or
         // backslashes, so it can go between parentheses without escapes.
         for (std::size_t i = 0; i < text.size(); i += 7)
             text[i] = ' ';
         std::string hex;
         // Two digits make one byte, so the string holds 5,000,000 zero bytes at full size.
         for (std::size_t i = 0; i < 5'000'000 / k_scale; ++i)
             hex += "00";
         // The long text is shown twice, once by Tj and once inside a TJ array next to a word that
         // is to be marked.
         return flate_page("BT /F1 12 Tf 72 700 Td (" + text + ") Tj 0 -14 Td <" + hex + "> Tj 0 -14 Td [(" + text +
                           ") -250 (secret)] TJ ET\n" + k_text);
     }},
};

// `writes` tells the test to open the output after a success; for the other commands there is no
// file to look at.
struct Command {
    const char* name;
    const char* arguments;  // %IN% and %OUT% are replaced
    bool writes;
};

const Command k_commands[] = {
    {"get_page_info", R"({"filePath":"%IN%","pageIndex":0})", false},
    {"scan_page", R"({"filePath":"%IN%","pageIndex":0})", false},
    {"dump_page_text", R"({"filePath":"%IN%","pageIndex":0})", false},
    {"dump_text_ops", R"({"filePath":"%IN%","pageIndex":0,"xMin":0,"xMax":612})", false},
    {"get_ctrl_a_marks", R"({"filePath":"%IN%","page":1})", false},
    {"redact_area", R"({"filePath":"%IN%","outputPath":"%OUT%","pageIndex":0,"x":60,"y":600,"width":300,"height":150})",
     true},
    {"redact_areas",
     R"({"filePath":"%IN%","outputPath":"%OUT%","pageIndex":0,"rects":[{"x":60,"y":600,"width":300,"height":150},)"
     R"({"x":70,"y":695,"width":120,"height":14,"textToBlank":"secret"},{"x":0,"y":0,"width":612,"height":792,"textToBlank":""}],)"
     R"("rectOpacity":1})",
     true},
    {"strip_pdf_metadata", R"({"filePath":"%OUT%"})", true},
    {"remove_hidden_information", R"({"filePath":"%IN%","outputPath":"%OUT%","markedTexts":["secret"]})", true},
    {"redact_document",
     R"({"filePath":"%IN%","outputPath":"%OUT%","pages":[{"pageIndex":0,"rects":[{"x":60,"y":600,"width":300,"height":150}],)"
     R"("rectOpacity":1},{"pageIndex":0,"rects":[{"x":0,"y":0,"width":612,"height":792,"textToBlank":""}],)"
     R"("rectOpacity":0.498}],"stripMetadata":true,"removeHiddenInformation":true,"markedTexts":["secret"]})",
     true},
    {"read_file_bytes", R"({"filePath":"%IN%"})", false},
};

// The search goes on after the inserted text, so a `to` that contains `from` does not loop:
// replacing a with aa in "a" gives "aa" and looks on from place 2. `from` must not be empty, since
// an empty text is found at every place.
std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using Case = std::tuple<Hostile, Command>;

// Adds nothing of its own; TEST_P needs a class that carries the pair of document and command.
class HostileInput : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(HostileInput, CommandAnswersOrFailsCleanly)
{
    const auto& [document, command] = GetParam();
    TempDir dir;
    std::string in = dir.file("hostile.pdf");
    std::string out = dir.file("out.pdf");
    {
        // The block ends before the command starts, so the test no longer holds the document's
        // bytes while the command runs.
        std::string bytes = document.build();
        std::FILE* file = std::fopen(in.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Written by length, since compressed data can contain NUL bytes.
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // This command takes a single path and changes that file, and its arguments name the output,
    // so the document has to be there first.
    if (std::string(command.name) == "strip_pdf_metadata")
        fs::copy_file(in, out);
    ChildLimits limits;
    limits.cpu_seconds = 240;  // a guard against a hang, far above any real run
    // The paths go into the JSON text as they are, without escaping, so the temporary folder's
    // name must have no quotes or backslashes.
    LimitedRun run =
        invoke_limited(command.name, replace_all(replace_all(command.arguments, "%IN%", in), "%OUT%", out), limits);
    // Success is 0 and a reported error is 1; any other value counts as a crash or a hang that was
    // cut off. The error text is shortened to keep the test's log readable.
    ASSERT_TRUE(run.result.exit_code == 0 || run.result.exit_code == 1)
        << "exit " << run.result.exit_code << "\n" << run.result.err.substr(0, 2000);
    if (run.result.exit_code == 1) {
        // One error text on one line (the encryption refusal is the only text with line breaks).
        EXPECT_FALSE(run.result.err.empty());
        // The first line break must be the last character: "x\n" has size 2 and its break at place
        // 1. An empty text would pass, as npos equals 0 - 1, which is why emptiness is checked
        // separately above.
        EXPECT_EQ(run.result.err.find('\n'), run.result.err.size() - 1) << run.result.err.substr(0, 2000);
        EXPECT_TRUE(run.result.out.empty());
    } else if (command.writes) {
        // A success alone is not enough: the written file has to open again and still have its
        // catalog.
        auto qpdf = load(out);
        EXPECT_TRUE(qpdf->getRoot().isDictionary());
    }
    // Memory stays within a fixed bound, far below what the sizes these documents claim would
    // take (the 100 MB streams are the largest real data here).
    if (!k_address_sanitizer) {
        // The peak is counted in KiB, so the bound is 2 GiB, and the same for each document and
        // command.
        EXPECT_LT(run.peak_rss_kib, 2L * 1024 * 1024) << "peak " << run.peak_rss_kib / 1024 << " MiB";
    }
}

// Pairs each of the ten documents with each of the eleven commands, 110 tests in all; a new entry
// in either table is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Documents, HostileInput,
                         ::testing::Combine(::testing::ValuesIn(k_documents), ::testing::ValuesIn(k_commands)),
                         [](const ::testing::TestParamInfo<Case>& tested) {
                             // Gives names such as PageTreeWithCycles_scan_page. GoogleTest takes
                             // only letters, digits and underscores here and wants each name once,
                             // which binds the `name` fields of both tables.
                             return std::string(std::get<0>(tested.param).name) + "_" + std::get<1>(tested.param).name;
                         });

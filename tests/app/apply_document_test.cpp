// redact_document against the chain of single-page commands it replaces, and what it writes
// back untouched.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include <qpdf/QUtil.hh>

#include "faults.h"
#include "fixtures.h"

namespace {

using testing_support::summary_of;
using testing_support::file_bytes;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::load;
using testing_support::TestPage;
using testing_support::TempDir;

// About 0.498. In the entries built by hand here, those whose rectangles carry a text use this
// opacity, and those without a text use 1.
constexpr double k_text_opacity = 127.0 / 255.0;

// Settings live in a folder of the test's own, so the user's settings never change a result.
class RedactDocument : public ::testing::Test {
protected:
    // The last argument replaces a value the environment already has. GoogleTest builds a new
    // fixture object for each test, so each gets its own folder, and a setting stored by one test,
    // such as CompressOutput below, does not reach the next.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1); }
    TempDir m_config;
};

Json rect(double x, double y, double w, double h, const char* text = nullptr)
{
    Json r{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
    // Without a text the key is left out altogether, rather than sent as null.
    if (text)
        r["textToBlank"] = text;
    return r;
}

// The page index counts from zero, while summaries and error messages name the page counted from
// one: index 4 is reported as "Page 5".
Json entry(unsigned page_index, Json rects, double opacity)
{
    return Json{{"pageIndex", page_index}, {"rects", std::move(rects)}, {"rectOpacity", opacity}};
}

// The chain the page used to run: one redact_areas call per entry, each reading the file the
// one before wrote. The joined form of the summaries redact_document gives.
std::string run_chain(const TempDir& dir, const std::string& input, const Json& pages, const std::string& output)
{
    std::string joined;
    std::string from = input;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // With three entries the steps write chain0.pdf, chain1.pdf and then the output itself, so
        // the last result needs no copy. With no entries nothing is written and the joined summary
        // is empty.
        std::string to = i + 1 == pages.size() ? output : dir.file("chain" + std::to_string(i) + ".pdf");
        // An entry already has the keys redact_areas wants for its page, rectangles and opacity.
        // The copy takes the two paths, so the caller's list stays as it was for the run it is
        // compared with.
        Json args = pages[i];
        args["filePath"] = from;
        args["outputPath"] = to;
        std::string summary = summary_of(testing_support::invoke("redact_areas", args.dump()));
        // Builds "Page 1: ... || Page 2: ...". The separator goes before each part but the first,
        // and the index is raised by one for the page name.
        joined += (joined.empty() ? "" : " || ") + ("Page " + std::to_string(pages[i]["pageIndex"].get<unsigned>() + 1) +
                                                   ": " + summary);
        // Each step must read what the step before wrote. Reading the first input again would lose
        // the earlier redactions.
        from = to;
    }
    return joined;
}

// The optional flags come in through extra, which is taken by value so the paths and pages can be
// added to it. The raw result is returned, and the caller decides what to check in it.
testing_support::RunResult redact_document(const std::string& input, const std::string& output, const Json& pages,
                                           Json extra = Json::object())
{
    extra["filePath"] = input;
    extra["outputPath"] = output;
    extra["pages"] = pages;
    return testing_support::invoke("redact_document", extra.dump());
}

std::string page_text(const std::string& path, int page)
{
    // The page counts from one here, as pdftotext expects. The same number as first and last page
    // limits the output to that page, "-" sends it to standard output, and -layout keeps the
    // placement, so text that moved shows up as a difference as well as text that is gone.
    auto result = testing_support::run_tool(
        {"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// Both files have the same pages: the same decoded content streams and the same extracted text.
void expect_same_pages(const std::string& expected, const std::string& actual)
{
    auto a = load(expected);
    auto b = load(actual);
    int count = static_cast<int>(a->getAllPages().size());
    // This must stop the comparison: with fewer pages in the second file the loop below would
    // index past the end of its page list. ASSERT returns from this helper alone, so the calling
    // test goes on.
    ASSERT_EQ(count, static_cast<int>(b->getAllPages().size()));
    for (int i = 0; i < count; ++i) {
        // Content streams are compared by zero-based index and extracted text by one-based number.
        // The first catches differences in drawing that leave the text alone, the second
        // differences in how a reader decodes it.
        EXPECT_EQ(testing_support::page_content_text(*a, i), testing_support::page_content_text(*b, i)) << "page " << i + 1;
        EXPECT_EQ(page_text(expected, i + 1), page_text(actual, i + 1)) << "page " << i + 1;
    }
    // qpdf exits with 0 only when it finds neither errors nor warnings, so an output that is
    // readable but damaged fails here too.
    EXPECT_EQ(testing_support::run_tool({"qpdf", "--check", actual}).exit_code, 0) << actual;
}

// Two pages drawing one form XObject that holds text, content under FlateDecode and one page
// content stream shared by both pages.
void build_shared_form_pdf(const std::string& path)
{
    TestPage page;
    page.contents = {"BT /F1 12 Tf 72 700 Td (Secret name here) Tj ET", "q /Fm1 Do Q"};
    // The reference to object 10 just holds the place of the form. The callback below puts the
    // real form there, once it has been created in the finished document.
    page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                     "/XObject << /Fm1 10 0 R >> >>";
    build_pdf(path, {page, page}, [](QPDF& qpdf) {
        // The form's text sits at height 500, away from the page's own text at 700, so a rectangle
        // can hit one without the other. The form brings its own font resource.
        QPDFObjectHandle form = qpdf.newStream("BT /F1 12 Tf 72 500 Td (Form secret text) Tj ET");
        form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
        form.getDict().replaceKey("/Resources", QPDFObjectHandle::parse(
                                                     "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
        auto pages = qpdf.getAllPages();
        // Both pages get the same form object. A redaction that changed the form in place for one
        // page would change what the other page draws.
        for (auto& p : pages)
            p.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", form);
        // The second content stream of page 1 is page 2's as well.
        pages[1].getKey("/Contents").setArrayItem(1, pages[0].getKey("/Contents").getArrayItem(1));
    });
}

TEST_F(RedactDocument, GivesTheChainsResultsPageByPage)
{
    struct Case {
        std::string name;
        std::string input;
        Json pages;
    };
    std::vector<Case> cases;
    TempDir fixtures;
    build_shared_form_pdf(fixtures.file("shared_form.pdf"));
    // Page 1 is listed twice with page 2 in between, so the third entry has to start from what the
    // first one left. The rectangles from 690 to 720 cover the page's own text at 700, those from
    // 490 to 520 the form's text at 500.
    cases.push_back({"shared form, page listed twice", fixtures.file("shared_form.pdf"),
                     Json::array({entry(0, Json::array({rect(60, 690, 120, 30)}), 1),
                                  entry(1, Json::array({rect(60, 490, 200, 30, "Form secret text")}), k_text_opacity),
                                  entry(0, Json::array({rect(60, 490, 80, 30, "Form")}), k_text_opacity)})});
    build_pdf(fixtures.file("three.pdf"), {TestPage{{"BT /F1 12 Tf 72 700 Td (Page one) Tj ET"}},
                                           TestPage{{"BT /F1 12 Tf 72 700 Td (Page two) Tj ET"}},
                                           TestPage{{"BT /F1 12 Tf 72 700 Td (Page three) Tj ET"}}});
    // Page 3 comes before page 1. The summaries must follow the order of the list, not that of the
    // pages.
    cases.push_back({"pages out of order", fixtures.file("three.pdf"),
                     Json::array({entry(2, Json::array({rect(70, 690, 40, 30)}), 1),
                                  entry(0, Json::array({rect(70, 690, 40, 30, "Page")}), k_text_opacity)})});

    // The text corpus: documents of several producers with the marks of their leak check.
    fs::path corpus = fs::path(__FILE__).parent_path() / "../../bench/corpus";
    for (const auto& item : fs::directory_iterator(corpus / "marks")) {
        std::string stem = item.path().filename().string();
        // Cuts at the first dot, so a file "a.marks.json" belongs to "a.pdf", and several mark
        // files can share one document. A name without a dot stays whole.
        stem = stem.substr(0, stem.find('.'));
        fs::path pdf = corpus / "pdfs" / (stem + ".pdf");
        // Marks whose document is not there are passed over; the count after the loop makes sure
        // that not all of them were.
        if (!fs::exists(pdf))
            continue;
        std::ifstream in(item.path());
        cases.push_back({item.path().filename().string(), pdf.string(), Json::parse(in)});
    }
    // Two cases were built by hand above, so a third proves that at least one corpus document was
    // found. Without this check the test would pass with no corpus document compared.
    ASSERT_GT(cases.size(), 2u) << "no corpus at " << corpus;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that an output left by the case before cannot stand in
        // for one that was not written.
        TempDir dir;
        std::string chain_summary = run_chain(dir, c.input, c.pages, dir.file("chain.pdf"));
        auto run = redact_document(c.input, dir.file("one.pdf"), c.pages);
        EXPECT_EQ(summary_of(run), chain_summary);
        expect_same_pages(dir.file("chain.pdf"), dir.file("one.pdf"));
    }
}

TEST_F(RedactDocument, StripsAndRemovesAsTheChainDoes)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    build_pdf(input, {TestPage{{"BT /F1 12 Tf 72 700 Td (Secret) Tj ET"}}}, [](QPDF& qpdf) {
        // Gives the input the three things the assertions look for later: an information
        // dictionary, an XMP stream and a script that runs on opening.
        qpdf.getTrailer().replaceKey("/Info", qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Author (A. Person) >>")));
        QPDFObjectHandle xmp = qpdf.newStream("<x:xmpmeta/>");
        qpdf.getRoot().replaceKey("/Metadata", xmp);
        qpdf.getRoot().replaceKey("/OpenAction",
                                  QPDFObjectHandle::parse("<< /S /JavaScript /JS (app.alert(1)) >>"));
    });
    Json pages = Json::array({entry(0, Json::array({rect(70, 690, 60, 30, "Secret")}), k_text_opacity)});

    std::string chain = run_chain(dir, input, pages, dir.file("chain.pdf"));
    // This command is given no output path and changes chain.pdf itself. It runs before the
    // removal of hidden information because the expected summary names the two steps in that
    // order.
    ASSERT_EQ(testing_support::invoke("strip_pdf_metadata", Json{{"filePath", dir.file("chain.pdf")}}.dump()).exit_code, 0);
    // The metadata step adds a fixed text, while the hidden information step adds its own summary
    // behind a label. The single call must give the same string, separators included.
    chain += " || Metadata stripped || Hidden information: " +
             summary_of(testing_support::invoke("remove_hidden_information",
                                                Json{{"filePath", dir.file("chain.pdf")},
                                                     {"outputPath", dir.file("chain.pdf")},
                                                     {"markedTexts", {"Secret"}}}
                                                    .dump()));

    auto run = redact_document(input, dir.file("one.pdf"), pages,
                               Json{{"stripMetadata", true}, {"removeHiddenInformation", true}, {"markedTexts", {"Secret"}}});
    EXPECT_EQ(summary_of(run), chain);
    expect_same_pages(dir.file("chain.pdf"), dir.file("one.pdf"));
    auto out = load(dir.file("one.pdf"));
    // Checked on the output itself, because the comparison with the chain would also hold if both
    // ways had left these entries in.
    EXPECT_FALSE(out->getTrailer().hasKey("/Info"));
    EXPECT_FALSE(out->getRoot().hasKey("/Metadata"));
    EXPECT_FALSE(out->getRoot().hasKey("/OpenAction"));

    // Without the flags both stay.
    summary_of(redact_document(input, dir.file("kept.pdf"), pages));
    auto kept = load(dir.file("kept.pdf"));
    EXPECT_TRUE(kept->getTrailer().hasKey("/Info"));
    EXPECT_TRUE(kept->getRoot().hasKey("/Metadata"));
}

// Three pages, compressed by qpdf, page 3 under ASCIIHex as well; a mark on page 2 only.
struct UntouchedCase {
    const char* compress_setting;  // nullptr: not set
    // Whether the redacted page's stream is expected under FlateDecode and the output close to the
    // input in size.
    bool compressed;
};

class RedactDocumentStreams : public RedactDocument, public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(RedactDocumentStreams, WritesBackWhatNoStepChanges)
{
    const auto& param = GetParam();
    // The setting has to be stored before the redaction below. The fixture's own configuration
    // folder keeps it from the other cases.
    if (param.compress_setting) {
        ASSERT_EQ(testing_support::invoke("set_setting", Json{{"name", "CompressOutput"},
                                                              {"value", param.compress_setting}}
                                                             .dump())
                      .exit_code,
                  0);
    }
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string filler;
    // 200 lines with baselines from 100 to 697 in steps of 3. The repeated text compresses very
    // well, so a page stored plain makes a clear difference in file size.
    for (int i = 0; i < 200; ++i)
        filler += "BT /F1 9 Tf 72 " + std::to_string(100 + i * 3) + " Td (Line of page text number " +
                  std::to_string(i) + ") Tj ET\n";
    build_pdf(input, {TestPage{{filler}}, TestPage{{filler}}, TestPage{{filler}}}, [](QPDF& qpdf) {
        // Page 3 under ASCIIHex, a filter this program never writes.
        QPDFObjectHandle third = qpdf.getAllPages()[2];
        QPDFObjectHandle three = third.getKey("/Contents");
        // The ">" marks the end of the data in ASCIIHex. The text is read decoded before the
        // stream is replaced, and the null clears the decode parameters, since the new filter has
        // none.
        three.replaceStreamData(QUtil::hex_encode(testing_support::stream_text(three)) + ">",
                                QPDFObjectHandle::newName("/ASCIIHexDecode"), QPDFObjectHandle::newNull());
    });
    std::string compressed_input = dir.file("in_flate.pdf");
    // Compresses the plain streams; decode level "none" keeps qpdf from undoing the hex filter of
    // page 3 on the way.
    ASSERT_EQ(testing_support::run_tool({"qpdf", "--compress-streams=y", "--decode-level=none", input, compressed_input})
                  .exit_code,
              0);

    std::string output = dir.file("out.pdf");
    summary_of(redact_document(compressed_input, output,
                               Json::array({entry(1, Json::array({rect(60, 100, 300, 30)}), 1)})));
    auto in = load(compressed_input);
    auto out = load(output);
    auto in_pages = in->getAllPages();
    auto out_pages = out->getAllPages();
    // Pages 1 and 3, the ones without a mark. The same filter and the same raw length show that
    // the stream was not encoded anew, and the decoded text shows that its content is the same.
    for (std::size_t i : {0uz, 2uz}) {
        QPDFObjectHandle before = in_pages[i].getKey("/Contents");
        QPDFObjectHandle after = out_pages[i].getKey("/Contents");
        EXPECT_EQ(after.getDict().getKey("/Filter").unparse(), before.getDict().getKey("/Filter").unparse()) << i;
        EXPECT_EQ(after.getRawStreamData()->getSize(), before.getRawStreamData()->getSize()) << i;
        EXPECT_EQ(testing_support::stream_text(after), testing_support::stream_text(before)) << i;
    }
    QPDFObjectHandle redacted = out_pages[1].getKey("/Contents");
    // The two checks belong together: with compression off there must be no filter at all, so a
    // stream under some filter other than FlateDecode does not pass either.
    EXPECT_EQ(redacted.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"), param.compressed);
    EXPECT_EQ(redacted.getDict().hasKey("/Filter"), param.compressed);
    EXPECT_EQ(testing_support::page_content_text(*out, 0), testing_support::page_content_text(*in, 0));

    auto in_size = fs::file_size(compressed_input);
    auto out_size = fs::file_size(output);
    // The limit is five percent above the input: for 10000 bytes, 10500. Compressed output must
    // stay within it; with compression off the one plain page must push the file over it.
    if (param.compressed)
        EXPECT_LE(out_size, in_size + in_size / 20) << "in " << in_size << ", out " << out_size;
    else
        EXPECT_GT(out_size, in_size + in_size / 20) << "in " << in_size << ", out " << out_size;
}

// The unset case pins down the default, which must act as "1" does.
INSTANTIATE_TEST_SUITE_P(CompressOutput, RedactDocumentStreams,
                         ::testing::Values(UntouchedCase{nullptr, true}, UntouchedCase{"1", true},
                                           UntouchedCase{"0", false}));

TEST_F(RedactDocument, AFailingStepWritesNothing)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    build_pdf(input, {TestPage{{"BT /F1 12 Tf 72 700 Td (Secret) Tj ET"}}});
    // A valid entry placed first in several cases, so that the failure comes after a step that
    // could have succeeded by itself.
    Json good = entry(0, Json::array({rect(70, 690, 60, 30)}), 1);
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    std::vector<Case> cases = {
        {"page beyond the end", Json{{"pages", {good, entry(4, Json::array({rect(1, 1, 5, 5)}), 1)}}},
         "Page 5: Page 5 not found"},
        {"no rectangles", Json{{"pages", {good, entry(0, Json::array(), 1)}}}, "Page 1: No redaction areas specified"},
        {"pages not a list", Json{{"pages", 3}},
         "invalid args `pages` for command `redact_document`: invalid type: integer `3`, expected a sequence"},
        {"entry not a map", Json{{"pages", {1}}},
         "invalid args `pages` for command `redact_document`: invalid type: integer `1`, expected a map"},
        {"flag not a boolean", Json{{"pages", {good}}, {"stripMetadata", "yes"}},
         "invalid args `stripMetadata` for command `redact_document`: invalid type: string \"yes\", expected a boolean"},
        {"missing pages", Json::object(), "command redact_document missing required key pages"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = dir.file("out.pdf");
        // The paths are filled in for each case, so the error reported is about the pages or the
        // flag and not about a missing path.
        c.args["filePath"] = input;
        c.args["outputPath"] = output;
        auto run = testing_support::invoke("redact_document", c.args.dump());
        EXPECT_EQ(run.exit_code, 1);
        // The whole error output is compared, so an extra line fails the test.
        EXPECT_EQ(run.err, c.error + "\n");
        EXPECT_FALSE(fs::exists(output));
        // The one entry left is the input. This also catches a temporary file left behind under
        // another name, which the check on the output path would miss.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

}  // namespace

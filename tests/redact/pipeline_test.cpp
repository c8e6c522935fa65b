/*
 * Runs the redact_areas command against small PDFs that the tests write into a temporary folder,
 * then examines what comes back and what lands on disk. A Call holds the arguments, redact() turns
 * them into JSON and runs the command, and the tests compare the summary or error text exactly or
 * by its start or end. Written files are loaded again to compare content streams and resources,
 * searched as raw bytes for text that must be gone, and handed to outside PDF tools. Two tests
 * also call redact::redact_areas directly, for error kinds and for numbers that JSON cannot hold.
 */
#include "redact/pipeline.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include <qpdf/QPDFWriter.hh>

#include "encoders.h"
#include "faults.h"
#include "fixtures.h"
#include "pdf/filters.h"

namespace {

using testing_support::error_of;
using testing_support::summary_of;
using testing_support::FileSizeLimit;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::load;
using testing_support::TestPage;
using testing_support::TempDir;
using testing_support::file_bytes;

// Below 1, so a call with it paints translucent black boxes through /RVgs and leaves image pixels
// alone. 127 / 255 is 0.498039…, which the output shows as /ca 0.49803922.
constexpr double k_text_opacity = 127.0 / 255.0;
// The fill colour expected in front of each opaque box, 128 / 255 in all three channels;
// translucent boxes use 0 0 0 rg instead.
const char* const k_grey = "0.5019608 0.5019608 0.5019608 rg";

// Width and height may be negative: the area then extends left of and below (x, y).
Json rect(double x, double y, double w, double h)
{
    return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// The defaults mark one opaque area on the first page, x from 300 to 350 and y from 100 to 150,
// and the sample texts are placed in or out of it on purpose. Tests fill this struct by position,
// so a field added anywhere but at the end shifts their arguments.
struct Call {
    std::string input;
    std::string output;
    unsigned page_index = 0;
    Json rects = Json::array({rect(300, 100, 50, 50)});
    double opacity = 1.0;
};

// The arguments travel as JSON text, as they would from a real caller, so range checks made while
// reading them are covered too. Not-a-number values cannot go this way, because JSON has no form
// for them.
testing_support::RunResult redact(const Call& call)
{
    Json args{{"filePath", call.input},
              {"outputPath", call.output},
              {"pageIndex", call.page_index},
              {"rects", call.rects},
              {"rectOpacity", call.opacity}};
    return testing_support::invoke("redact_areas", args.dump());
}

// An independent reader accepts the file: qpdf finds no damage and poppler renders page 1.
void expect_readable(const std::string& path)
{
    // qpdf exits with a nonzero code for warnings as well as errors, so a file that it merely had
    // to repair fails here too.
    auto check = testing_support::run_tool({"qpdf", "--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    TempDir render;
    // 18 dots per inch turns a 612 × 792 page into about 153 × 198 pixels, enough to prove that it
    // renders while staying quick.
    auto ppm = testing_support::run_tool({"pdftoppm", "-r", "18", "-png", "-f", "1", "-l", "1", path,
                                          render.file("page")});
    EXPECT_EQ(ppm.exit_code, 0) << ppm.err;
    // The folder is new for this call, so anything in it was written by pdftoppm. The exit code
    // alone would not show that an image came out.
    EXPECT_FALSE(fs::is_empty(render.path())) << "pdftoppm wrote no image for " << path;
}

QPDFObjectHandle first_page(QPDF& qpdf)
{
    return qpdf.getAllPages().at(0);
}

// Counts from 0. An index past the last page throws from at(), which fails the test instead of
// reading out of bounds.
QPDFObjectHandle page_of(QPDF& qpdf, int index)
{
    return qpdf.getAllPages().at(static_cast<std::size_t>(index));
}

// Goes through all objects of the file instead of following references from a page, so a stream
// that nothing uses any more is counted as well.
std::size_t stream_count(QPDF& qpdf)
{
    std::size_t count = 0;
    for (auto& object : qpdf.getAllObjects())
        count += object.isStream() ? 1u : 0u;
    return count;
}

// Ten operations, one BT block, no text anywhere near (300, 100, 50, 50).
const std::string k_ten_ops = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET 0 0 1 rg 10 10 50 50 re f q Q";
// The same ten operations in the form the encoder writes: operands before the operator, one
// operation to a line, and no newline after the last.
const std::string k_ten_ops_encoded = "BT\n/F1 12 Tf\n72 700 Td\n(Hello) Tj\nET\n0 0 1 rg\n10 10 50 50 re\nf\nq\nQ";

TEST(RedactAreas, EmptyRectsFailBeforeTheFileIsOpened)
{
    TempDir dir;
    // The input does not exist, so if the file were opened before the areas were checked, the
    // error would be about opening it and the comparison below would fail.
    Call call{dir.file("missing.pdf"), dir.file("out.pdf")};
    call.rects = Json::array();
    EXPECT_EQ(error_of(redact(call)), "No redaction areas specified");
    EXPECT_FALSE(fs::exists(call.output));
}

TEST(RedactAreas, FailuresBeforeSavingWriteNothing)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{k_ten_ops}}});
    {
        // The block ends the life of the writer and its source document before the cases open the
        // encrypted file.
        QPDF plain;
        plain.processFile(dir.file("in.pdf").c_str());
        const std::string encrypted_path = dir.file("encrypted.pdf");  // QPDFWriter keeps the pointer
        QPDFWriter writer(plain, encrypted_path.c_str());
        // The user password must not be empty: a file with an empty one opens without asking, and
        // the password case would then succeed.
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    std::ofstream(dir.file("not-a-pdf.pdf")) << "hello";

    // Page indexes count from 0 and messages from 1. Index 1 in the one-page file gives "Page 2",
    // and 65535 gives "Page 65536", a sum that would wrap to 0 in 16 bits.
    struct Case {
        const char* name;
        std::string input;
        unsigned page_index;
        std::string expected;  // the whole error text, or its start when it ends in "…"
        io::ErrorKind kind;    // kept through the prefixes the steps above add
    } cases[] = {
        {"page beyond the last", dir.file("in.pdf"), 1, "Page 2 not found", io::ErrorKind::BadArgument},
        {"largest page index", dir.file("in.pdf"), 65535, "Page 65536 not found", io::ErrorKind::BadArgument},
        {"needs a password", dir.file("encrypted.pdf"), 0,
         "This PDF needs a password to open. Give its password to redact it.", io::ErrorKind::Encrypted},
        {"missing file", dir.file("missing.pdf"), 0, "Cannot open PDF: …", io::ErrorKind::FileSystem},
        {"not a PDF", dir.file("not-a-pdf.pdf"), 0, "Cannot open PDF: …", io::ErrorKind::InvalidDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call{c.input, dir.file("out.pdf"), c.page_index};
        std::string error = error_of(redact(call));
        // The mark takes three bytes in UTF-8, so its own size is cut from the expected text
        // below, not one character. Only the fixed start is compared in those cases, as the rest
        // is worded by the system or the PDF library.
        const std::string ellipsis = "…";
        if (c.expected.ends_with(ellipsis))
            EXPECT_TRUE(error.starts_with(c.expected.substr(0, c.expected.size() - ellipsis.size()))) << error;
        else
            EXPECT_EQ(error, c.expected);
        EXPECT_FALSE(fs::exists(call.output));

        // The same call without the command around it: the text must match what the command
        // reported, and the kind is checked on the error value itself.
        auto direct = redact::redact_areas(c.input, call.output, c.page_index, {{300, 100, 50, 50, std::nullopt}}, 1);
        // Must stop the case on failure, since error() may only be read from a result that holds
        // an error.
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error().text, error);
        EXPECT_EQ(direct.error().kind, c.kind);
    }
}

// The text at (72, 700) and the rectangle from 10 to 60 are both clear of the area, so each
// removal count is 0. The area itself still counts as redacted, and the 10 operations are those of
// the original content, without the wrapping and the box.
TEST(RedactAreas, SummaryOfACallThatBlanksNothing)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{k_ten_ops}}});
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    EXPECT_EQ(summary_of(redact(call)),
              "0 op(s) blanked (main stream: 0, XObjects: 0) | 0 annotation(s) removed | 1 BT blocks scanned | "
              "10 ops | 1 area(s) redacted | 0 path(s) cut");
    // The content is still rewritten: wrapped, then one opaque box.
    auto out = load(call.output);
    // The q and Q around the old content restore the graphics state, so a colour or matrix that
    // the page left set cannot move or recolour the box that follows. The box has a pair of its
    // own for the same reason.
    EXPECT_EQ(testing_support::page_content_text(*out, 0),
              "q\n" + k_ten_ops_encoded + "\nQ\nq\n" + k_grey + "\n300 100 50 50 re\nf\nQ");
    expect_readable(call.output);
}

TEST(RedactAreas, OutputKeepsStreamsDecoded)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{"x"}}}, [](QPDF& q) {
        // The page was built with a placeholder "x". The data given here is taken as already
        // encoded, and the filter name tells readers how to undo it.
        first_page(q).getKey("/Contents").replaceStreamData(pdf::deflate(k_ten_ops), QPDFObjectHandle::newName("/FlateDecode"),
                                                           QPDFObjectHandle::newNull());
        // A stream that the page does not use is decoded all the same.
        QPDFObjectHandle unused = q.newStream(pdf::deflate("unused data"));
        // newStream stores the deflated bytes as they are, so /Filter has to be added by hand
        // before they count as compressed.
        unused.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        // Hung on the catalog because the writer leaves out objects that nothing refers to;
        // without this the stream would not reach the output.
        q.getRoot().replaceKey("/Extra", unused);
    });
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    EXPECT_TRUE(summary_of(redact(call)).ends_with("| 1 BT blocks scanned | 10 ops | 1 area(s) redacted | 0 path(s) cut"));
    auto out = load(call.output);
    for (QPDFObjectHandle stream : {page_of(*out, 0).getKey("/Contents"), out->getRoot().getKey("/Extra")}) {
        EXPECT_FALSE(stream.getDict().hasKey("/Filter"));
        // Raw data is what the file stores, before any filter is undone. It must not be empty, so
        // dropping /Filter together with the data would not pass.
        auto raw = stream.getRawStreamData();
        EXPECT_FALSE(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()).empty());
    }
    EXPECT_EQ(testing_support::stream_text(out->getRoot().getKey("/Extra")), "unused data");
}

TEST(RedactAreas, BoxesForDrawnAreasAndTextMarks)
{
    TempDir dir;
    TestPage layout{{"0 g"}};
    // An entry that is already there, to show that adding /RVgs keeps its neighbours.
    layout.resources = "<< /ExtGState << /GS1 << /CA 0.5 >> >> >>";
    build_pdf(dir.file("in.pdf"), {layout});

    Call opaque{dir.file("in.pdf"), dir.file("opaque.pdf")};
    // The second area has no size. It still gets its own box, written as 50.5 60 0 0 re.
    opaque.rects = Json::array({rect(10, 20, 30, 40), rect(50.5, 60, 0, 0)});
    summary_of(redact(opaque));
    auto out = load(opaque.output);
    EXPECT_EQ(testing_support::page_content_text(*out, 0),
              std::string("q\n0 g\nQ\n") + "q\n" + k_grey + "\n10 20 30 40 re\nf\nQ\n" + "q\n" + k_grey +
                  "\n50.5 60 0 0 re\nf\nQ");
    // Opaque boxes need no graphics state entry, so the resources must come out exactly as they
    // went in.
    EXPECT_EQ(page_of(*out, 0).getKey("/Resources").unparseResolved(), "<< /ExtGState << /GS1 << /CA 0.5 >> >> >>");

    Call translucent{dir.file("in.pdf"), dir.file("translucent.pdf")};
    translucent.rects = Json::array({rect(72, 700, 100, 12)});
    translucent.opacity = k_text_opacity;
    summary_of(redact(translucent));
    out = load(translucent.output);
    // The translucent box selects /RVgs before it fills, and fills in black where an opaque one is
    // grey.
    EXPECT_EQ(testing_support::page_content_text(*out, 0), "q\n0 g\nQ\nq\n/RVgs gs\n0 0 0 rg\n72 700 100 12 re\nf\nQ");
    EXPECT_EQ(page_of(*out, 0).getKey("/Resources").getKey("/ExtGState").unparseResolved(),
              "<< /GS1 << /CA 0.5 >> /RVgs << /Type /ExtGState /ca 0.49803922 >> >>");
    expect_readable(translucent.output);

    // Redacting the translucent output again replaces the earlier /RVgs.
    Call again{translucent.output, dir.file("again.pdf")};
    // 0.25 is exact in binary, so it is written back without rounding and can be compared as text.
    // It also differs from the 0.49803922 of the first pass, which shows that the entry was
    // replaced.
    again.opacity = 0.25;
    summary_of(redact(again));
    out = load(again.output);
    EXPECT_EQ(page_of(*out, 0).getKey("/Resources").getKey("/ExtGState").getKey("/RVgs").getKey("/ca").unparse(),
              "0.25");
}

TEST(RedactAreas, TwoContentStreamsBecomeOne)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{"BT /F1 12 Tf 72 700 Td (first) Tj ET", "0 0 1 rg 5 5 10 10 re f"}}});
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    // Five operations come from the first stream and three from the second, so a total of 8 proves
    // that both were read.
    EXPECT_TRUE(summary_of(redact(call)).ends_with("| 1 BT blocks scanned | 8 ops | 1 area(s) redacted | 0 path(s) cut"));
    auto out = load(call.output);
    QPDFObjectHandle contents = page_of(*out, 0).getKey("/Contents");
    ASSERT_TRUE(contents.isStream());
    EXPECT_EQ(testing_support::stream_text(contents),
              "q\nBT\n/F1 12 Tf\n72 700 Td\n(first) Tj\nET\n0 0 1 rg\n5 5 10 10 re\nf\nQ\nq\n" + std::string(k_grey) +
                  "\n300 100 50 50 re\nf\nQ");
    // The new stream holds only /Length; the second stream is gone from the file.
    EXPECT_EQ(contents.getDict().getKeys(), (std::set<std::string>{"/Length"}));
    EXPECT_EQ(stream_count(*out), 1u);
    expect_readable(call.output);
}

TEST(RedactAreas, ContentsLayouts)
{
    // Odd but possible shapes of /Contents. An empty customize means that the layout is used as
    // built.
    struct Case {
        const char* name;
        TestPage layout;
        std::function<void(QPDF&)> customize;
        // Either empty or ended by a newline, because it is placed directly between "q\n" and "Q".
        // For two streams this gives "1 g\n2 g\n".
        std::string expected_content;  // of page 1 after the call
    } cases[] = {
        {"no /Contents", TestPage{{}}, {}, ""},
        {"/Contents not a stream or array", TestPage{{}, {}, "[0 0 612 792]", "/Contents 42"}, {}, ""},
        {"/Contents with junk and dangling references", TestPage{{}, {}, "[0 0 612 792]", "/Contents [null (x) 999 0 R 7]"},
         {}, ""},
        {"/Contents naming the catalog", TestPage{{}},
         [](QPDF& q) { first_page(q).replaceKey("/Contents", q.getRoot()); }, ""},
        {"/Contents a reference to an array",
         TestPage{{"1 g", "2 g"}},
         [](QPDF& q) {
             QPDFObjectHandle page = first_page(q);
             // Turns the array into an object of its own, so the page holds a reference to it and
             // the array has to be looked up before its streams are found.
             page.replaceKey("/Contents", q.makeIndirectObject(page.getKey("/Contents")));
         },
         "1 g\n2 g\n"},
        {"the same stream twice",
         TestPage{{"3 g"}},
         [](QPDF& q) {
             QPDFObjectHandle page = first_page(q);
             QPDFObjectHandle s = page.getKey("/Contents");
             // A reader draws the stream once for each mention, so the merged content must repeat
             // it: "3 g" appears twice.
             page.replaceKey("/Contents", QPDFObjectHandle::newArray({s, s}));
         },
         "3 g\n3 g\n"},
        {"an empty stream", TestPage{{"  % nothing but a comment\n"}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_pdf(dir.file("in.pdf"), {c.layout}, c.customize);
        Call call{dir.file("in.pdf"), dir.file("out.pdf")};
        summary_of(redact(call));
        auto out = load(call.output);
        QPDFObjectHandle contents = page_of(*out, 0).getKey("/Contents");
        ASSERT_TRUE(contents.isStream());
        // Junk entries and missing content count as empty content, yet the box is still drawn: the
        // result is then just "q\nQ" followed by the box.
        EXPECT_EQ(testing_support::stream_text(contents),
                  "q\n" + c.expected_content + "Q\nq\n" + k_grey + "\n300 100 50 50 re\nf\nQ");
        // Matters for the case where /Contents names the catalog. Writing the new stream into the
        // named object instead of a fresh one would overwrite the catalog and lose its page tree.
        EXPECT_TRUE(out->getRoot().getKey("/Pages").isDictionary());
        expect_readable(call.output);
    }
}

TEST(RedactAreas, ContentSharedWithAnotherPageStaysForIt)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{"BT /F1 9 Tf (shared) Tj ET"}}, TestPage{}}, [](QPDF& q) {
        auto pages = q.getAllPages();
        // Both pages now refer to one stream object, so changing that object for page 1 would
        // change page 2 with it.
        pages.at(1).replaceKey("/Contents", pages.at(0).getKey("/Contents"));
    });
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    summary_of(redact(call));
    auto out = load(call.output);
    // Page 2 keeps its text exactly as it was written, on one line, which shows that it was not
    // even encoded anew.
    EXPECT_EQ(testing_support::page_content_text(*out, 1), "BT /F1 9 Tf (shared) Tj ET");
    EXPECT_EQ(testing_support::page_content_text(*out, 0),
              "q\nBT\n/F1 9 Tf\n(shared) Tj\nET\nQ\nq\n" + std::string(k_grey) + "\n300 100 50 50 re\nf\nQ");
    expect_readable(call.output);
}

// A page with three content streams: "Alpha" and "Charlie" in plain streams, "Bravo" under the
// mark in the middle one, stored as `data` under `filter`.
void build_three_stream_page(const std::string& path, const std::string& filter, const std::string& data)
{
    // The middle stream starts as a placeholder and gets its real data below. Expected errors
    // elsewhere name it as object 5 0 R, so creating objects in another order or number changes
    // those texts.
    build_pdf(path, {TestPage{{"BT /F1 12 Tf 72 700 Td (Alpha) Tj ET", "x", "BT /F1 12 Tf 72 600 Td (Charlie) Tj ET"}}},
              [&](QPDF& q) {
                  QPDFObjectHandle middle = first_page(q).getKey("/Contents").getArrayItem(1);
                  // The filter is parsed as PDF syntax, so a case can pass a name, an array or
                  // something invalid such as 42. The null means no decode parameters.
                  middle.replaceStreamData(data, QPDFObjectHandle::parse(filter), QPDFObjectHandle::newNull());
              });
}

// Starts at (305, 120), inside the default area, 5 points from its left edge and 20 above its
// bottom.
const std::string k_bravo = "BT /F1 12 Tf 305 120 Td (Bravo) Tj ET";

TEST(RedactAreas, ContentBehindAnyDecodableFilterChainIsRedacted)
{
    using namespace testing_support;
    struct Case {
        const char* name;
        std::string filter;
        // A filter array lists the decoders in the order they are applied, so the first one undoes
        // the outermost encoding: [/ASCII85Decode /LZWDecode] goes with ascii85(lzw(…)).
        std::string data;
    } cases[] = {
        {"ASCII85 then LZW", "[/ASCII85Decode /LZWDecode]", ascii85(lzw(k_bravo))},
        {"LZW then ASCIIHex", "[/LZWDecode /ASCIIHexDecode]", lzw(ascii_hex(k_bravo))},
        {"run length", "[/RunLengthDecode]", run_length(k_bravo)},
        {"abbreviated Flate", "/Fl", pdf::deflate(k_bravo)},
        {"abbreviated chain", "[/A85 /LZW /AHx]", ascii85(lzw(ascii_hex(k_bravo)))},
        {"abbreviated run length", "/RL", run_length(k_bravo)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_three_stream_page(dir.file("in.pdf"), c.filter, c.data);
        Call call{dir.file("in.pdf"), dir.file("out.pdf")};
        // Only the operation showing "Bravo" may go: one is blanked, and it is counted for the
        // page's own content.
        EXPECT_TRUE(summary_of(redact(call)).starts_with("1 op(s) blanked (main stream: 1, XObjects: 0)"));
        auto text = run_tool({"pdftotext", call.output, "-"});
        EXPECT_EQ(text.out.find("Bravo"), std::string::npos) << text.out;
        // A missing "Alpha" gives npos, the largest value, and fails here. A missing "Charlie"
        // would pass this comparison, so the next line looks for it separately.
        EXPECT_LT(text.out.find("Alpha"), text.out.find("Charlie")) << text.out;
        EXPECT_NE(text.out.find("Charlie"), std::string::npos) << text.out;
        // A plain byte search is enough because the output stores its streams decoded; compressed
        // text would escape it.
        EXPECT_EQ(file_bytes(call.output).find("Bravo"), std::string::npos);
        expect_readable(call.output);
    }
}

// Content that cannot be decoded may hold text under the area, so the whole call must fail instead
// of skipping that stream and reporting success.
TEST(RedactAreas, ContentThatCannotBeReadFailsAndWritesNothing)
{
    struct Case {
        const char* name;
        std::string filter;
        std::string data;
        bool in_form;  // the stream is a form XObject the page draws, not the page's own content
        std::string expected;
    } cases[] = {
        {"unknown filter", "/Frobnicate", k_bravo, false,
         "Cannot read page content: content stream 5 0 R: its filters (/Frobnicate) cannot be undone"},
        {"unknown filter after a known one", "[/FlateDecode /Frobnicate]", pdf::deflate(k_bravo), false,
         "Cannot read page content: content stream 5 0 R: its filters (/FlateDecode /Frobnicate) cannot be undone"},
        {"an image filter", "/DCTDecode", k_bravo, false,
         "Cannot read page content: content stream 5 0 R: its filters (/DCTDecode) cannot be undone"},
        {"deflate data that does not inflate", "/FlateDecode", "\x07 reserved block type, not deflate", false,
         "Cannot read page content: content stream 5 0 R: its data cannot be decoded"},
        {"a filter that is not a name", "42", k_bravo, false,
         "Cannot read page content: content stream 5 0 R: its /Filter is neither a name nor an array of names"},
        {"a form with an unknown filter", "/Frobnicate", k_bravo, true,
         "Cannot read page content: form XObject 5 0 R: its filters (/Frobnicate) cannot be undone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.in_form) {
            // The page's own content is readable here, so the failure can only come from the form
            // that it draws.
            TestPage layout{{"BT /F1 12 Tf 72 700 Td (Alpha) Tj ET /Fm1 Do"}};
            build_pdf(dir.file("in.pdf"), {layout}, [&](QPDF& q) {
                QPDFObjectHandle form = q.newStream();
                form.replaceStreamData(c.data, QPDFObjectHandle::parse(c.filter), QPDFObjectHandle::newNull());
                // The keys are added one at a time because replacing the whole dictionary would
                // drop the /Filter that was just set.
                form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
                // The handle refers to the page's own dictionary, so adding /XObject to it changes
                // the page without storing it back.
                QPDFObjectHandle resources = first_page(q).getKey("/Resources");
                resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", form}}));
            });
        } else {
            build_three_stream_page(dir.file("in.pdf"), c.filter, c.data);
        }
        Call call{dir.file("in.pdf"), dir.file("out.pdf")};
        EXPECT_EQ(error_of(redact(call)), c.expected);
        // The failure must leave no output behind, not even a partly written one.
        EXPECT_FALSE(fs::exists(call.output));
    }
}

// The opacity of the call decides whether images are touched: the same area over the same image
// changes the pixels at 1 and leaves them at 127 / 255.
TEST(RedactAreas, ImagesArePaintedOnlyForDrawnAreas)
{
    struct Case {
        const char* name;
        double opacity;
        bool painted;
    } cases[] = {
        {"text marks leave images alone", k_text_opacity, false},
        {"drawn areas overwrite the pixels", 1.0, true},
    };
    // Two by two pixels of three bytes each, 12 bytes in all, each with the same middle value, so
    // a box painted in another colour shows up.
    const std::string pixels(2 * 2 * 3, '\x7f');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The matrix scales the unit square of the image to 100 × 100 and moves it to (300, 100),
        // so it fills x from 300 to 400 and y from 100 to 200. The area used below reaches from
        // 250 to 450 and from 50 to 250.
        TestPage layout{{"q 100 0 0 100 300 100 cm /Im1 Do Q"}};
        layout.resources = "";
        build_pdf(dir.file("in.pdf"), {layout}, [&](QPDF& q) {
            QPDFObjectHandle image = q.newStream(pixels);
            image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                      "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im1", image}}));
            first_page(q).replaceKey("/Resources", resources);
        });
        Call call{dir.file("in.pdf"), dir.file("out.pdf")};
        call.rects = Json::array({rect(250, 50, 200, 200)});  // covers the whole image
        call.opacity = c.opacity;
        summary_of(redact(call));
        auto out = load(call.output);
        QPDFObjectHandle image = page_of(*out, 0).getKey("/Resources").getKey("/XObject").getKey("/Im1");
        // One comparison checks both directions: the bytes must differ for a drawn area and must
        // be identical for a text mark.
        EXPECT_EQ(testing_support::stream_text(image) != pixels, c.painted);
        expect_readable(call.output);
    }
}

TEST(RedactAreas, TextUnderTheMarkIsGoneFromPageAndForms)
{
    TempDir dir;
    // "Secret" at (300, 120) lies in the area, which spans 290 to 440 by 100 to 160, and "Keep" at
    // (72, 700) is far from it. The form is drawn with no matrix in force, so its text at (305,
    // 130) is in the area too.
    TestPage layout{{"BT /F1 12 Tf 72 700 Td (Keep) Tj ET BT /F1 12 Tf 300 120 Td (Secret) Tj ET /Fm1 Do"}};
    layout.resources = "";
    build_pdf(dir.file("in.pdf"), {layout}, [](QPDF& q) {
        QPDFObjectHandle font = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary({{"/F1", font}});
        QPDFObjectHandle form = q.newStream(pdf::deflate("BT /F1 12 Tf 305 130 Td (Hidden) Tj ET"));
        // newStream was given deflated data, so the dictionary that replaces its own has to name
        // the filter, or the form would be read as garbage.
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                                 "/Filter /FlateDecode >>"));
        form.getDict().replaceKey("/Resources", QPDFObjectHandle::newDictionary({{"/Font", fonts}}));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", form}}));
        first_page(q).replaceKey("/Resources", resources);
    });
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    call.rects = Json::array({rect(290, 100, 150, 60)});
    std::string summary = summary_of(redact(call));
    // The counts of blocks and operations cover the page's own content: 5 + 5 + 1 for the Do gives
    // 11 operations and two blocks. The form's block is not among them, though its blanked text is
    // counted under XObjects.
    EXPECT_TRUE(summary.starts_with("2 op(s) blanked (main stream: 1, XObjects: 1) | 0 annotation(s) removed | "
                                    "2 BT blocks scanned | 11 ops |"))
        << summary;
    auto text = testing_support::run_tool({"pdftotext", call.output, "-"});
    EXPECT_NE(text.out.find("Keep"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Secret"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Hidden"), std::string::npos) << text.out;
    // Text extraction shows only what a page draws. The raw bytes also reveal a copy left in an
    // unused object.
    std::string bytes = file_bytes(call.output);
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_EQ(bytes.find("Hidden"), std::string::npos);
    expect_readable(call.output);
}

TEST(RedactAreas, ARectangleDrawnFromItsFarCornerCoversTheSameArea)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{"BT /F1 12 Tf 72 700 Td (Keep) Tj ET " + k_bravo}}});
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    // From (350, 150) back by 50 each way gives the default area again. The last check expects it
    // written with its lower left corner and positive sizes, 300 100 50 50.
    call.rects = Json::array({rect(350, 150, -50, -50)});
    EXPECT_TRUE(summary_of(redact(call)).starts_with("1 op(s) blanked (main stream: 1, XObjects: 0)"));
    auto text = testing_support::run_tool({"pdftotext", call.output, "-"});
    EXPECT_EQ(text.out.find("Bravo"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Keep"), std::string::npos) << text.out;
    EXPECT_TRUE(testing_support::page_content_text(*load(call.output), 0).ends_with("\n300 100 50 50 re\nf\nQ"));
}

TEST(RedactAreas, OverlappingAnnotationIsRemoved)
{
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{k_ten_ops}}}, [](QPDF& q) {
        // This link and the widget lie inside the area and must go; the second link and the popup
        // lie outside it and must stay.
        QPDFObjectHandle link = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [310 110 320 120] /A << /S /URI /URI (https://example.com/private) >> >>"));
        QPDFObjectHandle other = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (https://example.com/public) >> >>"));
        // A form field whose widget lies under the mark, with a value and an appearance of its
        // own, named from the form's field list and from a popup's /Parent.
        QPDFObjectHandle value = q.makeIndirectObject(QPDFObjectHandle::newString("field-secret-value"));
        QPDFObjectHandle appearance = q.newStream("BT /F1 9 Tf 2 2 Td (appearance-secret) Tj ET");
        appearance.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 40 10] >>"));
        QPDFObjectHandle widget = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [305 130 345 140] /F 4 >>"));
        // Value and appearance are objects of their own. They leave the file only if no reference
        // to the widget survives, because anything still reachable is written out.
        widget.replaceKey("/V", value);
        widget.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
        QPDFObjectHandle popup = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] >>"));
        // The popup stays on the page, so a /Parent left in place would keep the removed link, and
        // with it the private address, in the file.
        popup.replaceKey("/Parent", link);
        q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] >>"));
        // A second path to the widget that does not go through the page: taking it out of /Annots
        // alone would leave it reachable from the form.
        q.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(widget);
        first_page(q).replaceKey("/Annots", QPDFObjectHandle::newArray({link, other, widget, popup}));
    });
    Call call{dir.file("in.pdf"), dir.file("out.pdf")};
    EXPECT_EQ(summary_of(redact(call)),
              "0 op(s) blanked (main stream: 0, XObjects: 0) | 2 annotation(s) removed | 1 BT blocks scanned | "
              "10 ops | 1 area(s) redacted | 0 path(s) cut");
    std::string bytes = file_bytes(call.output);
    for (const char* gone : {"example.com/private", "field-secret-value", "appearance-secret"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    EXPECT_NE(bytes.find("example.com/public"), std::string::npos);
    auto out = load(call.output);
    // Four annotations less the two removed ones.
    EXPECT_EQ(page_of(*out, 0).getKey("/Annots").getArrayNItems(), 2);
    expect_readable(call.output);
}

TEST(RedactAreas, OutputMayBeTheInput)
{
    TempDir dir;
    build_pdf(dir.file("doc.pdf"), {TestPage{{k_ten_ops}}});
    Call call{dir.file("doc.pdf"), dir.file("doc.pdf")};
    summary_of(redact(call));
    auto out = load(call.output);
    EXPECT_TRUE(testing_support::page_content_text(*out, 0).ends_with("300 100 50 50 re\nf\nQ"));
    expect_readable(call.output);
    // Exactly one entry in the folder: a temporary file used for the replacement must not stay
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RedactAreas, FailedSaveLeavesTheInputIntact)
{
    TempDir dir;
    build_pdf(dir.file("doc.pdf"), {TestPage{{k_ten_ops}}});
    // Taken before the failing call, so that the file can be compared byte for byte afterwards.
    const std::string before = file_bytes(dir.file("doc.pdf"));

    // The disk fills up while the input itself is being replaced.
    testing_support::RunResult run;
    {
        // 200 bytes is less than the PDF needs, so the write breaks off part way. The block keeps
        // the limit to this one call.
        FileSizeLimit limit(200);
        run = redact(Call{dir.file("doc.pdf"), dir.file("doc.pdf")});
    }
    EXPECT_EQ(error_of(run), "Cannot save PDF: File too large (os error 27)");
    // Since input and output are the same path, writing straight into it would already have
    // destroyed the document when the limit was hit.
    EXPECT_EQ(file_bytes(dir.file("doc.pdf")), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A folder that does not exist: nothing is created.
    EXPECT_EQ(error_of(redact(Call{dir.file("doc.pdf"), dir.file("no-folder/out.pdf")})),
              "Cannot save PDF: No such file or directory (os error 2)");
    // The missing parent folder is reported as an error, not created.
    EXPECT_FALSE(fs::exists(dir.file("no-folder")));
}

TEST(RedactAreas, BadPagesAndAnnotationsNeverCrash)
{
    // Broken structures must end in a normal summary or a clear error. Both outcomes share one
    // expected field, told apart by the "error: " prefix.
    struct Case {
        const char* name;
        TestPage layout;
        std::function<void(QPDF&)> customize;
        unsigned page_index;
        Json rects;
        std::string expected;  // the summary's start, or "error: " and the error text
    } cases[] = {
        {"page tree entry that is not a dictionary", TestPage{{"0 g"}},
         [](QPDF& q) {
             q.getRoot().getKey("/Pages").getKey("/Kids").appendItem(QPDFObjectHandle::newInteger(5));
             // The count now claims two pages while the second entry is a plain number, so
             // trusting /Count alone would accept page index 1.
             q.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(2));
         },
         1, Json::array({rect(1, 1, 1, 1)}), "error: Page 2 not found"},
        {"broken /Annots entries", TestPage{{"0 g"}, {}, "[0 0 612 792]", "/Annots [null 5 (x) << /Rect [1 2] >> 999 0 R]"},
         {}, 0, Json::array({rect(0, 0, 1000, 1000)}), "0 op(s) blanked (main stream: 0, XObjects: 0) | 0 annotation(s)"},
        {"/Annots not an array", TestPage{{"0 g"}, {}, "[0 0 612 792]", "/Annots 7"}, {}, 0,
         Json::array({rect(0, 0, 1000, 1000)}), "0 op(s) blanked"},
        {"annotation with junk /Rect and /AP", TestPage{{"0 g"}},
         [](QPDF& q) {
             // Parsed with the document at hand because the text contains a reference, 998 0 R,
             // which points at no object. The area covers 0 to 1000 both ways, yet only one of
             // these two annotations is expected to be removed.
             QPDFObjectHandle odd = q.makeIndirectObject(
                 QPDFObjectHandle::parse(&q, "<< /Type /Annot /Rect [(a) /b 600 700] /AP 5 /V 998 0 R >>"));
             QPDFObjectHandle short_rect = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Rect [1 2 3] >>"));
             first_page(q).replaceKey("/Annots", QPDFObjectHandle::newArray({odd, short_rect}));
         },
         0, Json::array({rect(0, 0, 1000, 1000)}), "0 op(s) blanked (main stream: 0, XObjects: 0) | 1 annotation(s)"},
        {"infinite rectangles", TestPage{{"0 g"}}, {}, 0, Json::array({rect(1e39, -1e39, 1e39, 0)}),
         "error: invalid args `rects` for command `redact_areas`: invalid value: floating point `1e+39`, expected a "
         "coordinate within ±10000000"},
        {"negative and zero rectangles", TestPage{{"0 g"}}, {}, 0,
         Json::array({rect(10, 10, -5, -5), rect(0, 0, 0, 0)}), "0 op(s) blanked"},
        {"resources that are not a dictionary", TestPage{{"0 g"}, "[1 2 3]"}, {}, 0, Json::array({rect(1, 1, 1, 1)}),
         "0 op(s) blanked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_pdf(dir.file("in.pdf"), {c.layout}, c.customize);
        // An opacity below 1 makes the box need an /RVgs entry, so the case whose /Resources is an
        // array also has to get through the step that adds it.
        Call call{dir.file("in.pdf"), dir.file("out.pdf"), c.page_index, c.rects, k_text_opacity};
        auto run = redact(call);
        if (c.expected.starts_with("error: ")) {
            // Seven is the length of "error: "; what follows is compared in full, whereas
            // summaries are compared only by their start.
            EXPECT_EQ(error_of(run), c.expected.substr(7));
            EXPECT_FALSE(fs::exists(call.output));
            continue;
        }
        std::string summary = summary_of(run);
        EXPECT_TRUE(summary.starts_with(c.expected)) << summary;
        expect_readable(call.output);
    }
}

TEST(RedactAreas, NotANumberRectanglesAndOpacity)
{
    // Rectangles and opacities that JSON cannot carry reach the function from other callers.
    TempDir dir;
    build_pdf(dir.file("in.pdf"), {TestPage{{k_ten_ops}}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Calling the function directly passes by the coordinate check on the command's arguments,
    // which refuses 1e39 in the test above. Here one area is wholly not-a-number and the other is
    // ordinary, so both results can be seen side by side.
    auto result = redact::redact_areas(dir.file("in.pdf"), dir.file("out.pdf"), 0,
                                       {redact::RedactRect{nan, nan, nan, nan}, redact::RedactRect{1, 2, 3, 4}}, nan);
    ASSERT_TRUE(result) << result.error();
    // The broken area is still counted and still gets a box, so the number of areas in the summary
    // matches the number asked for.
    EXPECT_TRUE(result->ends_with("| 10 ops | 2 area(s) redacted | 0 path(s) cut"));
    auto out = load(dir.file("out.pdf"));
    // Not-a-number opacity paints opaque boxes; not-a-number numbers are written as 0.
    EXPECT_TRUE(testing_support::page_content_text(*out, 0).ends_with(
        std::string("Q\nq\n") + k_grey + "\n0 0 0 0 re\nf\nQ\nq\n" + k_grey + "\n1 2 3 4 re\nf\nQ"));
    expect_readable(dir.file("out.pdf"));
}

}  // namespace

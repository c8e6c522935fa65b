// redact_document with reason codes, box colours, a mark kind apart from the box opacity, and
// the redaction log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "faults.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::error_of;
using testing_support::file_bytes;
using testing_support::load;
using testing_support::summary_of;
using testing_support::TempDir;
using testing_support::TestPage;

constexpr double k_text_opacity = 127.0 / 255.0;
const std::string k_line = "BT /F1 12 Tf 72 700 Td (Secret name here) Tj ET";

class ReasonCodes : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1); }
    TempDir m_config;
    TempDir m_dir;
    std::string input() const { return m_dir.file("in.pdf"); }
    std::string output() const { return m_dir.file("out.pdf"); }
};

// The rectangle over "Secret" on the line above.
Json secret(const char* text = nullptr, const char* code = nullptr)
{
    Json r{{"x", 70}, {"y", 690}, {"width", 40}, {"height", 25}};
    if (text)
        r["textToBlank"] = text;
    if (code)
        r["code"] = code;
    return r;
}

Json entry(Json rects, double opacity, Json extra = Json::object())
{
    extra["pageIndex"] = 0;
    extra["rects"] = std::move(rects);
    extra["rectOpacity"] = opacity;
    return extra;
}

testing_support::RunResult redact(const std::string& in, const std::string& out, Json pages,
                                  Json extra = Json::object())
{
    extra["filePath"] = in;
    extra["outputPath"] = out;
    extra["pages"] = std::move(pages);
    return testing_support::invoke("redact_document", extra.dump());
}

std::string pdf_text(const std::string& path)
{
    auto result = testing_support::run_tool({"pdftotext", "-raw", path, "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// The bytes with the second half of the trailer's /ID, which every save makes anew, left out.
std::string without_file_id(const std::string& bytes)
{
    return std::regex_replace(bytes, std::regex("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"), "/ID []");
}

std::string content(const std::string& path)
{
    auto qpdf = load(path);
    return testing_support::page_content_text(*qpdf, 0);
}

// One 8 x 8 grey image drawn at 60 600 over 100 x 100, under the line's text on a second line.
void build_text_over_image(const std::string& path)
{
    TestPage page;
    page.contents = {"q 100 0 0 100 60 600 cm /Im1 Do Q BT /F1 12 Tf 72 650 Td (Secret word) Tj ET"};
    page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                     "/XObject << /Im1 10 0 R >> >>";
    build_pdf(path, {page}, [](QPDF& qpdf) {
        QPDFObjectHandle image = qpdf.newStream(std::string(64, '\x30'));
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle first = qpdf.getAllPages()[0];
        first.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
    });
}

std::string image_samples(const std::string& path)
{
    auto qpdf = load(path);
    QPDFObjectHandle page = qpdf->getAllPages()[0];
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im1");
    auto data = image.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST_F(ReasonCodes, StandInTheBoxesAsText)
{
    build_pdf(input(), {TestPage{{k_line}}});
    struct Case {
        std::string name;
        Json page;
    } cases[] = {
        {"drawn area", entry(Json::array({secret(nullptr, "(b)(6)")}), 1)},
        {"text mark", entry(Json::array({secret("Secret", "(b)(6)")}), k_text_opacity)},
        {"text mark in an opaque black box", entry(Json::array({secret("Secret", "(b)(6)")}), 1,
                                                   Json{{"kind", "text"}, {"boxColor", "#000000"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = redact(input(), output(), Json::array({c.page}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string text = pdf_text(output());
        EXPECT_NE(text.find("(b)(6)"), std::string::npos) << text;
        EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
        EXPECT_NE(text.find("name here"), std::string::npos) << text;
        // Marked as a redaction artifact, after the boxes.
        std::string ops = content(output());
        std::size_t artifact = ops.find("/Artifact <</Type /Pagination /Subtype /Redaction >> BDC");
        ASSERT_NE(artifact, std::string::npos) << ops;
        EXPECT_LT(ops.rfind(" re"), artifact);
        testing_support::expect_clean_read(output());
    }
}

TEST_F(ReasonCodes, TheSinglePageCommandTakesThemToo)
{
    build_text_over_image(input());
    const std::string before = image_samples(input());
    Json word{{"x", 70}, {"y", 640}, {"width", 40}, {"height", 25}, {"textToBlank", "Secret"}, {"code", "(b)(6)"}};
    Json args{{"filePath", input()}, {"outputPath", output()}, {"pageIndex", 0}, {"rects", Json::array({word})},
              {"rectOpacity", 1}, {"kind", "text"}, {"boxColor", "#000000"}};
    std::string summary = summary_of(testing_support::invoke("redact_areas", args.dump()));
    EXPECT_NE(summary.find("1 area(s) redacted"), std::string::npos) << summary;
    EXPECT_EQ(image_samples(output()), before);
    std::string text = pdf_text(output());
    EXPECT_NE(text.find("(b)(6)"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    EXPECT_NE(content(output()).find("0 0 0 rg\n"), std::string::npos);

    args["rects"][0]["code"] = "\u0141";
    EXPECT_EQ(error_of(testing_support::invoke("redact_areas", args.dump())),
              "The reason code \u201C\u0141\u201D has characters the box font cannot show");
}

TEST_F(ReasonCodes, ACodeTooLongForItsBoxIsLeftOutAndReported)
{
    build_pdf(input(), {TestPage{{k_line}}});
    Json narrow{{"x", 70}, {"y", 690}, {"width", 20}, {"height", 25}, {"code", "Confidential Business Information"}};
    Json roomy = secret(nullptr, "Privacy");
    roomy["x"] = 150;
    roomy["width"] = 80;
    auto run = redact(input(), output(), Json::array({entry(Json::array({narrow, roomy}), 1)}));
    std::string summary = summary_of(run);
    EXPECT_NE(summary.find("| 1 code did not fit its box"), std::string::npos) << summary;
    std::string text = pdf_text(output());
    EXPECT_EQ(text.find("Confidential"), std::string::npos) << text;
    EXPECT_NE(text.find("Privacy"), std::string::npos) << text;
}

TEST_F(ReasonCodes, BoxesTakeTheColourAskedAndCodesContrastWithIt)
{
    build_pdf(input(), {TestPage{{k_line}}});
    struct Case {
        std::string colour;
        std::string fill;  // the box's rg operands
        std::string code;  // the code's
    } cases[] = {
        {"#000000", "0 0 0", "1 1 1"},
        {"#FFFF00", "1 1 0", "0 0 0"},
        {"#1a237e", "0.101960786 0.13725491 0.49411765", "1 1 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        auto run = redact(input(), output(),
                          Json::array({entry(Json::array({secret(nullptr, "(b)(6)")}), 1, {{"boxColor", c.colour}})}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string ops = content(output());
        EXPECT_NE(ops.find("q\n" + c.fill + " rg\n70 690 40 25 re\nf\nQ"), std::string::npos) << ops;
        std::smatch code_colour;
        ASSERT_TRUE(std::regex_search(ops, code_colour, std::regex("BT\n/RVcode [0-9.]+ Tf\n([0-9. ]+) rg")))
            << ops;
        EXPECT_EQ(code_colour[1].str(), c.code);
    }
}

TEST_F(ReasonCodes, TheKindDecidesWhatGoesAndTheOpacityOnlyTheLook)
{
    build_text_over_image(input());
    const std::string before = image_samples(input());
    Json word{{"x", 70}, {"y", 640}, {"width", 40}, {"height", 25}, {"textToBlank", "Secret"}};
    struct Case {
        std::string name;
        Json page;
        bool image_kept;
    } cases[] = {
        {"opaque box, kind text", entry(Json::array({word}), 1, {{"kind", "text"}}), true},
        {"opaque black box, kind text", entry(Json::array({word}), 1, {{"kind", "text"}, {"boxColor", "#000000"}}),
         true},
        {"opaque box, no kind: an area", entry(Json::array({word}), 1), false},
        {"translucent box, kind area", entry(Json::array({word}), k_text_opacity, {{"kind", "area"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = redact(input(), output(), Json::array({c.page}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(image_samples(output()) == before, c.image_kept);
        std::string text = pdf_text(output());
        EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
        EXPECT_NE(text.find("word"), std::string::npos) << text;
    }
}

TEST_F(ReasonCodes, ReadUprightOnTurnedPages)
{
    struct Case {
        int rotate;
        std::string matrix;
    } cases[] = {
        {0, "1 0 0 1"},
        {90, "0 1 -1 0"},
        {180, "-1 0 0 -1"},
        {270, "0 -1 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        TestPage page{{k_line}};
        page.extra_entries = "/Rotate " + std::to_string(c.rotate);
        build_pdf(input(), {page});
        Json tall{{"x", 70}, {"y", 600}, {"width", 50}, {"height", 120}, {"code", "Privacy"}};
        auto run = redact(input(), output(), Json::array({entry(Json::array({tall}), 1)}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string ops = content(output());
        EXPECT_NE(ops.find(" rg\n" + c.matrix + " "), std::string::npos) << ops;
        // A reader shows the code as one upright word.
        EXPECT_NE(pdf_text(output()).find("Privacy"), std::string::npos);
    }
}

TEST_F(ReasonCodes, ACodeTheFontCannotShowIsRefusedBeforeAnythingIsWritten)
{
    build_pdf(input(), {TestPage{{k_line}}});
    auto run = redact(input(), output(), Json::array({entry(Json::array({secret(nullptr, "\u6A5F\u5BC6")}), 1)}),
                      {{"writeLog", true}});
    EXPECT_EQ(error_of(run), "The reason code \u201C\u6A5F\u5BC6\u201D has characters the box font cannot show");
    EXPECT_FALSE(fs::exists(output()));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ReasonCodes, TheLogListsEveryMarkAfterTheOutput)
{
    TestPage page{{k_line, "BT /F1 12 Tf 72 600 Td (=cmd|calc and more) Tj ET"}};
    build_pdf(input(), {page, TestPage{{"BT /F1 12 Tf 72 700 Td (Page \"two\", here) Tj ET"}}});
    ::chmod(input().c_str(), 0640);
    Json formula{{"x", 70}, {"y", 590}, {"width", 60}, {"height", 25}, {"textToBlank", "=cmd|calc"},
                 {"code", "@SUM(1)"}};
    Json pages = Json::array({entry(Json::array({secret(nullptr, "(b)(6)")}), 1),
                              entry(Json::array({formula}), k_text_opacity),
                              Json{{"pageIndex", 1},
                                   {"rects", Json::array({Json{{"x", 70}, {"y", 690}, {"width", 120}, {"height", 25},
                                                               {"textToBlank", "Page \"two\", here"}}})},
                                   {"rectOpacity", k_text_opacity}}});
    auto run = redact(input(), output(), pages, {{"writeLog", true}, {"logRemovedText", true}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string log = m_dir.file("out_redaction_log.csv");
    EXPECT_EQ(file_bytes(log),
              "page,kind,code,x,y,width,height,characters removed,removed text\r\n"
              "1,area,\"(b)(6)\",70,690,40,25,7,\"Secret \"\r\n"
              "1,text,\"'@SUM(1)\",70,590,60,25,9,\"'=cmd|calc\"\r\n"
              "2,text,\"\",70,690,120,25,16,\"Page \"\"two\"\", here\"\r\n");
    struct stat out_stat {};
    struct stat log_stat {};
    ASSERT_EQ(::stat(output().c_str(), &out_stat), 0);
    ASSERT_EQ(::stat(log.c_str(), &log_stat), 0);
    EXPECT_EQ(log_stat.st_mode & 0777, out_stat.st_mode & 0777);

    // The same records come back as JSON, beside the summary callers always read.
    Json result = Json::parse(run.out);
    EXPECT_EQ(result["logPath"], log);
    EXPECT_EQ(result["summary"].get<std::string>().substr(0, 8), "Page 1: ");
    ASSERT_EQ(result["records"].size(), 3u);
    EXPECT_EQ(result["records"][1],
              (Json{{"page", 1}, {"kind", "text"}, {"code", "@SUM(1)"}, {"x", 70}, {"y", 590}, {"width", 60},
                    {"height", 25}, {"charactersRemoved", 9}, {"removedText", "=cmd|calc"}}));

    // Without the removed text, the column is not there.
    auto plain = redact(input(), output(), pages, {{"logPath", m_dir.file("plain.csv")}});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::string plain_log = file_bytes(m_dir.file("plain.csv"));
    EXPECT_EQ(plain_log.substr(0, plain_log.find("\r\n")), "page,kind,code,x,y,width,height,characters removed");
    EXPECT_EQ(plain_log.find("Secret"), std::string::npos);
    EXPECT_FALSE(Json::parse(plain.out)["records"][0].contains("removedText"));
}

TEST_F(ReasonCodes, ALogThatCannotBeWrittenFailsBeforeTheOutput)
{
    build_pdf(input(), {TestPage{{k_line}}});
    fs::create_directory(m_dir.file("folder.csv"));
    fs::create_symlink(output(), m_dir.file("link.csv"));
    const std::string input_bytes = file_bytes(input());
    auto pages = Json::array({entry(Json::array({secret()}), 1)});
    for (const std::string& log : {m_dir.file("folder.csv"), m_dir.file("missing/log.csv"), output(),
                                   m_dir.file("./out.pdf"), m_dir.file("link.csv"), input()}) {
        SCOPED_TRACE(log);
        auto run = redact(input(), output(), pages, {{"logPath", log}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_FALSE(error_of(run).empty());
        EXPECT_FALSE(fs::exists(output()));
        EXPECT_EQ(file_bytes(input()), input_bytes);
    }
}

TEST_F(ReasonCodes, WithoutTheNewArgumentsTheOutputIsAsBefore)
{
    build_text_over_image(input());
    Json word{{"x", 70}, {"y", 640}, {"width", 40}, {"height", 25}, {"textToBlank", "Secret"}};
    Json area{{"x", 150}, {"y", 610}, {"width", 20}, {"height", 20}};
    Json pages = Json::array({entry(Json::array({area}), 1), entry(Json::array({word}), k_text_opacity)});
    auto plain = redact(input(), m_dir.file("plain.pdf"), pages);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(Json::parse(plain.out).is_string());

    // Naming what the opacity already says, and asking for the records, changes no byte.
    Json explicit_pages = pages;
    explicit_pages[0]["kind"] = "area";
    explicit_pages[0]["rects"][0]["code"] = nullptr;
    explicit_pages[1]["kind"] = "text";
    explicit_pages[1]["rects"][0]["code"] = "";
    auto named = redact(input(), m_dir.file("named.pdf"), explicit_pages, {{"returnRecords", true}});
    ASSERT_EQ(named.exit_code, 0) << named.err;
    EXPECT_EQ(without_file_id(file_bytes(m_dir.file("plain.pdf"))), without_file_id(file_bytes(m_dir.file("named.pdf"))));
    EXPECT_EQ(Json::parse(named.out)["summary"], Json::parse(plain.out));

    // Today's boxes: opaque grey for the area, translucent black for the text mark, one stream.
    std::string ops = content(m_dir.file("plain.pdf"));
    EXPECT_NE(ops.find("q\n0.5019608 0.5019608 0.5019608 rg\n150 610 20 20 re\nf\nQ"), std::string::npos) << ops;
    EXPECT_NE(ops.find("q\n/RVgs gs\n0 0 0 rg\n"), std::string::npos) << ops;
    EXPECT_EQ(ops.find("BDC"), std::string::npos) << ops;
    auto plain_pdf = load(m_dir.file("plain.pdf"));
    QPDFObjectHandle page = plain_pdf->getAllPages()[0];
    EXPECT_TRUE(page.getKey("/Contents").isStream());
}

}  // namespace

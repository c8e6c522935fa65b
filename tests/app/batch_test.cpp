// The batch mode: a folder of generated files (terms, IBANs and card numbers with good and bad
// check digits, an encrypted file, a damaged one, a non-PDF, a nested folder) redacted without the
// window, read back with poppler; the one-file form against the folder form; the command line's
// refusals.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "app/batch.h"
#include "app/batch_args.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::TempDir;
using testing_support::TestPage;

// One text line per entry, top down.
std::string lines_content(const std::vector<std::string>& lines)
{
    std::string content;
    // The first line stands at 700 and each next one 30 lower, so three lines come to 700, 670 and
    // 640.
    float y = 700;
    for (const auto& line : lines) {
        // The text goes into the PDF string as it is, so a line given here must not hold a
        // backslash or an unbalanced parenthesis.
        content += "BT /F1 12 Tf 72 " + std::to_string(static_cast<int>(y)) + " Td (" + line + ") Tj ET\n";
        y -= 30;
    }
    return content;
}

void write_text(const std::string& path, const std::string& data)
{
    // Makes the folders above the file first, since opening a stream does not create them. A file
    // already there is replaced.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string read_text(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so callers that expect content fail
    // in their comparison, not here.
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

void build_pages(const std::string& path, const std::vector<std::vector<std::string>>& pages)
{
    fs::create_directories(fs::path(path).parent_path());
    std::vector<TestPage> built;
    for (const auto& lines : pages)
        built.push_back(TestPage{{lines_content(lines)}});
    testing_support::build_pdf(path, built);
}

void encrypt(const std::string& plain, const std::string& path, const std::string& user)
{
    QPDF source;
    source.processFile(plain.c_str());
    QPDFWriter writer(source, path.c_str());
    // Revision 6 is encryption with AES-256. The user password opens the file, the owner password
    // is the same for each file made here, and all permissions are granted.
    writer.setR6EncryptionParameters(user.c_str(), "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
}

// Poppler's reading of a file, without white space (it spaces a cut line as it sees fit).
std::string poppler_text(const std::string& path, const std::string& password = "")
{
    std::vector<std::string> argv{"pdftotext", "-raw"};
    // An empty password leaves the option out. The options have to come before the file name,
    // which is added next.
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, "-"});
    auto run = testing_support::run_tool(argv);
    EXPECT_EQ(run.exit_code, 0) << path << ": " << run.err;
    std::string out;
    // Expected texts must be written the same way: "Ref 4012 8888 8888 1882" is looked for as
    // "Ref4012888888881882".
    for (char c : run.out)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r')
            out += c;
    return out;
}

std::map<std::string, Json> report_by_file(const std::string& text)
{
    // Keyed by file name, so two reports compare equal whatever the order of their lines. A second
    // line for a file replaces the first, which is why a report of two runs has to be counted line
    // by line instead.
    std::map<std::string, Json> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        // Parsing without exceptions lets the check below show the broken line.
        Json value = Json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << line;
        lines[value.value("file", std::string())] = value;
    }
    return lines;
}

// What the folder holds and what the batch must make of each file.
struct Expected {
    // The path relative to the input folder, which is also how the report names the file and where
    // the output lies under the output folder.
    const char* file;
    std::vector<std::vector<std::string>> pages;  // empty: the file is made by hand below
    Json hits;                                    // the report's counts (null: the file fails)
    std::vector<std::string> gone;                // squeezed texts no longer read in the output
    std::vector<std::string> kept;                // squeezed texts still read
    const char* password = "";                    // to read the output
};

const std::vector<Expected>& expected_files()
{
    // The hit names join the kind of search and what was searched for. In the letter, 4111 1111
    // 1111 1111 passes the card check (its Luhn sum is 30) while 4012 8888 8888 1882 does not (91
    // is no multiple of 10), so the second number must stay readable. An empty object means the
    // file has no hits and is copied; null means it fails.
    static const std::vector<Expected> files = {
        {"letter.pdf",
         {{"Dear Johanna Westerfeld,", "IBAN DE89 3704 0044 0532 0130 00", "Card 4111 1111 1111 1111",
           "Ref 4012 8888 8888 1882", "Kind regards, the office"}},
         {{"term:Johanna Westerfeld", 1}, {"pattern:iban", 1}, {"pattern:card", 1}},
         {"Westerfeld", "DE89370400440532013000", "4111111111111111"},
         {"Dear", "Kindregards,theoffice", "Ref4012888888881882"}},
        {"cases/2026/deep/notice.pdf",
         {{"Marek Lindqvist paid the invoice"}, {"Write to marek@example.com", "File INV-2026 closed"}},
         {{"term:Marek Lindqvist", 1}, {"pattern:email", 1}, {"regex:INV-[0-9]{4}", 1}},
         {"MarekLindqvist", "marek@example.com", "INV-2026"},
         {"paidtheinvoice", "Writeto", "closed"}},
        {"cases/plain.pdf", {{"Nothing to hide on this page"}}, Json::object(), {}, {"Nothingtohideonthispage"}},
        {"cases/locked.pdf", {}, {{"term:Johanna Westerfeld", 1}}, {"Westerfeld"}, {"Signedby"}, "s3cret"},
        {"cases/unknown_password.pdf", {}, nullptr},
        {"damaged.pdf", {}, nullptr},
        {"notes.PDF", {}, nullptr},
    };
    return files;
}

class Batch : public ::testing::Test {
protected:
    void SetUp() override
    {
        in = (dir.path() / "in").string();
        // The output folder is named but not made here, so a test can see whether a run wrote
        // anything.
        out = (dir.path() / "out").string();
        for (const auto& f : expected_files())
            if (!f.pages.empty())
                build_pages(in + "/" + f.file, f.pages);
        // The plain source of both encrypted files lies beside the input folder, so a folder run
        // does not meet it. A later test also names it as a file outside the input.
        build_pages(dir.file("plain_locked.pdf"), {{"Johanna Westerfeld", "Signed by the clerk"}});
        encrypt(dir.file("plain_locked.pdf"), in + "/cases/locked.pdf", "s3cret");
        encrypt(dir.file("plain_locked.pdf"), in + "/cases/unknown_password.pdf", "nobody-knows");
        write_text(in + "/damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Cat");
        // The suffix in capitals is accepted by name, so the file is taken and then fails on its
        // content.
        write_text(in + "/notes.PDF", "Johanna Westerfeld's notes, plain text\n");
        write_text(in + "/readme.txt", "not a PDF by name: not taken\n");
        // Opening a FIFO that has no writer blocks, so a run that tried to read this one would
        // hang.
        ASSERT_EQ(mkfifo((in + "/cases/pipe.pdf").c_str(), 0600), 0);  // not a regular file: not taken
        // Holds an empty line, one of spaces alone, a CRLF ending and a repeated name with spaces
        // round it. The name must still count as one term: the letter is expected to report a
        // single hit for it.
        write_text(terms(), "Johanna Westerfeld\n\n  \nMarek Lindqvist\r\n Johanna Westerfeld \n");
        write_text(regexes(), "INV-[0-9]{4}\n");
        write_text(dir.file("report.jsonl"), "");
    }

    std::string terms() const { return dir.file("terms.txt"); }
    std::string regexes() const { return dir.file("regex.txt"); }
    std::vector<std::string> options(const std::string& report) const
    {
        // The report option and its value stay last, because a test below takes them off the end
        // to get the report on standard output. The "-" makes the passwords come from standard
        // input.
        return {"batch", "--terms", terms(), "--patterns", "iban,card,email", "--regex", regexes(),
                "--passwords", "-", "--report", report};
    }

    TempDir dir;
    std::string in;
    std::string out;
};

TEST_F(Batch, RedactsTheFolderIntoAMirrorAndReportsEveryFile)
{
    // A good output of an earlier run stays where this run fails.
    write_text(out + "/damaged.pdf", "earlier output");
    auto args = options(dir.file("report.jsonl"));
    args.insert(args.end(), {in, out});
    // The first password does not open the encrypted file, so the run has to go on to the second.
    auto run = testing_support::run_exe(args, "wrong\ns3cret\n");
    // Three of the seven files cannot be done, which makes the exit code 1 although the other four
    // are written.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");  // no progress line when standard error is not a terminal
    EXPECT_EQ(run.out, "");  // the report went to its file

    auto report = report_by_file(read_text(dir.file("report.jsonl")));
    std::vector<std::string> listed;
    for (const auto& [file, line] : report)
        listed.push_back(file);
    std::vector<std::string> wanted;
    for (const auto& f : expected_files())
        wanted.emplace_back(f.file);
    // The report lines come out of a map sorted by name, and the table is not in that order.
    std::ranges::sort(wanted);
    EXPECT_EQ(listed, wanted);

    for (const auto& f : expected_files()) {
        SCOPED_TRACE(f.file);
        const Json& line = report[f.file];
        const std::string output = out + "/" + f.file;
        if (f.hits.is_null()) {
            EXPECT_TRUE(line["error"].is_string() && !line["error"].get<std::string>().empty()) << line;
            EXPECT_TRUE(line["pages"].is_null());
            EXPECT_TRUE(line["removed"].is_null());
            // The damaged file is left out of this check because its earlier output, written at
            // the start of the test, has to be there still.
            if (std::string(f.file) != "damaged.pdf") {
                EXPECT_FALSE(fs::exists(output));
            }
            continue;
        }
        EXPECT_TRUE(line["error"].is_null()) << line;
        EXPECT_EQ(line["hits"], f.hits);
        // The encrypted file has no pages in the table, as it is made by hand, but it does have
        // one page.
        EXPECT_EQ(line["pages"], f.pages.empty() ? 1 : f.pages.size());
        // Without hits there is no page summary, and the report says the file was copied.
        if (f.hits.empty()) {
            EXPECT_EQ(line["removed"], "copied");
        } else {
            EXPECT_TRUE(line["removed"].get<std::string>().starts_with("Page ")) << line;
        }
        ASSERT_TRUE(fs::is_regular_file(output));
        const std::string text = poppler_text(output, f.password);
        for (const auto& gone : f.gone)
            EXPECT_EQ(text.find(gone), std::string::npos) << gone << " still in " << text;
        // The kept texts guard against an output that passes the check above just because it is
        // empty or unreadable.
        for (const auto& kept : f.kept)
            EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost from " << text;
    }
    EXPECT_NE(report["cases/unknown_password.pdf"]["error"].get<std::string>().find("password"), std::string::npos);
    EXPECT_EQ(read_text(out + "/damaged.pdf"), "earlier output");
    // Compared byte for byte: a file without hits is copied, not written anew by the PDF library.
    EXPECT_EQ(read_text(out + "/cases/plain.pdf"), read_text(in + "/cases/plain.pdf"));
    EXPECT_FALSE(fs::exists(out + "/readme.txt"));
    EXPECT_FALSE(fs::exists(out + "/cases/pipe.pdf"));

    // A second run appends its lines to the same report.
    auto again = testing_support::run_exe(args, "s3cret\n");
    EXPECT_EQ(again.exit_code, 1);
    std::istringstream lines(read_text(dir.file("report.jsonl")));
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line))
        ++count;
    // Two lines for each of the seven files, 14 in all. Had the second run replaced the report
    // there would be 7.
    EXPECT_EQ(count, 2 * expected_files().size());
}

TEST_F(Batch, OneFileGivesWhatTheFolderRunGives)
{
    auto folder_args = options(dir.file("report.jsonl"));
    folder_args.insert(folder_args.end(), {in, out});
    // Exit code 1 is the expected result, since the folder holds files that fail. Any other code
    // would make the report useless for the comparison.
    ASSERT_EQ(testing_support::run_exe(folder_args, "s3cret\n").exit_code, 1);
    auto folder_report = report_by_file(read_text(dir.file("report.jsonl")));

    // One plain file, one deep in subfolders, one encrypted and one that fails.
    for (const char* file : {"letter.pdf", "cases/2026/deep/notice.pdf", "cases/locked.pdf", "damaged.pdf"}) {
        SCOPED_TRACE(file);
        const std::string one_out = dir.file("one");
        auto args = options(dir.file("one.jsonl"));
        // Removes the report option together with its value; taking off just one would leave a
        // command line that cannot be read.
        args.pop_back();
        args.pop_back();  // the report on standard output
        // The input folder is still given, because the file's name in the report and its place
        // under the output folder are taken relative to it.
        args.insert(args.end(), {"--one", in + "/" + file, in, one_out});
        auto run = testing_support::run_exe(args, "s3cret\n");
        const Json& folder_line = folder_report[file];
        EXPECT_EQ(run.exit_code, folder_line["error"].is_null() ? 0 : 1) << run.err;
        Json line = Json::parse(run.out, nullptr, false);
        ASSERT_FALSE(line.is_discarded()) << run.out;
        // The whole line is compared: file name, page count, hits, removed text and error.
        EXPECT_EQ(line, folder_line);
        if (folder_line["error"].is_null()) {
            std::string password = std::string(file) == "cases/locked.pdf" ? "s3cret" : "";
            EXPECT_EQ(poppler_text(one_out + "/" + file, password), poppler_text(out + "/" + file, password));
        }
    }
}

// One process per file under GNU parallel, as the README shows it: the report's lines (in any
// order) and the outputs' text are those of the folder run.
TEST_F(Batch, GnuParallelGivesWhatTheFolderRunGives)
{
    auto folder_args = options(dir.file("report.jsonl"));
    folder_args.insert(folder_args.end(), {in, out});
    ASSERT_EQ(testing_support::run_exe(folder_args, "s3cret\n").exit_code, 1);
    auto folder_report = report_by_file(read_text(dir.file("report.jsonl")));

    // The standard input of parallel carries the file names here, so the passwords come from a
    // file that each process reads for itself.
    write_text(dir.file("passwords.txt"), "s3cret\n");
    const std::string spread = dir.file("spread");
    // Running inside the test's folder lets the names be relative. The search ignores case, so
    // notes.PDF is found, and takes regular files alone, so the FIFO is not, which matches what
    // the folder run picks. Two processes at a time append to one report.
    const std::string script = "cd '" + dir.path().string() + "' && find in -type f -iname '*.pdf' | parallel -j 2 '" +
                               std::string(ORVANE_EXE) + "' batch --terms terms.txt --patterns iban,card,email " +
                               "--regex regex.txt --passwords passwords.txt --report spread.jsonl --one {} in spread";
    // The exit code of the pipeline is that of parallel, its last command.
    auto run = testing_support::run_tool({"bash", "-c", script});
    EXPECT_NE(run.exit_code, 0) << "two files cannot be done";  // parallel counts the failed jobs
    auto spread_report = report_by_file(read_text(dir.file("spread.jsonl")));
    EXPECT_EQ(spread_report, folder_report);
    for (const auto& f : expected_files()) {
        // A file that fails has no output to compare.
        if (f.hits.is_null())
            continue;
        SCOPED_TRACE(f.file);
        EXPECT_EQ(poppler_text(spread + "/" + f.file, f.password), poppler_text(out + "/" + f.file, f.password));
    }
}

TEST_F(Batch, ReportsWhatItMustNotOpenOrWrite)
{
    struct Case {
        const char* name;
        const char* file;
        // Sets up the output folder for the case, and runs after that folder has been cleared.
        std::function<void()> prepare;
        const char* says;
    };
    const std::string letter = in + "/letter.pdf";
    // Naming the FIFO directly goes past the search of the folder that leaves it out, so the file
    // itself must be checked. In the second case the output path is a link back to the letter, and
    // writing through it would replace the source.
    const std::vector<Case> cases = {
        {"a FIFO named alone", "cases/pipe.pdf", [] {}, "Not a regular file"},
        {"an output that links to its input", "letter.pdf",
         [&] {
             fs::create_directories(out);
             fs::create_symlink(letter, out + "/letter.pdf");
         },
         "is the input file itself"},
    };
    const std::string before = read_text(letter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the folder of the case before. A link inside is removed as a link, so the
        // letter it points to is not touched.
        fs::remove_all(out);
        c.prepare();
        // No report file is given, so the report line is read from standard output.
        auto run = testing_support::run_exe(
            {"batch", "--terms", terms(), "--one", in + "/" + c.file, in, out});
        EXPECT_EQ(run.exit_code, 1);
        Json line = Json::parse(run.out, nullptr, false);
        ASSERT_FALSE(line.is_discarded()) << run.out;
        EXPECT_EQ(line["file"], c.file);
        ASSERT_TRUE(line["error"].is_string()) << line;
        EXPECT_NE(line["error"].get<std::string>().find(c.says), std::string::npos) << line;
        // Whatever the error says, the source must have the same bytes as before.
        EXPECT_EQ(read_text(letter), before);
    }
}

TEST_F(Batch, StripsMetadataOfFilesWithoutHits)
{
    // Replaces the file made in SetUp with one that has an author in its information dictionary.
    testing_support::build_pdf(in + "/cases/plain.pdf", {TestPage{{lines_content({"Nothing here"})}}}, [](QPDF& qpdf) {
        qpdf.getTrailer().replaceKey("/Info", testing_support::indirect(qpdf, "<< /Author (Secret Author) >>"));
    });
    // The page holds no address, so there are no hits. Without the metadata option the file would
    // be copied with the author still in it.
    auto run = testing_support::run_exe(
        {"batch", "--patterns", "email", "--strip-metadata", "--one", in + "/cases/plain.pdf", in, out});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Json line = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << run.out;
    EXPECT_NE(line["removed"].get<std::string>().find("Metadata stripped"), std::string::npos) << line;
    EXPECT_EQ(read_text(out + "/cases/plain.pdf").find("Secret Author"), std::string::npos);
}

TEST_F(Batch, RefusesABadCommandLineAndWritesNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // This file is deliberately not created.
    const std::string missing = dir.file("missing.txt");
    const std::vector<Case> cases = {
        {"output is the input", {"batch", "--patterns", "email", in, in}, "is the input folder"},
        {"output inside the input", {"batch", "--patterns", "email", in, in + "/sub/out"}, "inside the input"},
        {"input missing", {"batch", "--patterns", "email", dir.file("nowhere"), out}, "not a folder"},
        {"one folder", {"batch", "--patterns", "email", in}, "IN_DIR and OUT_DIR"},
        {"nothing to do", {"batch", in, out}, "Nothing to do"},
        {"password on the command line", {"batch", "--password", "s3cret", in, out}, "not taken on the command line"},
        {"unknown option", {"batch", "--fast", in, out}, "Unknown option --fast"},
        {"unknown pattern", {"batch", "--patterns", "email,ssn", in, out}, "pattern:ssn"},
        {"bad expression", {"batch", "--regex", dir.file("bad_regex.txt"), in, out}, "regex:(unclosed"},
        {"missing terms file", {"batch", "--terms", missing, in, out}, "terms file"},
        {"one file outside the input", {"batch", "--patterns", "email", "--one", dir.file("plain_locked.pdf"), in, out},
         "not inside the input folder"},
    };
    // The table holds just the path, so it is enough to write the file before the first run.
    write_text(dir.file("bad_regex.txt"), "(unclosed\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = testing_support::run_exe(c.args);
        // 2 stands for a command line that was refused, as opposed to 1, where the batch ran and
        // some file failed.
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // The letter would be in the output after any run that got as far as the files. The next
        // check makes sure the refused output folder inside the input was not created before the
        // refusal.
        EXPECT_FALSE(fs::exists(out + "/letter.pdf"));
        EXPECT_FALSE(fs::exists(in + "/sub"));
    }
}

TEST(BatchArgs, ReadsListsLineByLine)
{
    struct Case {
        const char* text;
        // When true, the white space round a line stays part of it. Empty lines are dropped either
        // way.
        bool keep_blank;
        std::vector<std::string> lines;
    };
    // The first case drops an empty line, one of spaces alone and the CR of a CRLF ending, and
    // accepts a last line without a newline. The second drops the UTF-8 byte order mark, which
    // would otherwise become part of the first term.
    const Case cases[] = {
        {"a\n\nb c\r\n  \nd", false, {"a", "b c", "d"}},
        {"\xEF\xBB\xBFterm\n", false, {"term"}},
        {"  spaced  \n\nx\n", true, {"  spaced  ", "x"}},
        {"", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::text_lines(c.text, c.keep_blank), c.lines) << c.text;
}

TEST(BatchArgs, ParsesOptionsAndFolders)
{
    // The word "batch" is not part of the list. The patterns option may be repeated and adds to
    // what was given before, whereas a second report option is refused, as is an option whose
    // value is missing.
    auto request = app::parse_batch_args({"--patterns", "email,iban", "--match-case", "--whole-word", "--patterns",
                                          "card", "--remove-hidden", "--one", "in/a.pdf", "in", "out"});
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->patterns, (std::vector<std::string>{"email", "iban", "card"}));
    EXPECT_TRUE(request->match_case && request->whole_word && request->remove_hidden);
    EXPECT_FALSE(request->strip_metadata);
    EXPECT_EQ(request->one, "in/a.pdf");
    EXPECT_EQ(request->in_dir, "in");
    EXPECT_EQ(request->out_dir, "out");
    EXPECT_FALSE(app::parse_batch_args({"--report", "a", "--report", "b", "in", "out"}));
    EXPECT_FALSE(app::parse_batch_args({"--terms"}));
}

TEST(BatchArgs, OneFileIsNamedRelativeToTheInputFolder)
{
    TempDir dir;
    fs::create_directories(dir.path() / "in" / "sub");
    const std::string in = dir.file("in");
    // The ".." is resolved before the name is made, giving "sub/x.pdf". The file is not created,
    // so the name has to come from the path alone.
    auto relative = app::relative_to(in, in + "/sub/../sub/x.pdf");
    ASSERT_TRUE(relative) << relative.error();
    EXPECT_EQ(*relative, "sub/x.pdf");
    // The folder itself, a file beside it and a path that climbs out with ".." are all refused.
    // The last one begins with the folder's own path, so comparing the beginning of the text would
    // let it through.
    EXPECT_FALSE(app::relative_to(in, in));
    EXPECT_FALSE(app::relative_to(in, dir.file("x.pdf")));
    EXPECT_FALSE(app::relative_to(in, in + "/../x.pdf"));
}

}  // namespace

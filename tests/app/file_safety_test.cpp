// What commands do with the files around the ones they are given: special files are never
// opened, outputs are no more open than their input, paths cannot be cut short, and a save
// leaves nothing of itself behind.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faults.h"
#include "fixtures.h"
#include "io/atomic_file.h"

namespace {

using testing_support::error_of;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::invoke;
using testing_support::TempDir;

// A drawn area over the first line of text.
Json redact_args(const std::string& input, const std::string& output)
{
    using testing_support::area_json;
    // Text that the tests draw at 72 700 starts inside this area, which runs from 70 to 170 across
    // and from 690 to 720 up, so a redaction has something to remove.
    return testing_support::redact_areas_args(input, output, Json::array({area_json(70, 690, 100, 30)}));
}

mode_t mode_of(const std::string& path)
{
    // The result of stat is not looked at: with the struct zeroed, a missing file reads as mode 0,
    // which equals none of the expected modes and so fails the comparison.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: a regular
    // file's 0100644 becomes 0644.
    return info.st_mode & 07777;
}

// Special files made in the test's own folder: a FIFO, a folder and, where the tests may make
// one, a character device (the same numbers as the system's null device).
struct SpecialFiles {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are made from it.
    TempDir dir;
    std::string fifo = dir.file("pipe.pdf");
    std::string folder = dir.file("folder.pdf");
    std::string device = dir.file("device.pdf");
    // Stays false where mknod is refused, and the test then leaves out its device checks.
    bool has_device = false;
    SpecialFiles()
    {
        // EXPECT and not ASSERT, since a fatal assertion returns from the function it is in, which
        // does not compile in a constructor.
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_directory(folder);
        // Making a device node takes a privilege that ordinary users lack, so a refusal is
        // recorded and not counted as a failure.
        has_device = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
};

// Opening a FIFO for reading normally blocks until a writer comes, so a command that opened one
// would hang here instead of giving its error. Each case compares the whole error text, then
// checks that the special file is still in its place.
TEST(FileSafety, SpecialFilesAreRefusedUnopened)
{
    SpecialFiles special;
    // A readable input for the cases where the output is the special file, so that the error they
    // get comes from the save and not from the opening.
    const std::string good = special.dir.file("in.pdf");
    testing_support::build_simple_pdf(good, "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
    struct Case {
        const char* name;
        std::string command;
        Json args;
        std::string expected;
        std::string untouched;  // a special file that must still be what it was
    } cases[] = {
        {"a FIFO to read a page of", "get_page_info", Json{{"filePath", special.fifo}, {"pageIndex", 0}},
         "Cannot open PDF: open " + special.fifo + ": Not a regular file", special.fifo},
        {"a FIFO to redact", "redact_areas", redact_args(special.fifo, special.dir.file("out.pdf")),
         "Cannot open PDF: open " + special.fifo + ": Not a regular file", special.fifo},
        {"a folder to read", "get_page_info", Json{{"filePath", special.folder}, {"pageIndex", 0}},
         "Cannot open PDF: open " + special.folder + ": Is a directory", special.folder},
        {"a FIFO's bytes", "read_file_bytes", Json{{"filePath", special.fifo}}, "Cannot read file: Not a regular file",
         special.fifo},
        {"a FIFO as the output", "redact_areas", redact_args(good, special.fifo), "Cannot save PDF: Not a regular file",
         special.fifo},
        {"a folder as the output", "redact_areas", redact_args(good, special.folder),
         "Cannot save PDF: Is a directory (os error 21)", special.folder},
        {"a FIFO as a fixture", "save_test_fixture", Json{{"json", "{}"}, {"path", special.fifo}},
         "Cannot write fixture: Not a regular file", special.fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(invoke(c.command, c.args.dump())), c.expected);
        struct stat info {};
        // lstat looks at the entry itself and does not follow a link. The assertion also catches a
        // command that removed the file.
        ASSERT_EQ(::lstat(c.untouched.c_str(), &info), 0);
        // A save that renamed its finished file over the path would leave a regular file here,
        // even if the command then reported an error.
        EXPECT_FALSE(S_ISREG(info.st_mode));
    }
    // Kept out of the table because the device may not exist. It is tried as an output first and
    // then as an input.
    if (special.has_device) {
        EXPECT_EQ(error_of(invoke("redact_areas", redact_args(good, special.device).dump())),
                  "Cannot save PDF: Not a regular file");
        EXPECT_EQ(error_of(invoke("get_page_info", Json{{"filePath", special.device}, {"pageIndex", 0}}.dump())),
                  "Cannot open PDF: open " + special.device + ": Not a regular file");
        struct stat info {};
        ASSERT_EQ(::lstat(special.device.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

// Each expected mode is the input's mode masked with 0644: 0640 stays 0640, while 0666 and 0755
// both come down to 0644. Nobody gains a right the input did not give, and write for others and
// execute are dropped.
TEST(FileSafety, OutputsAreNoMoreOpenThanTheirInput)
{
    struct Case {
        const char* name;
        mode_t input;
        mode_t expected;
    } cases[] = {
        {"private input", 0600, 0600},
        {"group-readable input", 0640, 0640},
        {"world-writable input", 0666, 0644},
        {"executable input", 0755, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that out.pdf does not exist yet and no mode carries over
        // from the case before.
        TempDir dir;
        testing_support::build_simple_pdf(dir.file("in.pdf"), "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
        ::chmod(dir.file("in.pdf").c_str(), c.input);
        // This save has to come before the one in place, which may narrow in.pdf itself: after
        // that, a 0755 input is 0644 and would no longer test the wider mode.
        ASSERT_EQ(invoke("redact_areas", redact_args(dir.file("in.pdf"), dir.file("out.pdf")).dump()).exit_code, 0);
        EXPECT_EQ(mode_of(dir.file("out.pdf")), c.expected);
        // Saved in place, the file keeps no more than it had.
        ASSERT_EQ(invoke("redact_areas", redact_args(dir.file("in.pdf"), dir.file("in.pdf")).dump()).exit_code, 0);
        EXPECT_EQ(mode_of(dir.file("in.pdf")), c.expected);
        // An existing output that was more private stays so.
        std::ofstream(dir.file("private.pdf")) << "old";
        ::chmod(dir.file("private.pdf").c_str(), 0600);
        ASSERT_EQ(invoke("redact_areas", redact_args(dir.file("in.pdf"), dir.file("private.pdf")).dump()).exit_code, 0);
        // Even where the input would allow 0644, the 0600 of the file being replaced wins.
        EXPECT_EQ(mode_of(dir.file("private.pdf")), 0600u);
    }
}

// System calls take a path as a C string and stop at the first NUL, so a path that goes on after
// keep.pdf would act on keep.pdf itself. The commands have to refuse it before they touch a file.
TEST(FileSafety, APathWithANulCharacterIsRefused)
{
    TempDir dir;
    testing_support::build_simple_pdf(dir.file("keep.pdf"), "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
    // The NUL is added as a string of length one, because a literal holding it would end there
    // when converted. In the JSON it is written as an escape, so it reaches the command whole.
    const std::string cut = dir.file("keep.pdf") + std::string(1, '\0') + ".tmp0";
    struct Case {
        const char* command;
        Json args;
        // The argument that the error has to name; it differs from command to command.
        const char* key;
    } cases[] = {
        {"delete_file", Json{{"path", cut}}, "path"},
        {"redact_areas", redact_args(dir.file("keep.pdf"), cut), "outputPath"},
        {"save_test_fixture", Json{{"json", "{}"}, {"path", cut}}, "path"},
        {"get_page_info", Json{{"filePath", cut}, {"pageIndex", 0}}, "filePath"},
    };
    // Taken before any command runs and compared after the last one, so a deletion or an overwrite
    // by any of them shows. sha256sum prints the path too, so both calls must name the file in the
    // same way.
    const auto before = testing_support::run_tool({"sha256sum", dir.file("keep.pdf")}).out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(error_of(invoke(c.command, c.args.dump())),
                  std::string("invalid args `") + c.key + "` for command `" + c.command +
                      "`: a path cannot hold a NUL character");
    }
    EXPECT_EQ(testing_support::run_tool({"sha256sum", dir.file("keep.pdf")}).out, before);
}

// Counts hidden files too, which is how a leftover temporary file shows; the iterator itself skips
// the dot and dot-dot entries. Subfolders count as one entry and are not entered.
std::size_t entries_in(const std::string& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

// A process id that is certainly not running: a child that has already been reaped.
pid_t finished_process()
{
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers copied from the test. Without the wait it would remain as a zombie, whose id still
    // counts as existing.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(AtomicFile, NothingIsLeftOfASaveThatNeverFinished)
{
    TempDir dir;
    std::ofstream(dir.file("doc.pdf")) << "old";
    {
        // The inner block ends the life of this object before the checks below, so its destructor
        // has done its work by then.
        auto file = io::AtomicFile::begin(dir.file("doc.pdf"), 0644);
        ASSERT_TRUE(file) << file.error();
        ASSERT_EQ(::write(file->fd(), "new", 3), 3);
        // The one entry is doc.pdf with its old content, though three bytes have already been
        // written for the new one.
        EXPECT_EQ(entries_in(dir.path()), 1u) << "the file being written has no name yet";
    }  // dropped without a commit, as a failed save is
    EXPECT_EQ(entries_in(dir.path()), 1u);
    std::ifstream in(dir.file("doc.pdf"));
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
}

TEST(AtomicFile, TemporaryFilesOfKilledSavesAreCleanedAtTheNextSave)
{
    TempDir dir;
    const std::string dead = std::to_string(finished_process());
    // The parent of the test is a process other than this one that is still running, which is what
    // a save in another process looks like.
    const std::string alive = std::to_string(::getppid());
    // A name is cleaned only if it starts with a dot, has the marker, the id of a process that is
    // gone and a tail of six characters. Each entry that stays breaks one of these rules or more:
    // the tail of eight in toolong1, for example.
    struct Entry {
        std::string name;
        bool stays;
    } entries[] = {
        {".doc.pdf.orvane-" + dead + "-a1B2c3", false},   // a killed save of this document
        {".other.pdf.orvane-" + dead + "-zzzzzz", false}, // a killed save of another one
        {".doc.pdf.orvane-" + alive + "-a1B2c3", true},   // a save still running elsewhere
        {".doc.pdf.orvane-" + dead + "-toolong1", true},  // not a name this program makes
        {"doc.pdf.orvane-" + dead + "-a1B2c3", true},     // not hidden
        {".doc.pdf.XyZ123", true},
    };
    for (const auto& e : entries)
        std::ofstream(dir.file(e.name)) << "partial";
    // One save of doc.pdf has to clear the leftovers of other.pdf as well, since that document may
    // never be saved again.
    ASSERT_TRUE(io::write_file_atomically(dir.file("doc.pdf"), "done", 0644));
    for (const auto& e : entries)
        EXPECT_EQ(fs::exists(dir.file(e.name)), e.stays) << e.name;
}

TEST(SaveTestFixture, AFailedWriteKeepsTheOldFile)
{
    TempDir dir;
    std::ofstream(dir.file("fixture.json")) << "old";
    testing_support::ChildLimits limits;
    // The 4096 letters written below go past this limit of 1024 bytes, so the write fails after
    // the save has begun.
    limits.file_size = 1024;
    auto run = testing_support::invoke_limited(
        "save_test_fixture", Json{{"json", std::string(4096, 'x')}, {"path", dir.file("fixture.json")}}.dump(), limits);
    // Going over a file size limit also raises a signal that ends a process by default, so this
    // text shows that the command lived on to report the failure.
    EXPECT_EQ(error_of(run.result), "Cannot write fixture: File too large (os error 27)");
    std::ifstream in(dir.file("fixture.json"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
    // Only fixture.json is left: the failed save has removed its partial file.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(FileSafety, AFileWithAUserPasswordGetsTheDocumentedAnswers)
{
    TempDir dir;
    testing_support::build_simple_pdf(dir.file("plain.pdf"), "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
    // The first password is the user's and the second the owner's. The user password matters here:
    // with an owner password alone, a reader could open the file without being asked.
    auto made = testing_support::run_tool({"qpdf", "--encrypt", "user-secret", "owner-secret", "256", "--",
                                           dir.file("plain.pdf"), dir.file("locked.pdf")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(error_of(invoke("redact_areas", redact_args(dir.file("locked.pdf"), dir.file("out.pdf")).dump())),
              "This PDF needs a password to open. Give its password to redact it.");
    // The refusal comes before any output is made, so there is not even an empty file.
    EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
    auto info = invoke("get_page_info", Json{{"filePath", dir.file("locked.pdf")}, {"pageIndex", 0}}.dump());
    // Unlike the redaction, asking for the page size succeeds without a password.
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(Json::parse(info.out), (Json{{"width", 612.0}, {"height", 792.0}}));
}

}  // namespace

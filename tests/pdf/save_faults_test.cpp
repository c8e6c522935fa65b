// Saves that cannot complete, through the commands that write: redact_areas (to a chosen output
// path) and strip_pdf_metadata (back onto its input). In every case the file that stood at the
// path before is intact, no temporary file is left behind, and the error text is the command's
// own template around the system's description.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "faults.h"
#include "fixtures.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A page whose saved form takes a few hundred kilobytes, so a save fails part-way through
// rather than at the first write.
std::string large_page_content()
{
    std::string content = "BT /F1 10 Tf 72 700 Td (Hello secret) Tj ET\n";
    for (int i = 0; i < 12000; ++i)
        content += "BT /F1 8 Tf " + std::to_string(20 + (i % 50) * 11) + " " + std::to_string(40 + (i / 50) % 700) +
                   " Td (line " + std::to_string(i) + ") Tj ET\n";
    return content;
}

const char* const k_previous = "%PDF-1.4\nthe file that stood here before\n";

void write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string redact_json(const std::string& in, const std::string& out)
{
    return R"({"filePath":")" + in + R"(","outputPath":")" + out +
           R"(","pageIndex":0,"rects":[{"x":70,"y":695,"width":80,"height":14}],"rectOpacity":1})";
}

std::string strip_json(const std::string& path) { return R"({"filePath":")" + path + R"("})"; }

// Lets user 65534 reach and write the folder (tests run as root create 0700 folders).
void open_to_everyone(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
}

}  // namespace

// The disk fills up part-way through the save: a 128 KiB tmpfs holds the output folder.
TEST(SaveFaults, DiskFullPartWayKeepsThePreviousFile)
{
    TempDir dir;
    ScratchMount disk(dir.path() / "small", 128 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN); the file-size limit test covers this";
    std::string in = dir.file("in.pdf");
    build_simple_pdf(in, large_page_content());
    std::string out = (dir.path() / "small" / "out.pdf").string();
    write_file(out, k_previous);

    RunResult r = invoke("redact_areas", redact_json(in, out));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Cannot save PDF: No space left on device (os error 28)\n");
    EXPECT_EQ(file_bytes(out), k_previous);
    EXPECT_EQ(folder_listing(dir.path() / "small"), std::vector<std::string>{"out.pdf"});

    // strip_pdf_metadata writes back onto its input: a full disk leaves the input as it was.
    std::string own = (dir.path() / "small" / "own.pdf").string();
    fs::remove(out);
    build_simple_pdf(own, large_page_content().substr(0, 40 * 1024));
    std::string before = file_bytes(own);
    // Leave less room than a second copy of the file needs.
    auto room = fs::space(dir.path() / "small").available;
    ASSERT_GT(room, 16u * 1024);
    write_file((dir.path() / "small" / "filler").string(), std::string(room - 16 * 1024, 'x'));
    RunResult s = invoke("strip_pdf_metadata", strip_json(own));
    EXPECT_EQ(s.exit_code, 1);
    EXPECT_EQ(s.err, "Cannot save PDF after metadata strip: No space left on device (os error 28)\n");
    EXPECT_EQ(file_bytes(own), before);
}

// A writer that fails part-way, injected with a file-size limit on the process (works without
// privileges): the same outcome as a full disk.
TEST(SaveFaults, WriteFailingPartWayKeepsThePreviousFile)
{
    TempDir dir;
    std::string in = dir.file("in.pdf");
    build_simple_pdf(in, large_page_content());
    std::string out = dir.file("out.pdf");
    write_file(out, k_previous);
    ChildLimits limits;
    limits.file_size = 64 * 1024;

    LimitedRun r = invoke_limited("redact_areas", redact_json(in, out), limits);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, "Cannot save PDF: File too large (os error 27)\n");
    EXPECT_EQ(file_bytes(out), k_previous);

    // Output path equal to the input path: the input survives the failed save.
    std::string input_before = file_bytes(in);
    LimitedRun same = invoke_limited("redact_areas", redact_json(in, in), limits);
    EXPECT_EQ(same.result.exit_code, 1);
    EXPECT_EQ(same.result.err, "Cannot save PDF: File too large (os error 27)\n");
    EXPECT_EQ(file_bytes(in), input_before);

    LimitedRun s = invoke_limited("strip_pdf_metadata", strip_json(in), limits);
    EXPECT_EQ(s.result.exit_code, 1);
    EXPECT_EQ(s.result.err, "Cannot save PDF after metadata strip: File too large (os error 27)\n");
    EXPECT_EQ(file_bytes(in), input_before);
    EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
}

// Output path equal to the input path: the input is read completely before it is replaced.
TEST(SaveFaults, OutputPathEqualToInputPathIsRedactedInPlace)
{
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello secret) Tj ET BT /F1 10 Tf 72 600 Td (kept) Tj ET");
    RunResult r = invoke("redact_areas", redact_json(path, path));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto qpdf = load(path);
    std::string content = page_content_text(*qpdf, 0);
    EXPECT_EQ(content.find("Hello secret"), std::string::npos) << content;
    EXPECT_NE(content.find("(kept) Tj"), std::string::npos) << content;
    EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"doc.pdf"});
}

// A folder the user may not write to: a read-only file system when this machine can mount one,
// and permission bits for an ordinary user (root ignores them, so root runs the command as
// user 65534).
TEST(SaveFaults, UnwritableFolderFailsAndKeepsTheFileThere)
{
    TempDir dir;
    open_to_everyone(dir.path());
    std::string in = dir.file("in.pdf");
    build_simple_pdf(in, "BT /F1 10 Tf 72 700 Td (Hello secret) Tj ET");
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);

    {
        ScratchMount mount(dir.path() / "readonly", 1024 * 1024);
        if (mount.mounted()) {
            std::string out = (dir.path() / "readonly" / "out.pdf").string();
            std::string kept = (dir.path() / "readonly" / "kept.pdf").string();
            write_file(out, k_previous);
            fs::copy_file(in, kept);
            ASSERT_TRUE(mount.remount(true));
            RunResult r = invoke("redact_areas", redact_json(in, out));
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "Cannot save PDF: Read-only file system (os error 30)\n");
            EXPECT_EQ(file_bytes(out), k_previous);
            std::string kept_before = file_bytes(kept);
            RunResult s = invoke("strip_pdf_metadata", strip_json(kept));
            EXPECT_EQ(s.exit_code, 1);
            EXPECT_EQ(s.err, "Cannot save PDF after metadata strip: Read-only file system (os error 30)\n");
            EXPECT_EQ(file_bytes(kept), kept_before);
        }
    }

    fs::create_directory(dir.path() / "locked");
    std::string out = (dir.path() / "locked" / "out.pdf").string();
    write_file(out, k_previous);
    fs::permissions(dir.path() / "locked",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    ChildLimits as_user;
    as_user.unprivileged = true;
    LimitedRun r = invoke_limited("redact_areas", redact_json(in, out), as_user);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, "Cannot save PDF: Permission denied (os error 13)\n");
    EXPECT_EQ(file_bytes(out), k_previous);
    EXPECT_EQ(folder_listing(dir.path() / "locked"), std::vector<std::string>{"out.pdf"});
}

// A read-only file in a folder the user may write to: the folder would allow a new file to be
// renamed over it, but a file its owner marked read-only is not replaced.
TEST(SaveFaults, ReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    open_to_everyone(dir.path());
    std::string in = dir.file("in.pdf");
    build_simple_pdf(in, "BT /F1 10 Tf 72 700 Td (Hello secret) Tj ET");
    std::string target = dir.file("readonly.pdf");
    build_pdf(target, {TestPage{{"BT /F1 10 Tf 72 700 Td (Hello) Tj ET"}}},
              [](QPDF& qpdf) {
                  qpdf.getTrailer().replaceKey("/Info", qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (t) >>")));
              });
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(in, read_only, fs::perm_options::replace);
    fs::permissions(target, read_only, fs::perm_options::replace);
    std::string before = file_bytes(target);
    ChildLimits as_user;
    as_user.unprivileged = true;

    LimitedRun s = invoke_limited("strip_pdf_metadata", strip_json(target), as_user);
    EXPECT_EQ(s.result.exit_code, 1);
    EXPECT_EQ(s.result.err, "Cannot save PDF after metadata strip: Permission denied (os error 13)\n");
    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(fs::status(target).permissions(), read_only);

    LimitedRun r = invoke_limited("redact_areas", redact_json(in, target), as_user);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, "Cannot save PDF: Permission denied (os error 13)\n");
    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"in.pdf", "readonly.pdf"}));
}

// An output path that is a symbolic link: the file it leads to receives the document and the
// link stays a link.
TEST(SaveFaults, SymbolicLinkOutputReplacesTheLinkedFile)
{
    TempDir dir;
    std::string in = dir.file("in.pdf");
    build_simple_pdf(in, "BT /F1 10 Tf 72 700 Td (Hello secret) Tj ET");
    fs::create_directory(dir.path() / "real");
    std::string real = (dir.path() / "real" / "target.pdf").string();
    write_file(real, k_previous);
    std::string link = dir.file("link.pdf");
    fs::create_symlink(real, link);

    RunResult r = invoke("redact_areas", redact_json(in, link));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(file_bytes(real).substr(0, 5), "%PDF-");
    EXPECT_NE(file_bytes(real), k_previous);
    EXPECT_EQ(folder_listing(dir.path() / "real"), std::vector<std::string>{"target.pdf"});
}

// Root saving over another user's file (strip_pdf_metadata writes back in place) leaves it that
// user's file.
TEST(SaveFaults, ReplacedFileKeepsItsOwner)
{
    if (!running_as_root())
        GTEST_SKIP() << "only root can save over another user's file";
    TempDir dir;
    std::string path = dir.file("theirs.pdf");
    build_simple_pdf(path, "BT /F1 10 Tf 72 700 Td (Hello) Tj ET");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    RunResult r = invoke("strip_pdf_metadata", strip_json(path));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

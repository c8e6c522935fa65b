/*
 * Builds small PDFs, runs programs against them and turns what comes back into values a test can
 * compare. Documents take two routes: through QPDF, which keeps the structure well formed, or as
 * hand-assembled text whose offsets are computed here but whose object bodies are taken as given.
 * Program runs go through one spawn routine that feeds stdin and drains stdout and stderr
 * together, and the resulting RunResult is what the error and summary helpers check. Those checks
 * are non-fatal gtest expectations, so a helper still returns a value after a mismatch.
 */
#include "fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
    // folder's real name exists only after the call.
    std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Deleting entries needs write and search permission on the folder, so a test that made it
    // read-only would otherwise leave it behind. Failures go to ec, because throwing from a
    // destructor would end the test program.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void build_pdf(const std::string& path, const std::vector<TestPage>& pages, const std::function<void(QPDF&)>& customize)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle pages_node = qpdf.getRoot().getKey("/Pages");
    // The kids are gathered in a new array that replaces the one from emptyPDF once every page is
    // in it, and /Count is then set to match.
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const auto& test_page : pages) {
        std::string dict = "<< /Type /Page /MediaBox " + test_page.media_box + " " + test_page.extra_entries + " >>";
        QPDFObjectHandle page = qpdf.makeIndirectObject(QPDFObjectHandle::parse(&qpdf, dict));
        page.replaceKey("/Parent", pages_node);
        if (!test_page.resources.empty())
            page.replaceKey("/Resources", QPDFObjectHandle::parse(&qpdf, test_page.resources));
        // One stream is referenced directly and several go into an array, so tests can reach both
        // forms of /Contents that page_content_text reads.
        if (test_page.contents.size() == 1) {
            page.replaceKey("/Contents", qpdf.newStream(test_page.contents[0]));
        } else if (!test_page.contents.empty()) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            for (const auto& c : test_page.contents)
                array.appendItem(qpdf.newStream(c));
            page.replaceKey("/Contents", array);
        }
        kids.appendItem(page);
    }
    pages_node.replaceKey("/Kids", kids);
    pages_node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    // Runs once the page tree is complete and before the writer exists, so the callback can look
    // up pages and its changes reach the file.
    if (customize)
        customize(qpdf);
    QPDFWriter writer(qpdf, path.c_str());
    // A fixed /ID instead of a generated one keeps the output from differing between runs on that
    // account.
    writer.setStaticID(true);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);  // streams are stored exactly as the test made them
    writer.write();
}

void build_simple_pdf(const std::string& path, const std::string& content)
{
    build_pdf(path, {TestPage{{content}}});
}

std::unique_ptr<QPDF> load(const std::string& path)
{
    auto qpdf = std::make_unique<QPDF>();
    // A logger of its own, so that discarding warnings does not silence other QPDF objects that
    // share the default logger.
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    qpdf->setLogger(logger);
    qpdf->setSuppressWarnings(true);
    qpdf->processFile(path.c_str());
    return qpdf;
}

std::string stream_text(QPDFObjectHandle stream)
{
    // This level undoes general-purpose filters such as Flate and LZW. QPDF throws for a stream it
    // cannot decode this way, such as a JPEG image.
    auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string page_content_text(QPDF& qpdf, int page_index)
{
    auto pages = qpdf.getAllPages();
    // at() throws for an index outside the document; a negative one becomes a huge unsigned value
    // and is rejected as well.
    QPDFObjectHandle contents = pages.at(static_cast<std::size_t>(page_index)).getKey("/Contents");
    if (contents.isStream())
        return stream_text(contents);
    std::string joined;
    if (contents.isArray())
        for (int i = 0; i < contents.getArrayNItems(); ++i) {
            // The separator keeps tokens apart at a stream boundary: "q" followed by "Q" must not
            // read as "qQ".
            if (i)
                joined += '\n';
            joined += stream_text(contents.getArrayItem(i));
        }
    return joined;
}

std::string raw_deflate(const std::string& data)
{
    z_stream s{};
    // Negative window bits select raw deflate with a 32 KiB window: neither the zlib header nor
    // the trailing checksum is written.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can finish without
    // a loop to grow the output. The string is cut to the bytes really produced afterwards.
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

pdf::Document empty_document()
{
    auto qpdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    qpdf->setLogger(logger);
    qpdf->setSuppressWarnings(true);
    qpdf->emptyPDF();
    return pdf::Document{std::move(qpdf), nullptr};
}

QPDFObjectHandle add_page(QPDF& qpdf, const std::string& dict)
{
    QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle page = indirect(qpdf, dict);
    page.replaceKey("/Parent", pages);
    // The handle refers to the array inside the page tree, so appending changes the tree itself
    // and only /Count has to be written back.
    QPDFObjectHandle kids = pages.getKey("/Kids");
    kids.appendItem(page);
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    return page;
}

std::string error_of(const RunResult& run)
{
    EXPECT_EQ(run.exit_code, 1) << run.out;
    std::string err = run.err;
    if (!err.empty() && err.back() == '\n')
        err.pop_back();
    return err;
}

std::string summary_of(const RunResult& run)
{
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // With exceptions off, malformed output yields a discarded value, which is not a string and so
    // comes back as the marker text below, showing what was printed.
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    return out.is_string() ? out.get<std::string>() : "<not a string: " + run.out + ">";
}

nlohmann::json area_json(double x, double y, double width, double height)
{
    return nlohmann::json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

nlohmann::json redact_areas_args(const std::string& input, const std::string& output, nlohmann::json rects)
{
    return nlohmann::json{{"filePath", input},
                          {"outputPath", output},
                          {"pageIndex", 0},
                          {"rects", std::move(rects)},
                          {"rectOpacity", 1}};
}

void expect_clean_read(const std::string& path)
{
    auto check = run_tool({"qpdf", "--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    TempDir render;
    // A low resolution keeps rendering quick: a 612 by 792 point page becomes 153 by 198 pixels.
    // The images go to a folder that is removed on return.
    auto ppm = run_tool({"pdftoppm", "-r", "18", "-png", path, render.file("page")});
    EXPECT_EQ(ppm.exit_code, 0) << ppm.err;
    EXPECT_EQ(ppm.err, "");
}

namespace {

// Starts args[0] with its three standard streams on pipes and returns once it has ended. Throws if
// the pipes or the process cannot be created; a program that starts and then fails is reported
// through exit_code instead.
RunResult spawn_and_capture(const std::vector<std::string>& args, const std::string& input, bool search_path)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // The child drops the original descriptors after the dup2 steps. If it kept the write end of
    // its own stdin, it would never see end of file there.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = search_path ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent gives up the child's ends too; while it held a write end of stdout or stderr,
    // reading that pipe would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    RunResult result;
    std::size_t written = 0;
    bool in_open = true;
    // With no input the child sees end of file at once. Otherwise the write end is non-blocking,
    // since a blocking write of a large input could wait on a child that is itself waiting for its
    // output to be read.
    if (input.empty()) {
        ::close(in_pipe[1]);
        in_open = false;
    } else {
        ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open || in_open) {
        std::array<pollfd, 3> fds{};
        std::size_t n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_open) fds[n++] = {in_pipe[1], POLLOUT, 0};
        if (::poll(fds.data(), static_cast<nfds_t>(n), -1) < 0)
            break;
        for (std::size_t i = 0; i < n; ++i) {
            // Any event counts, not just the requested one: a hang-up without data must still lead
            // to the read that returns 0 and closes the pipe.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_pipe[1]) {
                ssize_t w = ::write(in_pipe[1], input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // A partial write leaves the rest for a later round: after 65536 of 100000 bytes,
                // 34464 remain. Closing when done, or on a write error, is what ends the child's
                // stdin.
                if (w < 0 || written == input.size()) {
                    ::close(in_pipe[1]);
                    in_open = false;
                }
                continue;
            }
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                ::close(fds[i].fd);
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            } else {
                (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by signal is mapped as shells do it, so signal 11 gives 139 and cannot be mistaken for
    // the ordinary exit codes 0 and 1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

RunResult run_exe(const std::vector<std::string>& args, const std::string& input)
{
    std::vector<std::string> full{ORVANE_EXE};
    full.insert(full.end(), args.begin(), args.end());
    return spawn_and_capture(full, input, false);
}

RunResult invoke(const std::string& name, const std::string& json)
{
    return run_exe({"invoke", name, json});
}

RunResult run_tool(const std::vector<std::string>& argv)
{
    return spawn_and_capture(argv, "", true);
}

std::string raw_pdf(const std::vector<std::string>& bodies)
{
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Offsets are taken just before each object is appended, as the table needs the position
        // of its first byte. The header is 15 bytes long, so object 1 starts at 15.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // The table has one entry more than there are bodies, because entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (auto offset : offsets) {
        // Each entry must be exactly 20 bytes, including the space before the line feed, because
        // readers find entries by multiplication. Offset 15 gives "0000000015 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R /Info 2 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream_object(const std::string& entries, const std::string& data)
{
    // /Length counts the data alone, not the line feed before endstream: "q Q" gives 3.
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace testing_support

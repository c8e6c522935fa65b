/*
 * Runs the program without its window: run_cli picks the mode from the first word and returns the
 * process exit code. `invoke` parses its JSON, builds the command table and prints what
 * dispatch_text answers. `batch` goes through run_batch_cli, which settles arguments, options,
 * plan, folders, file list and report in that order, so that a usage error ends the run before the
 * first file is redacted. Streams come in as parameters, and the raw descriptors are used only
 * when those streams are the real standard ones.
 */
#include "app/cli.h"

#include <cerrno>
#include <iostream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "app/batch.h"
#include "app/batch_args.h"
#include "app/command_table.h"
#include "app/json.h"
#include "io/file_descriptor.h"
#include "io/os_error.h"

namespace app {

// ORVANE_VERSION must expand to a string literal, since it is joined to its neighbours by literal
// concatenation.
const char* const k_usage =
    "Orvane PDF Redactor " ORVANE_VERSION "\n"
    "\n"
    "Usage:\n"
    "  orvane-pdf-redactor [FILE.pdf]          open the window (optionally with a document)\n"
    "  orvane-pdf-redactor invoke NAME [JSON|-]\n"
    "                                          run one command with JSON arguments given\n"
    "                                          inline or on standard input (-)\n"
    "  orvane-pdf-redactor --version | --help\n"
    "\n"
    "invoke prints the result as JSON and exits 0; a command's error text goes to standard\n"
    "error with exit code 1; a usage error exits 2.\n";

namespace {

// Writes the whole line with as few write calls as the system allows, one for any line a pipe
// or a file takes at once, so that runs appending to the same report never interleave a line.
bool write_line(int fd, const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // An interrupted call wrote nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too; going on would repeat the same call without progress.
        if (n <= 0)
            return false;
        // After a short write the loop goes on from the first byte not yet taken.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the exit code so that a caller can report and leave in one statement.
int usage_failure(std::ostream& err, const std::string& text)
{
    err << "orvane-pdf-redactor batch: " << text << "\n";
    return static_cast<int>(ExitCode::Usage);
}

// The files a batch redacts, relative to its input folder: the one file named, or every PDF.
io::Result<std::vector<std::string>> batch_files(const BatchRequest& req, const BatchFolders& folders)
{
    if (!req.one)
        return list_pdfs(folders.in_dir);
    auto relative = relative_to(folders.in_dir, *req.one);
    if (!relative)
        return io::fail(std::move(relative.error()));
    return std::vector<std::string>{std::move(*relative)};
}

// `batch`: the words after it, the password source on `in`, the report on `out` unless a file is
// named, and a progress line on `err` when it is the terminal.
int run_batch_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    auto request = parse_batch_args(args);
    if (!request) {
        usage_failure(err, request.error().text);
        err << "Usage:\n" << k_batch_usage;
        return static_cast<int>(ExitCode::Usage);
    }
    const BatchRequest& req = *request;
    // With "--passwords -" this reads standard input to its end, before any folder is checked.
    auto options = load_batch_options(req, in);
    if (!options)
        return usage_failure(err, options.error().text);
    auto plan = plan_batch(*options);
    if (!plan)
        return usage_failure(err, plan.error().text);
    auto folders = check_folders(req.in_dir, req.out_dir);
    if (!folders)
        return usage_failure(err, folders.error().text);
    auto listed = batch_files(req, *folders);
    if (!listed)
        return usage_failure(err, listed.error().text);
    const std::vector<std::string>& files = *listed;

    // The report: appended to its file, or written to standard output, a line per write.
    io::FileDescriptor report_file;
    if (req.report) {
        // O_APPEND puts each write at the current end of the file, even when another run has
        // written to it meanwhile.
        report_file = io::FileDescriptor(::open(req.report->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!static_cast<bool>(report_file))
            return usage_failure(err, "Cannot open the report " + *req.report + ": " + io::os_error_text(errno));
    }
    // Compares addresses: a caller that passes another stream, such as a string stream, gets the
    // lines in that stream and not on the process's standard output.
    bool to_stdout_fd = !req.report && &out == &std::cout;
    bool report_failed = false;
    // In both descriptor branches write_line stands before the ||, so a line is still attempted
    // after an earlier one failed. With the operands swapped, the first failure would stop all
    // later lines.
    auto report = [&](const FileOutcome& outcome) {
        std::string line = report_line(outcome);
        if (static_cast<bool>(report_file))
            report_failed = !write_line(report_file.get(), line) || report_failed;
        else if (to_stdout_fd) {
            // Text still buffered in std::cout must go out first, or the direct write would
            // overtake it.
            std::cout.flush();
            report_failed = !write_line(STDOUT_FILENO, line) || report_failed;
        } else
            out << line << std::flush;
    };
    bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    // Called before a file is worked on, so done counts the finished ones: 0 of 3 shows as [1/3].
    // The escape sequence clears the previous line, whose file name may be longer.
    auto progress = [&](std::size_t done, std::size_t total, const std::string& file) {
        if (terminal)
            err << "\r\x1b[K[" << done + 1 << "/" << total << "] " << file << std::flush;
    };
    bool all_done = run_batch(*plan, *folders, files, report, progress);
    if (terminal && !files.empty())
        err << "\r\x1b[K" << files.size() << " files, " << (all_done ? "all redacted" : "some failed (see the report)")
            << "\n";
    // An incomplete report fails the run even when every file was redacted.
    if (report_failed) {
        err << "orvane-pdf-redactor batch: the report could not be written in full\n";
        return static_cast<int>(ExitCode::CommandFailed);
    }
    return static_cast<int>(all_done ? ExitCode::Ok : ExitCode::CommandFailed);
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    // Builds a command table just to list its names, so the help follows what is registered.
    auto usage = [&](std::ostream& stream) {
        stream << k_usage << "\nBatch:\n" << k_batch_usage << "\nCommands:\n";
        for (const auto& name : build_command_table().names())
            stream << "  " << name << "\n";
    };
    if (args.empty()) {
        usage(err);
        return static_cast<int>(ExitCode::Usage);
    }
    if (args[0] == "--help" || args[0] == "-h") {
        usage(out);
        return static_cast<int>(ExitCode::Ok);
    }
    if (args[0] == "--version") {
        out << "orvane-pdf-redactor " ORVANE_VERSION "\n";
        return static_cast<int>(ExitCode::Ok);
    }
    if (args[0] == "batch")
        return run_batch_cli(std::vector<std::string>(args.begin() + 1, args.end()), in, out, err);
    if (args[0] != "invoke" || args.size() < 2 || args.size() > 3) {
        err << "orvane-pdf-redactor: expected: invoke NAME [JSON|-]\n";
        usage(err);
        return static_cast<int>(ExitCode::Usage);
    }
    const std::string& name = args[1];
    std::string text = args.size() == 3 ? args[2] : "{}";
    // A "-" in place of the JSON reads standard input to its end.
    if (text == "-")
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    ArgsJson arguments = ArgsJson::parse(text, nullptr, false);
    if (arguments.is_discarded()) {
        err << "orvane-pdf-redactor: the arguments are not valid JSON\n";
        return static_cast<int>(ExitCode::Usage);
    }
    auto table = build_command_table();
    // Any failure from here on exits 1, including a command name the table does not know.
    auto result = table.dispatch_text(name, arguments);
    if (!result) {
        err << result.error().text << "\n";
        return static_cast<int>(ExitCode::CommandFailed);
    }
    out << *result << "\n";
    return static_cast<int>(ExitCode::Ok);
}

}  // namespace app

// Runs the whole commands on the generated documents and prints their time as a multiple of the
// floor (bench_floor on the same file) and their peak memory as a multiple of the file size.
//
//   bench_compare --exe EXE --floor FLOOR --data DIR [--runs N] [--work DIR]
//
// Every run is a fresh process (fork, exec, wait4): wall time from a steady clock, peak memory
// from the child's resource usage (ru_maxrss). Each command is run once untimed first, so
// every measurement sees the file in the page cache; the median of N runs counts. The disks are
// synced before every run, so one run's output still being written back does not slow the next.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One child process as run_once saw it. measure() condenses the samples of the timed runs into a
// Measure, and main() divides those figures by the floor's.
struct Sample {
    double seconds = 0;
    double cpu_seconds = 0;  // user + system
    // Linux reports ru_maxrss in KiB, so the memory table multiplies by 1024 before dividing by
    // the file size in bytes.
    long peak_kib = 0;
};

// Result of all runs of one command line. When failed is set the medians are still 0 and only
// error has meaning, so callers check failed before using a time.
struct Measure {
    double median_seconds = 0;
    double median_cpu_seconds = 0;
    long peak_kib = 0;  // the largest over the runs
    bool failed = false;
    std::string error;
};

// One child process; stdout goes to /dev/null, stderr to a file read back on failure.
Sample run_once(const std::vector<std::string>& argv, const fs::path& stderr_file, bool& ok)
{
    // The clock starts before fork, so process creation, exec and the loading of the program are
    // part of the wall time, for the floor and the commands alike.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        // O_TRUNC empties the file for each run, so what measure() reads back after a failure
        // comes from that run alone.
        int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 1);
        ::dup2(err, 2);
        // execv wants a null-terminated array of mutable pointers. They point into argv's strings,
        // which stay alive in the child until exec replaces its memory. The path in args[0] is
        // used as given, without a search through PATH.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which would otherwise be run or flushed twice; the nonzero status makes
        // the parent see a failed run.
        _exit(127);
    }
    int status = 0;
    // wait4 fills in the usage of this one child. getrusage(RUSAGE_CHILDREN) would give the
    // largest peak over all children so far, so a small command after a big one would show the
    // wrong memory.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    // A child ended by a signal has no exit status, so WIFEXITED is tested first and such a run
    // counts as failed.
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return Sample{std::chrono::duration<double>(end - start).count(),
                  seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

// Starts argv runs + 1 times and stops at the first failure, the warm-up included. runs must be at
// least 1, or the medians would index empty lists. before_each prepares the files for every run,
// the warm-up too, and stays outside the measured time.
Measure measure(const std::vector<std::string>& argv, int runs, const fs::path& work,
                const std::function<void()>& before_each = {})
{
    Measure m;
    std::vector<double> times, cpu_times;
    fs::path err = work / "stderr.txt";
    for (int i = 0; i <= runs; ++i) {
        // The preparation comes before sync so that its own deletes or copies are also written
        // back before the clock starts.
        if (before_each)
            before_each();
        ::sync();
        bool ok = false;
        Sample s = run_once(argv, err, ok);
        if (!ok) {
            std::ifstream in(err);
            std::stringstream text;
            text << in.rdbuf();
            m.failed = true;
            m.error = text.str();
            return m;
        }
        if (i == 0)
            continue;  // warm-up
        times.push_back(s.seconds);
        cpu_times.push_back(s.cpu_seconds);
        m.peak_kib = std::max(m.peak_kib, s.peak_kib);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is index 2, the third smallest; with 4 runs it is also index 2, the upper
    // of the two middle values. Wall and CPU times are sorted separately, so the two medians may
    // come from different runs.
    m.median_seconds = times[times.size() / 2];
    std::sort(cpu_times.begin(), cpu_times.end());
    m.median_cpu_seconds = cpu_times[cpu_times.size() / 2];
    return m;
}

// Reading the file into memory in this process: what read_file_bytes has to do at the least.
double plain_read_seconds(const fs::path& file, int runs)
{
    std::vector<double> times;
    // The chunk buffer of 1 MiB is allocated once, outside the timing. The string that collects
    // the file is new in each round, so the cost of its fresh memory is timed.
    std::vector<char> buffer(std::size_t(1) << 20);
    for (int i = 0; i <= runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string all;
        // Reserving the full size up front keeps append from growing and copying the string on the
        // way.
        all.reserve(fs::file_size(file));
        int fd = ::open(file.c_str(), O_RDONLY);
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            all.append(buffer.data(), std::size_t(n));
        }
        ::close(fd);
        // Taken before the string goes out of scope, so freeing it is not timed. Round 0 only
        // warms the page cache and is dropped below.
        auto end = std::chrono::steady_clock::now();
        if (i)
            times.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Quotes text for the JSON arguments of the commands: a"b becomes "a\"b". Only the quote and the
// backslash are escaped, so the text must hold no control characters.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string cell(double value, const char* unit)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << value << unit;
    return out.str();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string exe, floor, data, work_arg;
    int runs = 5;
    // Options are read as key and value pairs, so i moves by two. An unknown key is skipped
    // together with its value, and a last key without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--exe") exe = value;
        else if (key == "--floor") floor = value;
        else if (key == "--data") data = value;
        else if (key == "--runs") runs = std::max(1, std::stoi(value));
        else if (key == "--work") work_arg = value;
    }
    if (exe.empty() || floor.empty() || data.empty()) {
        std::cerr << "usage: bench_compare --exe EXE --floor FLOOR --data DIR [--runs N] [--work DIR]\n";
        return 2;
    }
    // The whole directory is deleted after the measurements, so --work must name one that holds
    // nothing else worth keeping.
    fs::path work = work_arg.empty() ? fs::path(data) / "work" : fs::path(work_arg);
    fs::create_directories(work);

    // One document's results. The commands are stored in the order of command_names, since the
    // tables and the failure messages match the two by index.
    struct Row {
        std::string name;
        double megabytes;
        double floor_seconds, floor_cpu_seconds, plain_read_seconds;
        double durable_floor_seconds;  // the floor with its output flushed to the disk
        long floor_kib;
        std::vector<Measure> commands;
    };
    const std::vector<std::string> command_names = {"redact_areas", "strip_pdf_metadata", "remove_hidden_information",
                                                    "get_ctrl_a_marks", "read_file_bytes"};
    std::vector<Row> rows;
    std::ifstream list(fs::path(data) / "bench_docs.txt");
    std::string line;
    bool any_failure = false;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name, rects;
        unsigned page = 0;
        // A line such as "ops20k.pdf 1 [...]" gives the name, the zero-based page, and the rest of
        // the line as rects. std::ws drops the blank, so rects starts at the bracket.
        fields >> name >> page >> std::ws;
        std::getline(fields, rects);
        fs::path file = fs::path(data) / name;
        std::cerr << "measuring " << name << " …\n";
        Row row;
        row.name = name;
        double bytes = double(fs::file_size(file));
        row.megabytes = bytes / 1e6;
        row.plain_read_seconds = plain_read_seconds(file, runs);
        // Every run writes a new file, as a save under a new name does: replacing the previous
        // run's output would also time the freeing of its pages.
        fs::path floor_out = work / "floor.pdf";
        auto remove_floor_out = [&] { fs::remove(floor_out); };
        // A floor failure ends the program, because every ratio of this document divides by the
        // floor. A failing command only marks its own cells and the rest goes on.
        Measure floor_m = measure({floor, file.string(), floor_out.string()}, runs, work, remove_floor_out);
        if (floor_m.failed) {
            std::cerr << "floor failed on " << name << ": " << floor_m.error;
            return 1;
        }
        Measure durable_m = measure({floor, file.string(), floor_out.string(), "--fsync"}, runs, work, remove_floor_out);
        row.floor_seconds = floor_m.median_seconds;
        if (durable_m.failed) {
            std::cerr << "floor --fsync failed on " << name << ": " << durable_m.error;
            return 1;
        }
        row.durable_floor_seconds = durable_m.median_seconds;
        row.floor_cpu_seconds = floor_m.median_cpu_seconds;
        row.floor_kib = floor_m.peak_kib;

        std::string f = json_string(file.string());
        fs::path strip_copy = work / "strip.pdf";
        fs::path redacted = work / "redacted.pdf";
        // rects goes in unquoted because it is already JSON, while the paths pass through
        // json_string.
        row.commands.push_back(measure({exe, "invoke", "redact_areas",
                                        "{\"filePath\":" + f + ",\"outputPath\":" + json_string(redacted.string()) +
                                            ",\"pageIndex\":" + std::to_string(page) + ",\"rects\":" + rects +
                                            ",\"rectOpacity\":1}"},
                                       runs, work, [&] { fs::remove(redacted); }));
        // This call names no output file, so each run gets a fresh copy of the document. Without
        // it, later runs would work on a file that an earlier run had already been through.
        row.commands.push_back(measure({exe, "invoke", "strip_pdf_metadata",
                                        "{\"filePath\":" + json_string(strip_copy.string()) + "}"},
                                       runs, work, [&] {
                                           fs::copy_file(file, strip_copy, fs::copy_options::overwrite_existing);
                                       }));
        fs::path hidden = work / "hidden.pdf";
        row.commands.push_back(measure({exe, "invoke", "remove_hidden_information",
                                        "{\"filePath\":" + f + ",\"outputPath\":" + json_string(hidden.string()) +
                                            ",\"markedTexts\":[\"Lorem\"]}"},
                                       runs, work, [&] { fs::remove(hidden); }));
        // The list holds zero-based pages and this command is given the page plus one: index 250
        // becomes 251. No output path is passed, so there is nothing to remove between runs.
        row.commands.push_back(measure({exe, "invoke", "get_ctrl_a_marks",
                                        "{\"filePath\":" + f + ",\"page\":" + std::to_string(page + 1) + "}"},
                                       runs, work));
        // Must stay the last command, because the comparison with the plain read takes
        // commands.back().
        row.commands.push_back(measure({exe, "invoke", "read_file_bytes", "{\"filePath\":" + f + "}"}, runs, work));
        rows.push_back(std::move(row));
    }
    fs::remove_all(work);

    auto print_header = [&](const char* first) {
        std::cout << std::left << std::setw(14) << first << std::right << std::setw(10) << "size";
        for (const auto& n : command_names)
            std::cout << std::setw(20) << n;
        std::cout << "\n";
    };
    // Prints one table; seconds_of picks the numerator from a Measure and floor_of the matching
    // denominator from a Row. It also sets any_failure when it meets a failed command, which
    // decides the exit code of main.
    auto print_ratios = [&](const char* title, auto seconds_of, auto floor_of) {
        std::cout << "\n" << title << "\n";
        print_header("document");
        for (const auto& row : rows) {
            std::cout << std::left << std::setw(14) << row.name << std::right << std::setw(10)
                      << cell(row.megabytes, " MB");
            for (const auto& m : row.commands) {
                if (m.failed) {
                    any_failure = true;
                    std::cout << std::setw(20) << "FAILED";
                } else {
                    std::cout << std::setw(20) << cell(seconds_of(m) / floor_of(row), "x");
                }
            }
            std::cout << "\n";
        }
    };
    std::cout << "\nFloor: QPDF loads the file, decodes every non-image Flate/LZW stream and writes it "
                 "uncompressed. Median of " << runs << " runs.";
    print_ratios("Wall-clock time as a multiple of the floor",
                 [](const Measure& m) { return m.median_seconds; }, [](const Row& r) { return r.floor_seconds; });
    print_ratios("CPU time (user + system) as a multiple of the floor's",
                 [](const Measure& m) { return m.median_cpu_seconds; },
                 [](const Row& r) { return r.floor_cpu_seconds; });
    print_ratios("Wall-clock time as a multiple of the floor that also flushes its output to the disk (the "
                 "commands' saves do; read-only commands do not save)",
                 [](const Measure& m) { return m.median_seconds; },
                 [](const Row& r) { return r.durable_floor_seconds; });
    std::cout << "\nPeak memory as a multiple of the file size (floor in the first column)\n";
    std::cout << std::left << std::setw(14) << "document" << std::right << std::setw(10) << "floor";
    for (const auto& n : command_names)
        std::cout << std::setw(20) << n;
    std::cout << "\n";
    // A peak of 102400 KiB on a 50 MB file is 104857600 / 50000000, printed as 2.10x.
    for (const auto& row : rows) {
        double bytes = row.megabytes * 1e6;
        std::cout << std::left << std::setw(14) << row.name << std::right << std::setw(10)
                  << cell(double(row.floor_kib) * 1024 / bytes, "x");
        for (const auto& m : row.commands)
            std::cout << std::setw(20) << (m.failed ? std::string("FAILED") : cell(double(m.peak_kib) * 1024 / bytes, "x"));
        std::cout << "\n";
    }
    std::cout << "\nread_file_bytes against reading the file into memory (time multiple)\n";
    // The command's time includes starting its process while the plain read runs inside this one,
    // so the multiple is highest where the file is small.
    for (const auto& row : rows)
        if (!row.commands.back().failed)
            std::cout << std::left << std::setw(14) << row.name << std::right << std::setw(10)
                      << cell(row.commands.back().median_seconds / row.plain_read_seconds, "x") << "\n";
    std::cout << "\nFloor wall-clock times, for scale: ";
    for (const auto& row : rows)
        std::cout << row.name << " " << cell(row.floor_seconds, " s") << "  ";
    std::cout << "\n";
    // The error texts come after all the tables and go to stderr, so the tables on stdout stay
    // whole.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < command_names.size(); ++c)
            if (rows[r].commands[c].failed)
                std::cerr << command_names[c] << " failed on " << rows[r].name << ": " << rows[r].commands[c].error;
    return any_failure ? 1 : 0;
}

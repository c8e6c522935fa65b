/*
 * Creates failing conditions for tests: file size limits, child processes with restricted
 * resources or rights, and small tmpfs mounts. FileSizeLimit and ScratchMount undo their effect in
 * their destructors, so the condition lasts as long as the object. invoke_limited applies its
 * limits between fork and exec, which leaves the test process itself unchanged.
 */
#include "faults.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

bool running_as_root() { return ::geteuid() == 0; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_old_limit = limit.rlim_cur;
    // By default this signal ends the process. When it is ignored, a write beyond the limit fails
    // with EFBIG, which the code under test can handle.
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_old_limit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_old_handler);
}

LimitedRun invoke_limited(const std::string& name, const std::string& json, const ChildLimits& limits)
{
    // Output goes to files the parent reads afterwards; they live in a folder nobody may write
    // to as well, for the unprivileged runs.
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    // The close-on-exec flag is not copied by dup2, so the program keeps descriptors 1 and 2 but
    // not these originals.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0 || err < 0)
        throw std::runtime_error("cannot create capture files");
    std::vector<std::string> args{ORVANE_EXE, "invoke", name, json};
    // These pointers refer to the strings in args, which must neither change nor go away before
    // exec.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        if (limits.file_size) {
            std::signal(SIGXFSZ, SIG_IGN);  // kept across exec: writes fail with EFBIG instead
            rlimit r{*limits.file_size, *limits.file_size};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        if (limits.cpu_seconds) {
            rlimit r{*limits.cpu_seconds, *limits.cpu_seconds};
            ::setrlimit(RLIMIT_CPU, &r);
        }
        if (limits.unprivileged && ::geteuid() == 0) {
            // The order matters: once the user ID is no longer root, the process may not change
            // its groups. Exit code 125 marks a failure here, 127 a failed exec.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                _exit(125);
        }
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out);
    ::close(err);
    int status = 0;
    // wait4 reports the usage of this one child, and Linux gives its peak memory in KiB.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    LimitedRun run;
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL gives 137.
    run.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.result.out = file_bytes(out_path);
    run.result.err = file_bytes(err_path);
    run.peak_rss_kib = usage.ru_maxrss;
    return run;
}

ScratchMount::ScratchMount(const fs::path& folder, std::uint64_t size, bool read_only) : m_folder(folder), m_size(size)
{
    fs::create_directories(folder);
    std::string options = "size=" + std::to_string(size) + ",mode=0777";
    unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    // A failed mount does not throw. It leaves the flag false, and then remount returns false and
    // the destructor does nothing.
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

bool ScratchMount::remount(bool read_only)
{
    if (!m_mounted)
        return false;
    std::string options = "size=" + std::to_string(m_size) + ",mode=0777";
    // A remount replaces the flags, so the ones to keep are given again.
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    return ::mount("tmpfs", m_folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

ScratchMount::~ScratchMount()
{
    // Detaching works even while files in the mount are still open.
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

std::vector<std::string> folder_listing(const fs::path& folder)
{
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_bytes(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testing_support

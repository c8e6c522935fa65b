#include "io/atomic_file.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "io/os_error.h"
#include "io/regular_file.h"

namespace io {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_marker = ".orvane-";

// ".NAME.orvane-PID-XXXXXX" for a target named NAME, with a fresh random tail.
std::string temporary_name(const std::string& target_name)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + target_name + std::string(k_marker) + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// The process id in a temporary name of this program, or 0 when the name is not one.
pid_t temporary_owner(std::string_view name)
{
    if (name.empty() || name[0] != '.')
        return 0;
    std::size_t marker = name.rfind(k_marker);
    if (marker == std::string_view::npos)
        return 0;
    std::string_view rest = name.substr(marker + k_marker.size());
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() != dash + 7)
        return 0;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > INT_MAX / 10)
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Removes the hidden files that saves of this program left in `folder` when they were killed:
// files of this user whose process no longer runs.
void remove_stale_temporaries(const fs::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    int dir_fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = temporary_owner(entry->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

mode_t current_umask()
{
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

mode_t derived_mode(mode_t source_mode)
{
    return source_mode & 0644 & ~current_umask();
}

namespace {

// The path a chain of symbolic links ends at, which may not exist yet: a link whose file is
// missing is written through, and the file made where it points, as a shell's redirection does.
// A loop (or a chain longer than the system follows) is an error.
Result<fs::path> follow_links(const fs::path& path)
{
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(current, error))
            return current;
        fs::path next = fs::read_symlink(current, error);
        if (error)
            return fail(ErrorKind::FileSystem, os_error_text(error.value()));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(ErrorKind::FileSystem, os_error_text(ELOOP));
}

}  // namespace

Result<AtomicFile> AtomicFile::begin(const std::string& path, mode_t mode)
{
    auto followed = follow_links(path);
    if (!followed)
        return fail(std::move(followed.error()));
    fs::path target = *followed;
    AtomicFile file;
    file.m_target = target.string();
    file.m_mode = mode;

    struct stat existing {};
    if (::stat(file.m_target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return fail(ErrorKind::FileSystem,
                        S_ISDIR(existing.st_mode) ? os_error_text(EISDIR) : std::string(k_not_a_regular_file));
        // A file the user may not write in place is not replaced either, even where the folder
        // would allow renaming a new file over it (a read-only file in a shared folder). The
        // probe neither creates nor truncates anything.
        FileDescriptor probe(::open(file.m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!probe)
            return fail(ErrorKind::FileSystem, os_error_text(errno));
        file.m_replaces = true;
        file.m_mode &= existing.st_mode & 07777;  // a replaced file never becomes more open
        file.m_owner = existing.st_uid;
        file.m_group = existing.st_gid;
    }

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    remove_stale_temporaries(folder);
    file.m_fd = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file.m_fd) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(ErrorKind::FileSystem, os_error_text(errno));
        // No unnamed files here: a hidden one only its owner may open.
        for (int attempt = 0; attempt < 100 && !file.m_fd; ++attempt) {
            std::string temp = (folder / temporary_name(target.filename().string())).string();
            file.m_fd = FileDescriptor(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (file.m_fd)
                file.m_temp = temp;
            else if (errno != EEXIST)
                return fail(ErrorKind::FileSystem, os_error_text(errno));
        }
        if (!file.m_fd)
            return fail(ErrorKind::FileSystem, os_error_text(EEXIST));
    }
    return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_mode(other.m_mode), m_replaces(other.m_replaces), m_owner(other.m_owner), m_group(other.m_group),
      m_done(other.m_done)
{
    other.m_done = true;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard()
{
    if (m_done)
        return;
    m_done = true;
    m_fd.close();
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

Status AtomicFile::commit()
{
    if (m_done)
        return fail(ErrorKind::FileSystem, os_error_text(EBADF));
    auto give_up = [&](int err) {
        discard();
        return fail(ErrorKind::FileSystem, os_error_text(err));
    };
    // Only root may give a file away; for others the owner is theirs already.
    if (m_replaces && ::fchown(m_fd.get(), m_owner, m_group) != 0) {
    }
    if (::fchmod(m_fd.get(), m_mode) != 0 || ::fsync(m_fd.get()) != 0)
        return give_up(errno);
    if (m_temp.empty()) {
        // Named at last, under a hidden name, then renamed over the target in one step.
        fs::path folder = fs::path(m_target).parent_path();
        if (folder.empty())
            folder = ".";
        std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
        for (int attempt = 0; attempt < 100 && m_temp.empty(); ++attempt) {
            std::string temp = (folder / temporary_name(fs::path(m_target).filename().string())).string();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_temp = temp;
            else if (errno != EEXIST)
                return give_up(errno);
        }
        if (m_temp.empty())
            return give_up(EEXIST);
    }
    if (int err = m_fd.close())
        return give_up(err);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return give_up(errno);
    m_temp.clear();
    m_done = true;
    return {};
}

Status write_file_atomically(const std::string& path, std::string_view data, mode_t mode)
{
    auto file = AtomicFile::begin(path, mode);
    if (!file)
        return fail(std::move(file.error()));
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(file->fd(), data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(ErrorKind::FileSystem, os_error_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return file->commit();
}

}  // namespace io

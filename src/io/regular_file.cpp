/*
 * Opens a path as a regular file and reads it whole. The type is checked by path, then on the open
 * descriptor; size, mode and identity come from that second look, so they describe the file held.
 * Failures travel as an OpenError, where 0 selects the fixed text over a system one. identity_of
 * builds the same FileIdentity from a path, so comparing the two shows a replaced or changed file.
 */
#include "io/regular_file.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "io/os_error.h"

namespace io {

const char* const k_not_a_regular_file = "Not a regular file";

namespace {

std::unexpected<OpenError> refusal(mode_t mode)
{
    return std::unexpected(OpenError{S_ISDIR(mode) ? EISDIR : 0});
}

std::unexpected<OpenError> failure() { return std::unexpected(OpenError{errno}); }

}  // namespace

std::string OpenError::reason() const
{
    return error_number ? std::string(std::strerror(error_number)) : std::string(k_not_a_regular_file);
}

std::string OpenError::text() const
{
    return error_number ? os_error_text(error_number) : std::string(k_not_a_regular_file);
}

namespace {

// 2 s and 5 ns give 2'000'000'005.
std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileIdentity identity_from(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace

std::expected<OpenedFile, OpenError> open_regular_file(const std::string& path)
{
    // Looked at before opening, and again on what was opened: the path may change in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failure();
    if (!S_ISREG(info.st_mode))
        return refusal(info.st_mode);
    // O_NONBLOCK keeps open from waiting for a writer if a FIFO has taken the path since the
    // check.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failure();
    // On failure the result copies errno before fd's destructor can close and change it.
    if (::fstat(fd.get(), &info) != 0)
        return failure();
    if (!S_ISREG(info.st_mode))
        return refusal(info.st_mode);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // The mask drops the file type bits: 0100644 becomes 0644.
    return OpenedFile{std::move(fd), info.st_size, static_cast<mode_t>(info.st_mode & 07777), identity_from(info)};
}

std::optional<FileIdentity> identity_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_from(info);
}

Result<std::string> read_all(const OpenedFile& file)
{
    std::string bytes;
    // Only a hint: the loop reads until end of file, even if the size has changed.
    if (file.size > 0)
        bytes.reserve(static_cast<std::size_t>(file.size));
    char buffer[65536];
    for (;;) {
        // The bytes gathered so far give the offset, so a short or interrupted read resumes in
        // place.
        ssize_t n = ::pread(file.fd.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(ErrorKind::FileSystem, os_error_text(errno));
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace io

#include "file_commands.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/document.h"

namespace app {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path)
{
    auto fail = [](int err) { return std::unexpected("Cannot read file: " + pdf::os_error_text(err)); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    std::vector<std::uint8_t> bytes;
    if (info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> delete_file(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return "Cannot delete " + path + ": " + pdf::os_error_text(errno);
    return std::nullopt;
}

int write_all(int fd, std::string_view data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

std::optional<std::string> save_test_fixture(const std::string& json, const std::string& path)
{
    auto fail = [](int err) { return "Cannot write fixture: " + pdf::os_error_text(err); };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    if (int err = write_all(fd, json)) {
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0)
        return fail(errno);
    return std::nullopt;
}

}  // namespace app

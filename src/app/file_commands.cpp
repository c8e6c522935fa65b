#include "app/file_commands.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "io/os_error.h"
#include "io/regular_file.h"

namespace app {

io::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path)
{
    auto file = io::open_regular_file(path);
    if (!file)
        return io::fail(io::ErrorKind::FileSystem, "Cannot read file: " + file.error().text());
    auto bytes = io::read_all(*file);
    if (!bytes)
        return io::fail(std::move(bytes.error()).prefixed("Cannot read file: "));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

io::Status delete_file(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return io::fail(io::ErrorKind::FileSystem, "Cannot delete " + path + ": " + io::os_error_text(errno));
    return {};
}

io::Status save_test_fixture(const std::string& json, const std::string& path)
{
    if (auto written = io::write_file_atomically(path, json, io::derived_mode(0644)); !written)
        return io::fail(std::move(written.error()).prefixed("Cannot write fixture: "));
    return {};
}

}  // namespace app

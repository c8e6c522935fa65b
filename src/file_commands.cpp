/*
 * Carries out the page's three file operations, putting a fixed prefix before whatever error the
 * system or the io helpers report; the two that return an optional string use an empty one to mean
 * success.
 */
#include "file_commands.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "io/os_error.h"
#include "io/regular_file.h"

namespace app {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path)
{
    auto file = io::open_regular_file(path);
    if (!file)
        return std::unexpected("Cannot read file: " + file.error().text());
    auto bytes = io::read_all(*file);
    if (!bytes)
        return std::unexpected("Cannot read file: " + bytes.error());
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::optional<std::string> delete_file(const std::string& path)
{
    // unlink removes the name itself, so for a symbolic link the link goes and its target stays.
    if (::unlink(path.c_str()) != 0)
        return "Cannot delete " + path + ": " + io::os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> save_test_fixture(const std::string& json, const std::string& path)
{
    if (auto error = io::write_file_atomically(path, json, io::derived_mode(0644)))
        return "Cannot write fixture: " + *error;
    return std::nullopt;
}

}  // namespace app

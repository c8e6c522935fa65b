/*
 * Keeps string settings as members of one JSON object in a file under the user's configuration
 * folder. Nothing is cached: a read parses the whole file, and a write parses it again, changes
 * one member and replaces the file through a temporary one. For the setter an empty result means
 * success and a string is the error text, while for the getter empty means no string value.
 */
#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "file_commands.h"
#include "json.h"
#include "pdf/document.h"

namespace app {

namespace fs = std::filesystem;

fs::path settings_folder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A relative value is skipped, as it would tie the folder to the working directory.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return base / "orvane" / "OrvanePDFRedactor";
}

namespace {

fs::path settings_file() { return settings_folder() / "settings.json"; }

Json read_store()
{
    std::ifstream in(settings_file(), std::ios::binary);
    if (!in)
        return Json::object();
    // With exceptions off, bad JSON gives a discarded value, which is no object and so reads as
    // empty.
    Json store = Json::parse(in, nullptr, false);
    return store.is_object() ? store : Json::object();
}

std::string registry_error(int error_number) { return "Registry error: " + pdf::os_error_text(error_number); }

}  // namespace

std::optional<std::string> get_setting(const std::string& name)
{
    Json store = read_store();
    auto it = store.find(name);
    if (it == store.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> set_setting(const std::string& name, const std::string& value)
{
    std::error_code ec;
    fs::create_directories(settings_folder(), ec);
    if (ec)
        return "Registry error: " + ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    Json store = read_store();
    store[name] = value;
    std::string text = store.dump(2) + "\n";

    std::string temp = (settings_folder() / ".settings.json.XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return registry_error(errno);
    if (int err = write_all(fd, text)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return registry_error(err);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        // Saved first because unlink may overwrite errno.
        int err = errno;
        ::unlink(temp.c_str());
        return registry_error(err);
    }
    // Same folder, so same file system: rename swaps the file in one step.
    if (::rename(temp.c_str(), settings_file().c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return registry_error(err);
    }
    return std::nullopt;
}

}  // namespace app

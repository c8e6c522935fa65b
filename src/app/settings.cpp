#include "app/settings.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "io/os_error.h"
#include "io/regular_file.h"
#include "app/json.h"

namespace app {

namespace fs = std::filesystem;

fs::path settings_folder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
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

// The stored text, or nothing when there is no settings file; an error when one is there but
// cannot be read (a folder, a FIFO, no permission).
io::Result<std::optional<std::string>> read_store_text()
{
    auto file = io::open_regular_file(settings_file());
    if (!file) {
        if (file.error().error_number == ENOENT)
            return std::nullopt;
        return io::fail(io::ErrorKind::FileSystem, file.error().text());
    }
    auto text = io::read_all(*file);
    if (!text)
        return io::fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

Json parse_store(const std::string& text)
{
    Json store = Json::parse(text, nullptr, false);
    return store.is_object() ? store : Json::object();
}

std::unexpected<io::Error> registry_error(io::Error error)
{
    return io::fail(std::move(error).prefixed("Registry error: "));
}

io::Error system_error(int error_number)
{
    return {io::ErrorKind::FileSystem, io::os_error_text(error_number)};
}

// An exclusive advisory lock on settings.lock beside the store, held while it lives: writers in
// other processes wait, so a read-change-write never loses another writer's key.
class StoreLock {
public:
    static io::Result<StoreLock> take()
    {
        fs::path path = settings_folder() / "settings.lock";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return io::fail(system_error(errno));
        StoreLock lock(fd);
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return io::fail(system_error(errno));
        return lock;
    }
    StoreLock(StoreLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    StoreLock& operator=(StoreLock&&) = delete;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    explicit StoreLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// A backup name not yet taken: settings.json.bak, then settings.json.bak.1, .2, …, so a second
// damaged store never overwrites the first one kept aside.
fs::path free_backup_path()
{
    fs::path first = settings_folder() / "settings.json.bak";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(first, ec)))
        return first;
    for (unsigned n = 1;; ++n) {
        fs::path next = settings_folder() / ("settings.json.bak." + std::to_string(n));
        if (!fs::exists(fs::symlink_status(next, ec)))
            return next;
    }
}

}  // namespace

std::optional<std::string> get_setting(const std::string& name)
{
    auto text = read_store_text();
    if (!text)
        return std::nullopt;
    const std::optional<std::string>& stored = *text;
    if (!stored)
        return std::nullopt;
    Json store = parse_store(*stored);
    auto it = store.find(name);
    if (it == store.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

io::Status set_setting(const std::string& name, const std::string& value)
{
    std::error_code ec;
    fs::create_directories(settings_folder(), ec);
    if (ec)
        return registry_error(
            {io::ErrorKind::FileSystem, ec.message() + " (os error " + std::to_string(ec.value()) + ")"});
    auto lock = StoreLock::take();
    if (!lock)
        return registry_error(std::move(lock.error()));
    auto text = read_store_text();
    if (!text)
        return registry_error(text.error());
    const std::optional<std::string>& stored = *text;
    Json store = Json::object();
    if (stored) {
        Json parsed = Json::parse(*stored, nullptr, false);
        if (parsed.is_object()) {
            store = std::move(parsed);
        } else {
            // Unreadable settings are kept aside, not lost, before a fresh store replaces them.
            if (auto written = io::write_file_atomically(free_backup_path(), *stored, 0600); !written)
                return registry_error(std::move(written.error()));
        }
    }
    store[name] = value;
    // Through a symbolic link the file it leads to is written.
    if (auto written = io::write_file_atomically(settings_file(), store.dump(2) + "\n", 0600); !written)
        return registry_error(std::move(written.error()));
    return {};
}

}  // namespace app

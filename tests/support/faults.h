// Helpers for fault and hostile-input tests: the executable run under resource limits or as an
// unprivileged user, and small scratch file systems (a full disk, a read-only folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace testing_support {

struct ChildLimits {
    // RLIMIT_FSIZE in bytes. SIGXFSZ is ignored in the child, so a write past the limit fails
    // with EFBIG: a disk that fills up part-way through a save, without needing one.
    std::optional<std::uint64_t> file_size;
    // RLIMIT_CPU in seconds: a guard against a hang, not a measurement.
    std::optional<unsigned> cpu_seconds;
    // Run as user and group 65534 (nobody) when the tests run as root, so that permission bits
    // apply as they do for ordinary users.
    bool unprivileged = false;
};

struct LimitedRun {
    RunResult result;
    long peak_rss_kib = 0;  // the child's peak resident memory
};

// Runs `invoke NAME JSON` of the built executable under the limits.
LimitedRun invoke_limited(const std::string& name, const std::string& json, const ChildLimits& limits);

bool running_as_root();

// Whether the tests run under AddressSanitizer (memory bounds do not hold there).
constexpr bool k_address_sanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Lowers this process's file size limit (RLIMIT_FSIZE, inherited by the programs it starts) while
// the object lives, with SIGXFSZ ignored, so that writing a file past `bytes` fails with EFBIG
// instead of ending the writer: a disk that fills up part-way through a save.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_old_limit = 0;
    void (*m_old_handler)(int) = nullptr;
};

// A tmpfs of `size` bytes mounted on `folder` (created if needed), read-only when asked;
// unmounted when the object dies. Mounting needs CAP_SYS_ADMIN: check mounted().
class ScratchMount {
public:
    ScratchMount(const std::filesystem::path& folder, std::uint64_t size, bool read_only = false);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    bool mounted() const { return m_mounted; }
    // Makes a mounted file system read-only (or writable again).
    bool remount(bool read_only);

private:
    std::filesystem::path m_folder;
    std::uint64_t m_size;
    bool m_mounted = false;
};

// The names in a folder, sorted (to check that a failed save left no temporary file behind).
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

// The whole file as bytes ("" when it cannot be read).
std::string file_bytes(const std::string& path);

}  // namespace testing_support

// Opening files that commands read: only regular files. A FIFO would block the command forever
// and a device node can do anything when opened, so neither is ever opened for reading.
#pragma once

#include <cstdint>
#include <optional>

#include <expected>
#include <string>

#include <sys/types.h>

#include "io/file_descriptor.h"
#include "io/result.h"

namespace io {

extern const char* const k_not_a_regular_file;  // "Not a regular file"

// What tells one state of a file from another: the same file, untouched, keeps all of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

struct OpenedFile {
    FileDescriptor fd;
    off_t size = 0;
    mode_t mode = 0;  // permission bits
    FileIdentity identity;
};

// The identity of what `path` names now (following links); nothing when it cannot be looked at.
std::optional<FileIdentity> identity_of(const std::string& path);

// Why a file was not opened: an errno value (EISDIR for a folder), or 0 for something that is
// neither a file nor a folder (a FIFO, a socket, a device).
struct OpenError {
    int error_number = 0;
    // strerror's text, or k_not_a_regular_file.
    std::string reason() const;
    // os_error_text's form ("... (os error 2)"), or k_not_a_regular_file.
    std::string text() const;
};

// Opens a regular file for reading.
std::expected<OpenedFile, OpenError> open_regular_file(const std::string& path);

// Reads the whole file from its start (whatever the descriptor's offset); the error
// (ErrorKind::FileSystem) is the system's description.
Result<std::string> read_all(const OpenedFile& file);

}  // namespace io

// Replacing a file so that no reader ever sees it half-written and a failure leaves the old one:
// the new content is written beside the target and put in its place in one rename.
//
// While it is written the new file is reachable by nobody: unnamed (O_TMPFILE) where the file
// system allows it, else a hidden file ".NAME.orvane-PID-XXXXXX" that only its owner may open.
// A process killed while saving therefore leaves nothing behind, or, without unnamed files, a
// hidden file that the next save into the same folder removes (its process is gone).
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "io/file_descriptor.h"
#include "io/result.h"

namespace io {

class AtomicFile {
public:
    // Starts replacing `path`; through a symbolic link (or a chain of them) the file it leads to
    // is replaced, or made when it is missing, and the link stays; a loop of links is refused. Refused: a path that exists and is not a regular file (k_not_a_regular_file),
    // or a file the user may not write. `mode` is the new file's permission bits, narrowed to a
    // replaced file's own; a replaced file's owner is kept where the system allows it.
    static Result<AtomicFile> begin(const std::string& path, mode_t mode);

    AtomicFile(AtomicFile&&) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();  // without a commit, nothing is left behind

    // Open for reading and writing: a save reads its output back before it commits.
    int fd() const { return m_fd.get(); }
    const std::string& target() const { return m_target; }

    // Flushes the data to the disk and puts the file in place. The error (ErrorKind::FileSystem)
    // is the system's description; on any error the target is as it was.
    Status commit();

private:
    AtomicFile() = default;
    void discard();

    FileDescriptor m_fd;
    std::string m_target;
    std::string m_temp;  // the hidden name while written, when the file system has no unnamed files
    mode_t m_mode = 0600;
    bool m_replaces = false;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    bool m_done = false;
};

// Writes `data` to `path` through an AtomicFile.
Status write_file_atomically(const std::string& path, std::string_view data, mode_t mode);

// The permission bits for a file made from one with `source_mode`: the same, but never wider
// than rw-r--r-- nor than the umask allows.
mode_t derived_mode(mode_t source_mode);

}  // namespace io

// The file commands of the page: read a file's bytes, delete a file, write a text file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/result.h"

namespace app {

// Their errors are ErrorKind::FileSystem with the system's description.

// The whole file, or "Cannot read file: {}"; anything but a regular file is refused unopened.
io::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// Removes a file (never a folder); "Cannot delete {path}: {}" on failure.
io::Status delete_file(const std::string& path);

// Writes the text as it is, creating or replacing the file in one step (a failure leaves the old
// one); "Cannot write fixture: {}".
io::Status save_test_fixture(const std::string& json, const std::string& path);

}  // namespace app

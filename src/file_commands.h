// The file commands of the page: read a file's bytes, delete a file, write a text file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The whole file, or "Cannot read file: {}"; anything but a regular file is refused unopened.
std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path);

// Removes a file (never a folder); "Cannot delete {path}: {}" on failure.
std::optional<std::string> delete_file(const std::string& path);

// Writes the text as it is, creating or replacing the file in one step (a failure leaves the old
// one); "Cannot write fixture: {}".
std::optional<std::string> save_test_fixture(const std::string& json, const std::string& path);

}  // namespace app

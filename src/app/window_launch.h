// Finding, loading and starting the window's module.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace window_launch {

// Where the module may be, first match wins: the install layout relative to the executable's
// folder (`installed_relative`, e.g. ../lib/orvane-pdf-redactor), then the executable's own folder
// (the build tree).
std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& executable,
                                                     const std::string& installed_relative);

// The first candidate that exists as a regular file.
std::optional<std::filesystem::path> find_module(const std::vector<std::filesystem::path>& candidates);

// Loads the module and runs the window; when the module is missing or cannot be loaded, says so
// on `err` and returns exit code 2.
int run_window(int argc, char** argv, std::ostream& err);

}  // namespace window_launch

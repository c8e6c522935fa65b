// The settings store: a flat map of names to texts kept in settings.json under
// $XDG_CONFIG_HOME/orvane/OrvanePDFRedactor (default ~/.config/…), written atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "io/result.h"

namespace app {

// The folder that holds settings.json, from the environment.
std::filesystem::path settings_folder();

// The stored text, or nothing (also when the file is missing or unreadable, or the value is
// not a text). Never fails.
std::optional<std::string> get_setting(const std::string& name);

// Stores the text; on failure "Registry error: {}" with the system's description
// (ErrorKind::FileSystem).
io::Status set_setting(const std::string& name, const std::string& value);

}  // namespace app

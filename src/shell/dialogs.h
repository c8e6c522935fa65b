// Native open and save dialogs (GtkFileChooserNative, so a desktop portal is used where there is
// one). Both run without a nested main loop: the answer arrives through the callback, once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/compat.h"

namespace shell {

// One entry of the dialog's type list: a name ("PDF Files") and extensions without dots ("pdf"),
// matched without regard to case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The chosen path, or nothing when the user cancelled.
using DialogAnswer = std::function<void(std::optional<std::string>)>;

void choose_file_to_open(GtkWindow* parent, const std::vector<FileFilter>& filters, DialogAnswer answer);

// `default_path` proposes a folder and a name; an existing file asks before it is replaced.
void choose_file_to_save(GtkWindow* parent, const std::vector<FileFilter>& filters, const std::string& default_path,
                         DialogAnswer answer);

}  // namespace shell

// The window lives in its own module (orvane-pdf-redactor-window.so), loaded only when the window
// opens, so that the headless mode starts without GTK, WebKit and their libraries. This is the
// contract between the executable and that module.
#pragma once

namespace window_entry {

// File name of the module: beside the executable in the build tree, under
// lib/orvane-pdf-redactor/ once installed.
inline constexpr const char* k_module_name = "orvane-pdf-redactor-window.so";

// The module's one exported function: runs the window until it closes and returns the process
// exit code; takes the program's argc and argv.
inline constexpr const char* k_symbol = "orvane_window_main";
using Function = int (*)(int argc, char** argv);

}  // namespace window_entry

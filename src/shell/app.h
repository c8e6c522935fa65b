// The desktop application: start-up, the main window and its event loop.
#pragma once

namespace shell {

// Runs the window until it closes and returns the process exit code. Arguments: GTK's own
// options, an optional document to open (a path or a file: address), and --automation, which
// lets a WebDriver session (the end-to-end tests) drive the window.
int run_app(int argc, char** argv);

}  // namespace shell

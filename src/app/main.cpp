// Entry point: the headless mode for `invoke`, `batch`, `--help` and `--version`; otherwise the window,
// whose code and libraries are loaded only then (window_launch.h).
#include <iostream>
#include <string>
#include <vector>

#include <malloc.h>

#include "app/cli.h"

#ifdef ORVANE_WITH_SHELL
#include "app/window_launch.h"
#endif

int main(int argc, char** argv)
{
    // Saving and decoding allocate and free a stream-sized buffer per stream. A heap that hands
    // its top back to the system after each one faults the pages in again for the next, which
    // made writing an image-heavy file several times slower; 16 MiB of slack at the top of the
    // heap keeps them.
    mallopt(M_TOP_PAD, 16 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool headless = !args.empty() && (args[0] == "invoke" || args[0] == "batch" || args[0] == "--help" || args[0] == "-h" ||
                                      args[0] == "--version");
#ifdef ORVANE_WITH_SHELL
    if (!headless)
        return window_launch::run_window(argc, argv, std::cerr);
#endif
    if (!headless) {
        std::cerr << "This build has no window; use the headless mode.\n\n";
        app::run_cli({"--help"}, std::cin, std::cerr, std::cerr);
        return 2;
    }
    return app::run_cli(args, std::cin, std::cout, std::cerr);
}

// The window module's entry point (see window_entry.h); everything else in the module is hidden.
#include <type_traits>

#include "shell/app.h"
#include "app/window_entry.h"

extern "C" __attribute__((visibility("default"))) int orvane_window_main(int argc, char** argv)
{
    static_assert(std::is_same_v<decltype(&orvane_window_main), window_entry::Function>);
    return shell::run_app(argc, argv);
}

/*
 * Finds the window's shared library relative to the running executable, loads it and hands control
 * to its entry function. run_window resolves the executable's path, turns it into an ordered list
 * of places, takes the first that holds a regular file, then opens it and looks up one symbol.
 * Each step needs the result of the one before, so a failure writes one message and returns 2;
 * otherwise the exit code is the module's own.
 */
#include "app/window_launch.h"

#include <dlfcn.h>

#include <system_error>

#include "app/window_entry.h"

#ifndef ORVANE_WINDOW_MODULE_RELDIR
#define ORVANE_WINDOW_MODULE_RELDIR "../lib/orvane-pdf-redactor"
#endif

namespace window_launch {

std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& executable,
                                                     const std::string& installed_relative)
{
    // With the fallback folder above, /opt/app/bin/tool gives /opt/app/lib/orvane-pdf-redactor/
    // first and /opt/app/bin/ second. The ".." is folded as text, without touching the disk.
    auto folder = executable.parent_path();
    return {(folder / installed_relative / window_entry::k_module_name).lexically_normal(),
            folder / window_entry::k_module_name};
}

std::optional<std::filesystem::path> find_module(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& candidate : candidates) {
        // With an error code passed in, a missing path yields false instead of an exception, so
        // the search goes on.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

int run_window(int argc, char** argv, std::ostream& err)
{
    // The executable's real location, whatever the working folder or PATH entry used to start it.
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        err << "orvane-pdf-redactor: the window could not be started: cannot locate the executable ("
            << error.message() << ")\n";
        return 2;
    }
    auto candidates = module_candidates(executable, ORVANE_WINDOW_MODULE_RELDIR);
    auto module = find_module(candidates);
    if (!module) {
        err << "orvane-pdf-redactor: the window could not be started: " << window_entry::k_module_name
            << " is missing (looked in " << candidates.front().parent_path().string() << " and "
            << candidates.back().parent_path().string() << "); the headless mode works without it\n";
        return 2;
    }
    // Never closed: GTK and WebKit do not support being unloaded.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        err << "orvane-pdf-redactor: the window could not be started: " << (reason ? reason : "cannot load "
            + module->string()) << "\n";
        return 2;
    }
    // dlsym gives an untyped address; the cast holds only while the module defines the symbol with
    // exactly this signature.
    auto entry = reinterpret_cast<window_entry::Function>(::dlsym(handle, window_entry::k_symbol));
    if (!entry) {
        err << "orvane-pdf-redactor: the window could not be started: " << module->string() << " has no "
            << window_entry::k_symbol << "\n";
        return 2;
    }
    return entry(argc, argv);
}

}  // namespace window_launch

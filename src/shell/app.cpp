#include "shell/app.h"

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/command_table.h"
#include "shell/assets.h"
#include "shell/compat.h"
#include "shell/gobject_ptr.h"
#include "shell/window.h"

namespace shell {

namespace {

// Everything the window needs, built before any window exists.
struct AppContext {
    app::CommandTable commands;
    WindowConfig window;
};

struct LaunchOptions {
    Automation automation = Automation::Refused;
    std::optional<std::string> document;
};

constexpr std::size_t k_context_stack_size = 0x800000;  // 8 MiB

AppContext build_context()
{
    AppContext context{app::build_command_table(), WindowConfig{}};
    // A build without a readable page cannot show anything: refuse to start rather than open
    // an empty window.
    auto index = find_asset("/index.html");
    if (!index || !decompress(*index))
        throw std::runtime_error("the embedded page (index.html) is missing or damaged");
    return context;
}

// Runs `work` on a new thread with an 8 MiB stack and waits for it. False when the thread
// cannot be created.
bool run_on_large_stack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool created = false;
    if (pthread_attr_setstacksize(&attributes, k_context_stack_size) == 0) {
        pthread_t thread;
        auto entry = [](void* data) -> void* {
            (*static_cast<const std::function<void()>*>(data))();
            return nullptr;
        };
        created = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)) == 0;
        if (created)
            pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attributes);
    return created;
}

// The document named on the command line as an absolute path (file managers pass paths; some
// pass file: addresses).
std::string document_path(const std::string& argument)
{
    if (argument.starts_with("file:")) {
        GCharPtr path(g_filename_from_uri(argument.c_str(), nullptr, nullptr));
        if (path)
            return path.get();
    }
    std::error_code error;
    auto absolute = std::filesystem::absolute(argument, error);
    return error ? argument : absolute.lexically_normal().string();
}

std::optional<LaunchOptions> parse_options(int argc, char** argv)
{
    LaunchOptions options;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && argument == "--automation") {
            options.automation = Automation::Allowed;
        } else if (!options_done && argument.starts_with("-")) {
            std::cerr << "orvane-pdf-redactor: unknown option " << argument << "\n";
            return std::nullopt;
        } else if (options.document) {
            std::cerr << "orvane-pdf-redactor: one document at a time\n";
            return std::nullopt;
        } else {
            options.document = document_path(argument);
        }
    }
    return options;
}

}  // namespace

int run_app(int argc, char** argv)
{
    g_set_prgname("orvane-pdf-redactor");
    g_set_application_name("Orvane PDF Redactor");
    // GTK takes its own options (--display, ...) out of argv; no display is opened yet.
    if (!gtk_parse_args(&argc, &argv)) {
        std::cerr << "orvane-pdf-redactor: invalid options\n";
        return 2;
    }
    auto options = parse_options(argc, argv);
    if (!options)
        return 2;

    std::optional<AppContext> context;
    std::string failure;
    bool started = run_on_large_stack([&] {
        try {
            context.emplace(build_context());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!started) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        return 101;
    }
    if (!context) {
        std::cerr << "orvane-pdf-redactor: failed to create the application context: " << failure << "\n";
        return 101;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "orvane-pdf-redactor: the application could not be run: cannot open the display\n";
        return 1;
    }
    MainWindow window(context->window, context->commands, options->automation, std::move(options->document));
    window.show();
    gtk_main();
    return 0;
}

}  // namespace shell

// The bridge between page script and the application: two script message handlers with reply.
//
//   window.webkit.messageHandlers.invoke.postMessage({name, args})  → the command table
//   window.webkit.messageHandlers.shell.postMessage({op, ...})      → window and desktop services
//
// Commands run on the command worker's thread, one after another, never on the window's; their
// answers come back through the main loop. Each call's promise resolves with the result (a value made from JSON text that the JSON
// library wrote) or rejects with the error text. Nothing is ever pasted into script source.
// Only the embedded page may call: a message arriving while the view shows anything else is
// refused.
#pragma once

#include <optional>
#include <string>

#include "app/command_table.h"
#include "shell/command_worker.h"
#include "shell/compat.h"

namespace shell {

// What the page may ask of the window besides commands.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    virtual GtkWindow* window() = 0;
    virtual void set_title(const std::string& title) = 0;
    // Asks the window to close; the close request goes through the page like any other.
    virtual void request_close() = 0;
    // The document named on the command line, handed out once.
    virtual std::optional<std::string> take_start_file() = 0;
};

class Bridge {
public:
    Bridge(WebKitUserContentManager* manager, WebKitWebView* view, const app::CommandTable& commands,
           WindowServices& services);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

private:
    static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self);
    static gboolean on_shell(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
    bool from_app_page() const;

    WebKitUserContentManager* m_manager;
    WebKitWebView* m_view;
    const app::CommandTable& m_commands;
    WindowServices& m_services;
    gulong m_invoke_handler = 0;
    gulong m_shell_handler = 0;
    CommandWorker m_worker;  // last: gone first, before what its jobs use
};

}  // namespace shell

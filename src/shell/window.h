// The main window: a GTK window holding the WebKit view that shows the embedded page.
//
// The view only ever shows the page from the asset table: navigations elsewhere and new
// windows are refused, a dropped PDF file is handed to the page to open. Closing goes through
// the page, which may cancel it. With automation allowed (the end-to-end harness starts the
// program for it) a WebDriver session drives this very view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "shell/bridge.h"
#include "shell/compat.h"

namespace shell {

struct WindowConfig {
    std::string title = "Orvane PDF Redactor";
    int width = 1120;
    int height = 780;
    int min_width = 900;
    int min_height = 500;
};

enum class Automation { Refused, Allowed };

class MainWindow final : public WindowServices {
public:
    MainWindow(const WindowConfig& config, const app::CommandTable& commands, Automation automation,
               std::optional<std::string> start_file);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows the window and loads the page; the main loop ends when the window is gone.
    void show();

    GtkWindow* window() override { return m_window; }
    void set_title(const std::string& title) override;
    void request_close() override;
    std::optional<std::string> take_start_file() override;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
    static void on_close_answer(GObject* view, GAsyncResult* result, gpointer self);

    void open_dropped_file(const std::string& path);

    WebKitWebContext* m_context = nullptr;
    WebKitUserContentManager* m_content_manager = nullptr;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::unique_ptr<Bridge> m_bridge;
    GCancellable* m_cancellable = nullptr;  // cancels calls into the page when the window dies
    std::optional<std::string> m_start_file;
    bool m_close_asked = false;    // a close request waits for the page's answer
    bool m_close_allowed = false;  // the page agreed; the next request passes
    bool m_destroyed = false;
};

}  // namespace shell

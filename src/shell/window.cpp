#include "shell/window.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "shell/asset_scheme.h"
#include "shell/assets.h"
#include "shell/gobject_ptr.h"
#include "shell/url_policy.h"

namespace shell {

namespace {

// Website data (the page's local storage) under $XDG_DATA_HOME, cache under $XDG_CACHE_HOME.
WebKitWebContext* make_context()
{
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), "orvane", "OrvanePDFRedactor", nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), "orvane", "OrvanePDFRedactor", nullptr));
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(context);
    return context;
}

WebKitSettings* make_settings()
{
    WebKitSettings* settings = webkit_settings_new();
    // The page's developer helpers (dumpText, dumpMarks) are used from the inspector.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    return settings;
}

GdkPixbuf* app_icon()
{
    auto asset = find_asset("/app-icon.png");
    if (!asset)
        return nullptr;
    auto bytes = decompress(*asset);
    if (!bytes)
        return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

bool has_pdf_extension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf";
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, const app::CommandTable& commands, Automation automation,
                       std::optional<std::string> start_file)
    : m_start_file(std::move(start_file))
{
    m_cancellable = g_cancellable_new();
    m_context = make_context();
    m_content_manager = webkit_user_content_manager_new();
    GObjectPtr<WebKitSettings> settings(make_settings());
    bool automated = automation == Automation::Allowed;
    if (automated) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                          m_content_manager, "settings", settings.get(),
                                          "is-controlled-by-automation", automated, nullptr));
    g_object_ref_sink(m_view);
    // The view's size request is what holds the minimum; GTK keeps it with or without a window
    // manager honouring size hints.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), config.min_width, config.min_height);

    m_bridge = std::make_unique<Bridge>(m_content_manager, m_view, commands, *this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref(m_window);
    gtk_widget_set_name(GTK_WIDGET(m_window), "main");
    gtk_window_set_role(m_window, "main");
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    if (GObjectPtr<GdkPixbuf> icon{app_icon()})
        gtk_window_set_icon(m_window, icon.get());
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
}

MainWindow::~MainWindow()
{
    // Handlers go first, so no signal or pending answer reaches a half-destroyed object.
    g_cancellable_cancel(m_cancellable);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_context, this);
    m_bridge.reset();
    if (!m_destroyed) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    g_object_unref(m_window);
    g_object_unref(m_view);
    g_object_unref(m_content_manager);
    g_object_unref(m_context);
    g_object_unref(m_cancellable);
}

void MainWindow::show()
{
    std::string uri(k_start_uri);
    webkit_web_view_load_uri(m_view, uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void MainWindow::set_title(const std::string& title)
{
    gtk_window_set_title(m_window, title.c_str());
}

void MainWindow::request_close()
{
    if (!m_destroyed)
        gtk_window_close(m_window);
}

std::optional<std::string> MainWindow::take_start_file()
{
    return std::exchange(m_start_file, std::nullopt);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    if (self->m_close_allowed)
        return FALSE;
    if (!self->m_close_asked) {
        self->m_close_asked = true;
        // The page answers true to let the window close, false when it shows its own question.
        // A page without the function (still loading, or broken) never keeps the window open.
        static constexpr const char* k_ask =
            "const ask = window.orvaneShell && window.orvaneShell.closeRequested;"
            "return typeof ask === 'function' ? await ask() : true;";
        webkit_web_view_call_async_javascript_function(self->m_view, k_ask, -1, nullptr, nullptr, nullptr,
                                                       self->m_cancellable, on_close_answer, self);
    }
    return TRUE;
}

void MainWindow::on_close_answer(GObject* view, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    // A cancelled call means the window object is gone: touch nothing.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<MainWindow*>(data);
    if (self->m_destroyed) {
        g_clear_error(&error);
        return;
    }
    self->m_close_asked = false;
    bool close = error || !value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get());
    g_clear_error(&error);
    if (close) {
        self->m_close_allowed = true;
        gtk_window_close(self->m_window);
    }
}

void MainWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    self->m_destroyed = true;
    gtk_main_quit();
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;  // responses of allowed navigations take the default path
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    if (uri && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A file dropped on the view arrives as a navigation to its file address; a PDF is opened
    // by the page, anything else is ignored. The view itself never leaves the page.
    if (uri && g_str_has_prefix(uri, "file:")) {
        GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
        if (path && has_pdf_extension(path.get()))
            self->open_dropped_file(path.get());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::open_dropped_file(const std::string& path)
{
    // The path travels as an argument of the call, never as part of the script text.
    static constexpr const char* k_open =
        "const open = window.orvaneShell && window.orvaneShell.openPath;"
        "if (typeof open === 'function') open(path);";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "path", "s", path.c_str());
    webkit_web_view_call_async_javascript_function(m_view, k_open, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, m_cancellable, nullptr, nullptr);
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;  // no second window, ever
}

void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer data)
{
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // The page is gone with its state; it cannot answer a close request any more, so a close
    // must not wait for it. Show the page afresh.
    auto* self = static_cast<MainWindow*>(data);
    self->m_close_asked = false;
    std::string uri(k_start_uri);
    webkit_web_view_load_uri(view, uri.c_str());
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "orvane-pdf-redactor");
    webkit_application_info_set_version(info, ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR, ORVANE_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    // The session drives the one view the window already has.
    return static_cast<MainWindow*>(data)->m_view;
}

}  // namespace shell

#include "shell/bridge.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"
#include "shell/dialogs.h"
#include "shell/gobject_ptr.h"
#include "shell/url_policy.h"

namespace shell {

namespace {

// One pending answer to the page. Holds its own references, so an answer that arrives later
// (a dialog) stays valid whatever happens to the bridge meanwhile. Answers at most once; an
// object dropped without an answer rejects the call, so the page's promise always settles.
class Reply {
public:
    Reply(JSCValue* message, WebKitScriptMessageReply* reply)
        : m_context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))))
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }
    ~Reply()
    {
        if (m_reply)
            reject("The call was dropped");
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply(Reply&& other) noexcept : m_context(std::move(other.m_context)), m_reply(std::exchange(other.m_reply, nullptr)) {}

    // `json` is JSON text written by the JSON library; the engine parses it into a value.
    void resolve_json(const std::string& json)
    {
        if (!m_reply)
            return;
        GObjectPtr<JSCValue> value(jsc_value_new_from_json(m_context.get(), json.c_str()));
        if (!value) {
            reject("The answer could not be read");
            return;
        }
        webkit_script_message_reply_return_value(m_reply, value.get());
        release();
    }
    // A byte string goes to the page as base64 text: WebKit passes a text across in one piece,
    // where an array of numbers goes element by element (seconds per megabyte) and a typed array
    // does not survive the crossing at all. Plain ASCII keeps the engine's text conversion quick.
    void resolve_bytes(const std::vector<std::uint8_t>& bytes)
    {
        if (!m_reply)
            return;
        gchar* base64 = g_base64_encode(bytes.data(), bytes.size());
        GBytes* text = g_bytes_new_take(base64, std::strlen(base64));
        GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(m_context.get(), text));
        g_bytes_unref(text);
        if (!value) {
            reject("The answer could not be read");
            return;
        }
        webkit_script_message_reply_return_value(m_reply, value.get());
        release();
    }
    void resolve(const nlohmann::json& value) { resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); }
    void reject(const std::string& text)
    {
        if (!m_reply)
            return;
        webkit_script_message_reply_return_error_message(m_reply, text.c_str());
        release();
    }

private:
    void release()
    {
        webkit_script_message_reply_unref(m_reply);
        m_reply = nullptr;
    }

    GObjectPtr<JSCContext> m_context;
    WebKitScriptMessageReply* m_reply;
};

// A command on its way through the worker: the reply waits here for the answer.
struct PendingCall {
    explicit PendingCall(Reply r) : reply(std::move(r)) {}
    Reply reply;
    app::WireAnswer answer;
};

// On the main loop: hands the worker's answer to the page.
gboolean answer_on_main(gpointer data)
{
    auto& pending = **static_cast<std::shared_ptr<PendingCall>*>(data);
    const app::WireAnswer& answer = pending.answer;
    if (answer.ok && answer.bytes) {
        pending.reply.resolve_bytes(*answer.bytes);
    } else if (answer.ok) {
        pending.reply.resolve_json(answer.json);
    } else {
        auto text = nlohmann::json::parse(answer.json, nullptr, false);
        pending.reply.reject(text.is_string() ? text.get<std::string>() : answer.json);
    }
    return G_SOURCE_REMOVE;
}

void drop_pending(gpointer data) { delete static_cast<std::shared_ptr<PendingCall>*>(data); }

// A message as JSON (the engine's own serialisation); null for anything that is not an object.
nlohmann::json message_json(JSCValue* message)
{
    if (!jsc_value_is_object(message))
        return nullptr;
    GCharPtr text(jsc_value_to_json(message, 0));
    if (!text)
        return nullptr;
    return nlohmann::json::parse(text.get(), nullptr, false);
}

std::string text_field(const nlohmann::json& message, const char* key)
{
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<FileFilter> filters_from(const nlohmann::json& message)
{
    std::vector<FileFilter> filters;
    auto it = message.find("filters");
    if (it == message.end() || !it->is_array())
        return filters;
    for (const auto& entry : *it) {
        if (!entry.is_object())
            continue;
        FileFilter filter{text_field(entry, "name"), {}};
        if (auto ext = entry.find("extensions"); ext != entry.end() && ext->is_array())
            for (const auto& extension : *ext)
                if (extension.is_string())
                    filter.extensions.push_back(extension.get<std::string>());
        if (!filter.extensions.empty())
            filters.push_back(std::move(filter));
    }
    return filters;
}

nlohmann::json path_or_null(const std::optional<std::string>& path)
{
    return path ? nlohmann::json(*path) : nlohmann::json(nullptr);
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, WebKitWebView* view, const app::CommandTable& commands,
               WindowServices& services)
    : m_manager(manager), m_view(view), m_commands(commands), m_services(services)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager, "invoke", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager, "shell", nullptr);
    m_invoke_handler = g_signal_connect(m_manager, "script-message-with-reply-received::invoke",
                                        G_CALLBACK(on_invoke), this);
    m_shell_handler = g_signal_connect(m_manager, "script-message-with-reply-received::shell",
                                       G_CALLBACK(on_shell), this);
}

Bridge::~Bridge()
{
    g_signal_handler_disconnect(m_manager, m_invoke_handler);
    g_signal_handler_disconnect(m_manager, m_shell_handler);
    webkit_user_content_manager_unregister_script_message_handler(m_manager, "invoke");
    webkit_user_content_manager_unregister_script_message_handler(m_manager, "shell");
}

bool Bridge::from_app_page() const
{
    const gchar* uri = webkit_web_view_get_uri(m_view);
    return uri && is_app_uri(uri) && std::string_view(uri) != "about:blank";
}

gboolean Bridge::on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* webkit_reply,
                           gpointer data)
{
    auto* self = static_cast<Bridge*>(data);
    Reply reply(message, webkit_reply);
    if (!self->from_app_page()) {
        reply.reject("Commands are only available to the application's page");
        return TRUE;
    }
    if (!jsc_value_is_object(message)) {
        reply.reject("A command call needs a name and arguments");
        return TRUE;
    }
    GObjectPtr<JSCValue> name_value(jsc_value_object_get_property(message, "name"));
    if (!name_value || !jsc_value_is_string(name_value.get())) {
        reply.reject("A command call needs a name and arguments");
        return TRUE;
    }
    GCharPtr name(jsc_value_to_string(name_value.get()));
    GObjectPtr<JSCValue> args_value(jsc_value_object_get_property(message, "args"));
    std::string args_json = "{}";
    if (args_value && !jsc_value_is_undefined(args_value.get()) && !jsc_value_is_null(args_value.get())) {
        GCharPtr text(jsc_value_to_json(args_value.get(), 0));
        if (text)
            args_json = text.get();
    }
    // The same path as the headless mode: the command table parses the arguments and writes
    // the answer with the JSON library (a file's bytes go as base64 text, see resolve_bytes).
    // The command runs on the worker; the reply is only ever touched on this thread.
    auto pending = std::make_unique<PendingCall>(std::move(reply));
    const app::CommandTable& commands = self->m_commands;
    std::string command = name.get();
    self->m_worker.submit([pending = std::shared_ptr<PendingCall>(std::move(pending)), &commands, command,
                           args_json]() mutable {
        pending->answer = app::answer_call(commands, command, args_json);
        auto* handed = new std::shared_ptr<PendingCall>(std::move(pending));
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, answer_on_main, handed, drop_pending);
    });
    return TRUE;
}

gboolean Bridge::on_shell(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* webkit_reply,
                          gpointer data)
{
    auto* self = static_cast<Bridge*>(data);
    auto reply = std::make_shared<Reply>(message, webkit_reply);
    if (!self->from_app_page()) {
        reply->reject("Window services are only available to the application's page");
        return TRUE;
    }
    nlohmann::json request = message_json(message);
    std::string op = request.is_object() ? text_field(request, "op") : std::string();

    if (op == "set_title") {
        self->m_services.set_title(text_field(request, "title"));
        reply->resolve(nullptr);
    } else if (op == "close") {
        reply->resolve(nullptr);
        self->m_services.request_close();
    } else if (op == "start_file") {
        reply->resolve(path_or_null(self->m_services.take_start_file()));
    } else if (op == "open_url") {
        std::string url = text_field(request, "url");
        if (!is_openable_url(url)) {
            reply->reject("Not allowed to open " + url);
        } else {
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
                reply->resolve(nullptr);
            } else {
                reply->reject(std::string("Cannot open ") + url + ": " + (error ? error->message : "unknown error"));
                g_clear_error(&error);
            }
        }
    } else if (op == "open_dialog") {
        choose_file_to_open(self->m_services.window(), filters_from(request),
                            [reply](const std::optional<std::string>& path) { reply->resolve(path_or_null(path)); });
    } else if (op == "save_dialog") {
        choose_file_to_save(self->m_services.window(), filters_from(request), text_field(request, "defaultPath"),
                            [reply](const std::optional<std::string>& path) { reply->resolve(path_or_null(path)); });
    } else {
        reply->reject("Unknown window service " + op);
    }
    return TRUE;
}

}  // namespace shell

#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/assets.h"
#include "shell/gobject_ptr.h"
#include "shell/url_policy.h"

namespace shell {

namespace {

// The page needs nothing but its own origin: this keeps any stray address (a link in page
// markup, a font URL in a style sheet) from reaching the network. pdf.js compiles WebAssembly
// and puts styles on its text layer, hence the two allowances.
constexpr const char* k_content_security_policy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data: blob:; connect-src 'self' data: blob:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";

void fail(WebKitURISchemeRequest* request, const char* message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto asset = asset_for_request(path ? path : "/");
    if (!asset) {
        fail(request, "The page is missing from this build");
        return;
    }
    auto content = decompress(*asset);
    if (!content) {
        fail(request, "A page file of this build is damaged");
        return;
    }
    gsize size = content->size();
    // The bytes object takes the decompressed text over and frees it when WebKit is done.
    auto* owned = new std::string(std::move(*content));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    std::string media_type(asset->media_type);
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
    // fetch() reads the type from the headers only (WebAssembly streaming compilation insists
    // on application/wasm), so the type goes there too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (media_type.starts_with("text/html"))
        soup_message_headers_append(headers, "Content-Security-Policy", k_content_security_policy);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context)
{
    std::string scheme(k_app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell

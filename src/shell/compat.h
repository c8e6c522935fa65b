// WebKitGTK and GTK version requirements in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The bridge answers through script message handlers with reply and calls page functions with
// webkit_web_view_call_async_javascript_function; both arrived in WebKitGTK 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later (webkit2gtk-4.1) is required"
#endif

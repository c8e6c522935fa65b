// Which addresses the window hands to the desktop, and which the view may show. Plain string
// rules, free of GTK, so they are tested without a display.
#pragma once

#include <string_view>

namespace shell {

// The scheme and host the embedded page is served under.
inline constexpr std::string_view k_app_scheme = "orvane";
inline constexpr std::string_view k_app_origin = "orvane://app";
inline constexpr std::string_view k_start_uri = "orvane://app/index.html";

// True for mailto:, tel:, http:// and https:// addresses whose scheme is followed by at least one
// letter, digit or underscore; the scheme is matched without regard to case. Addresses carrying
// white space or control characters are refused: no valid address has them, and the desktop's
// handlers must never see a second argument smuggled in.
bool is_openable_url(std::string_view url);

// True when the view may load this address itself: only the embedded page's own origin
// (plus about:blank, which WebKit uses for empty frames).
bool is_app_uri(std::string_view uri);

}  // namespace shell

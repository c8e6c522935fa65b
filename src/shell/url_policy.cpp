/*
 * Both checks work on the address text alone, with no parsing or decoding: one compares it with a
 * short list of schemes, the other with the page's fixed origin.
 */
#include "shell/url_policy.h"

#include <array>
#include <cctype>

namespace shell {

namespace {

// Only `text` is lowered, so `prefix` must already be in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool is_word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

bool is_openable_url(std::string_view url)
{
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    constexpr std::array<std::string_view, 4> k_prefixes = {"mailto:", "tel:", "http://", "https://"};
    for (auto prefix : k_prefixes)
        if (starts_with_ignoring_case(url, prefix))
            return url.size() > prefix.size() && is_word_char(url[prefix.size()]);
    return false;
}

bool is_app_uri(std::string_view uri)
{
    if (uri == "about:blank")
        return true;
    // Unlike the scheme test above, this comparison is case-sensitive.
    if (!uri.starts_with(k_app_origin))
        return false;
    std::string_view rest = uri.substr(k_app_origin.size());
    // "orvane://app" alone, or followed by a path, query or fragment; never "orvane://apple".
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

}  // namespace shell

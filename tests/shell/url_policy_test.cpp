// Which addresses the window hands to the desktop's browser, and which it shows itself.
#include "shell/url_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlPolicy, OpensOnlyMailTelephoneAndWebAddresses)
{
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.org/support", true},
        {"http://example.org", true},
        {"mailto:help@example.org", true},
        {"tel:+15551234", false},      // the scheme must be followed by a letter, digit or underscore
        {"tel:15551234", true},
        {"HTTPS://example.org", true},  // schemes are case-blind
        {"https://", false},           // nothing after the scheme
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"orvane://app/index.html", false},
        {"ftp://example.org", false},
        {"https://exa mple.org", false},  // white space never belongs in an address
        {"https://example.org/\n--new-window", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(shell::is_openable_url(c.url), c.openable);
    }
}

TEST(UrlPolicy, TheViewShowsOnlyTheEmbeddedPage)
{
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"orvane://app/index.html", true},
        {"orvane://app/no/such/path", true},
        {"orvane://app", true},
        {"orvane://app?x=1", true},
        {"about:blank", true},
        {"orvane://apple/index.html", false},  // another host of the same scheme
        {"orvane://other/index.html", false},
        {"https://example.org/", false},
        {"file:///home/ann/report.pdf", false},
        {"data:text/html,<b>x</b>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(shell::is_app_uri(c.uri), c.allowed);
    }
}

}  // namespace

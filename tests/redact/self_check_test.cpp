// The engine's own check of a rewritten page: what it must find under an opaque area, and what
// it must let pass.
#include "redact/self_check.h"

#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "fixtures.h"

using namespace engine_test;
using namespace testing_support;

TEST(SelfCheck, FindsWhatIsLeftUnderAnAreaAndNothingElse)
{
    const redact::RedactRect under = area(60, 680, 200, 40);
    struct Case {
        const char* name;
        const char* content;
        std::string error;  // empty: the page passes
    } cases[] = {
        {"text under the area", "BT /F1 12 Tf 72 700 Td (secret) Tj ET", "The redaction left text under an area; nothing was written"},
        {"invisible text under the area", "BT 3 Tr /F1 12 Tf 72 700 Td (secret) Tj ET",
         "The redaction left text under an area; nothing was written"},
        {"a stroke ending inside", "100 600 m 150 700 l S", "The redaction left a drawing under an area; nothing was written"},
        {"a rectangle inside", "100 690 20 10 re f", "The redaction left a drawing under an area; nothing was written"},
        {"text beside the area", "BT /F1 12 Tf 300 700 Td (kept) Tj ET", ""},
        {"a path ending on the area's edge", "60 600 m 60 680 l S", ""},
        {"a path crossing with its ends outside", "40 700 m 300 700 l S", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_pdf(dir.file("in.pdf"), {TestPage{{c.content}}});
        auto qpdf = load(dir.file("in.pdf"));
        QPDFObjectHandle page = qpdf->getAllPages().front();
        std::vector<redact::RedactRect> areas{under};
        auto checked = redact::check_page_output(page, ops(c.content), areas);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().text, c.error);
        }
    }
}

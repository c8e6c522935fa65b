// The pipeline no longer holds a page's operations several times over (a page of millions of
// operations took several times its parsed size): the boxes are stamped onto the blanked list
// itself, which must give exactly the list that stamping a copy gives.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "pdf/document.h"
#include "redact/boxes.h"

using namespace testing_support;

TEST(PipelineMemory, StampingInPlaceGivesTheListStampingACopyGives)
{
    TempDir dir;
    const std::vector<redact::RedactRect> rects = {{10, 20, 30, 40, std::nullopt}, {50, 60, 70, 8, std::string("ab")}};
    const pdf::OperationList blanked = pdf::parse_content("BT /F1 12 Tf 72 700 Td () Tj ET 0 0 m 10 10 l S");
    for (float opacity : {1.0f, 127.0f / 255.0f}) {
        SCOPED_TRACE(opacity);
        std::string path = dir.file("page.pdf");
        build_simple_pdf(path, "BT /F1 12 Tf 72 700 Td (ab) Tj ET");
        auto copied_doc = pdf::open_document(path);
        auto moved_doc = pdf::open_document(path);
        ASSERT_TRUE(copied_doc && moved_doc);
        auto copied_page = pdf::find_page(*copied_doc, 0);
        auto moved_page = pdf::find_page(*moved_doc, 0);
        ASSERT_TRUE(copied_page && moved_page);
        pdf::OperationList copied = redact::stamp_redaction_boxes(*copied_doc, *copied_page, blanked, rects, opacity);
        pdf::OperationList moved =
            redact::stamp_redaction_boxes_in_place(*moved_doc, *moved_page, pdf::OperationList(blanked), rects, opacity);
        EXPECT_EQ(pdf::encode_content(moved), pdf::encode_content(copied));
        EXPECT_EQ(moved, copied);
        // The page resources gain the same /RVgs entry either way.
        EXPECT_EQ(moved_page->getKey("/Resources").unparseResolved(), copied_page->getKey("/Resources").unparseResolved());
    }
}

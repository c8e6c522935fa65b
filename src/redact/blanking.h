// Text-operation blanking: rewrites an operation list so that the text under the rectangles
// is gone. Pure: operation lists in, operation lists out; never fails, never throws.
#pragma once

#include <span>

#include "pdf/content.h"
#include "redact/rect.h"
#include "redact/text_state.h"

namespace redact {

struct BlankingResult {
    pdf::OperationList ops;
    unsigned blanked_ops = 0;
    unsigned bt_blocks = 0;
};

BlankingResult blank_text_operations(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects,
                                     const FontWidthMap& fonts);

}  // namespace redact

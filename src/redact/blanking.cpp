#include "redact/blanking.h"

namespace redact {

BlankingResult blank_text_operations(std::span<const pdf::ContentOp> ops, std::span<const RedactRect>,
                                     const FontWidthMap&)
{
    // Until the text engine lands: the content stays as it is, BT blocks are still counted.
    BlankingResult result;
    result.ops.assign(ops.begin(), ops.end());
    for (const auto& op : ops)
        if (op.kind == pdf::OpKind::Operator && op.op == "BT")
            ++result.bt_blocks;
    return result;
}

}  // namespace redact

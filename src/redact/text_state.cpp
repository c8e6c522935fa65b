#include "redact/text_state.h"

namespace redact {

FontWidthMap page_font_widths(QPDFObjectHandle)
{
    return {};  // filled in with the text engine
}

}  // namespace redact

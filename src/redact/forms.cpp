#include "redact/forms.h"

namespace redact {

unsigned redact_form_xobjects(pdf::Document&, QPDFObjectHandle, std::span<const RedactRect>)
{
    return 0;  // filled in with the text engine
}

}  // namespace redact

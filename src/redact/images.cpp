#include "redact/images.h"

namespace redact {

void redact_images(pdf::Document&, QPDFObjectHandle, std::span<const RedactRect>)
{
    // filled in with image redaction
}

}  // namespace redact

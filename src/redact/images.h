// Image redaction: pixels of image XObjects under drawn areas are overwritten and the images
// stored re-encoded under their old object numbers.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"
#include "redact/rect.h"

namespace redact {

void redact_images(pdf::Document& document, QPDFObjectHandle page, std::span<const RedactRect> rects);

}  // namespace redact

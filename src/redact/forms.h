// Form XObject redaction: the text of the forms that a page's content draws.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"
#include "redact/rect.h"

namespace redact {

// Blanks text in the forms the page draws; returns the number of operations blanked.
unsigned redact_form_xobjects(pdf::Document& document, QPDFObjectHandle page, std::span<const RedactRect> rects);

}  // namespace redact

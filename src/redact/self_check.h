// The engine's check of its own output, page by page, before anything is saved: the rewritten
// page (its new operations, before the boxes are stamped, with the forms as they now stand) is
// read again with the same interpreter and the same rule, and a redaction that left something
// under an opaque area fails instead of being reported as done.
//
// This shares the interpreter's eyes, so it cannot see the interpreter's own misreadings; the
// tests read outputs with poppler for that.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/rect.h"

namespace redact {

// Fails (ErrorKind::Internal) when, on the page as it now stands, a glyph (visible or not) has
// half of its box under one of the opaque areas, a painted path has a segment end point strictly
// inside one, or content that may lie under one could not be read (a limit, an unreadable form);
// and when the glyphs near the marks (`marks`, all of them, read as glyphs_near reads them) are
// not `kept`, the glyphs the removal meant to keep there: a letter of a marked text still there,
// or a neighbour lost or moved. `base` maps the content to the page, for an annotation's
// appearance read in its place.
io::Status check_page_output(QPDFObjectHandle page, const pdf::OperationList& ops, pdf::FontCache& fonts,
                             std::span<const RedactRect> opaque_areas, std::span<const RedactRect> marks = {},
                             std::span<const pdf::Glyph> kept = {}, const pdf::Matrix& base = {});

}  // namespace redact

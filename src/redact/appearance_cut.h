// What lies under opaque areas in the appearances of the annotations that stay on a page.
//
// An annotation whose rectangle misses every mark stays, but its appearance streams may still
// draw under an area: a viewer shows only what falls inside the appearance's box, while the file
// keeps all of it, and text extraction reads it regardless. Each appearance (/AP's /N, /R and
// /D, and each of their states) is read as a viewer places it (its /Matrix, then its box fitted
// to the annotation's /Rect); its glyphs lose what the areas take (page_text.h, every changed form
// copied), its paths, meshes and pattern cells are cut as the page's are (see page_paths.h), its
// images are painted as the page's are (images.h), and the result is read again as the page's is
// (self_check.h).
//
// A cut appearance is a new stream under the annotation's own /AP (a copy of the /AP dictionary):
// the same appearance shown by other annotations, or reached from elsewhere, stays as it was.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/document.h"
#include "pdf/matrix.h"
#include "pdf/streams.h"
#include "redact/images.h"
#include "redact/rect.h"

namespace redact {

// The matrix from an appearance stream's space to the page: its /Matrix, then the box that
// /Matrix makes of its /BBox fitted onto `rect` (ISO 32000-1 12.5.5). Nothing when the
// appearance has no usable box or either box is flat: a viewer then shows nothing of it.
std::optional<pdf::Matrix> appearance_matrix(QPDFObjectHandle appearance, QPDFObjectHandle rect);

struct AppearanceCuts {
    unsigned paths_cut = 0;        // painting operations whose paths changed
    unsigned text_operations = 0;  // text-showing operations that lost glyphs
};

// Cuts the appearances of every annotation of the page by the page-space `areas`. Fails when an
// appearance cannot be read or cut, or still shows something under an area once cut, since what
// it draws could remain there. `queue`, when given, holds image redactions of earlier pages that
// are settled before an appearance's images are painted.
io::Result<AppearanceCuts> cut_appearances(pdf::Document& document, QPDFObjectHandle page,
                                           std::span<const RedactRect> areas, pdf::StreamForm stored,
                                           ImageRedactionQueue* queue = nullptr);

}  // namespace redact

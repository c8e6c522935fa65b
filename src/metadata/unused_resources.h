// Unused resources: what a page's resources still hold after the content that drew it is gone.
//
// Every content stream of the document is read for the names its operators use: the pages (with
// the resources they inherit from the page tree), the forms they draw at any depth, annotation
// appearance streams, tiling pattern cells, soft-mask groups and the glyph procedures of Type 3
// fonts (which may themselves show text in other fonts and draw forms). Then:
// - a resource entry of /Font, /XObject, /ExtGState, /Pattern, /Shading, /Properties or
//   /ColorSpace that no stream using its dictionary names is removed (the default colour spaces
//   /DefaultGray, /DefaultRGB and /DefaultCMYK are used without being named, and stay);
// - a Type 3 font keeps only the glyph procedures (/CharProcs) of the codes shown with it
//   somewhere, mapped to glyph names through /Encoding /Differences.
//
// Never on a guess: a dictionary used by several streams keeps what any of them names; a stream
// that cannot be read (damaged data, an unreadable tail, a limit reached) keeps its resources
// whole, with every glyph of their Type 3 fonts; a resources dictionary that no walked content
// uses but the document still reaches (/AcroForm /DR, a form nothing draws) is kept whole too.
// A Type 3 font that a Tf still selects stays in its resources, so the operator still finds it,
// but loses the procedures of the codes no longer shown. A graphics state that brings
// transparency (alpha below 1, a blend mode, a soft mask) stays though nothing sets it: renderers
// decide from a group's graphics states whether to composite the group on its own, and the page
// would look different at the edges of what the group draws.
#pragma once

#include "pdf/document.h"

namespace metadata {

struct UnusedResourceCounts {
    unsigned glyph_procedures = 0;  // /CharProcs entries removed
    unsigned resources = 0;         // resource entries removed
};

// Removes the unused resource entries and glyph procedures from the document in memory. Damaged
// content is kept whole, as said above; only an object QPDF cannot read at all throws.
UnusedResourceCounts remove_unused_resources(pdf::Document& document);

}  // namespace metadata

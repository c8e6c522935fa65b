// Vector graphics under opaque areas, on one page: every path that the page's content paints,
// and the forms it draws at any depth (soft-mask groups among them), is cut by the areas
// (see path_cut.h and path_paint.h); mesh shadings lose the triangles and patches that reach
// into them (see page_shadings.h); the paths and text in the cells of tiling patterns are cut
// at every tile that meets an area (see pattern_tiles.h and cell_text.h).
//
// A form whose paths change is never changed in place: the placement that paints over an area
// draws a copy (a new object under a new resource name), so the same form drawn elsewhere, on
// this page or another, stays as it was; the streams that draw the copy are rewritten the same
// way, up to the page. Streams whose paths meet no area keep their operations as they are. A cut
// shading is a copy under a new name in the same way.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/matrix.h"
#include "pdf/streams.h"
#include "redact/rect.h"

namespace redact {

struct PagePathsResult {
    pdf::OperationList ops;  // the page's content, with its paths cut
    unsigned paths_cut = 0;  // painting operations whose paths changed, in the page and its forms
    unsigned mesh_elements_dropped = 0;  // triangles and patches of mesh shadings removed
    unsigned cell_paths_cut = 0;         // of `paths_cut`, those in the cells of tiling patterns
    unsigned cell_glyphs_removed = 0;    // glyphs removed from the cells of tiling patterns
};

// Cuts the paths of the page, whose content is `ops` (the page's /Resources may be replaced by
// an edited copy), by the page-space `areas`; `base` maps the content to the page (an
// annotation's appearance stands in for a page this way, see appearance_cut.h). Images that the page draws both under `painted`
// (the areas whose images are painted next) and beside it are drawn from an unpainted copy
// beside it (see kept_images.h). Fails, when a form cannot be read, when the page is too long
// to walk, when a path cannot be cut, or when a mesh shading cannot be read: paths or shading
// could remain under an area.
io::Result<PagePathsResult> cut_page_paths(pdf::Document& document, QPDFObjectHandle page, pdf::OperationList ops,
                                           std::span<const RedactRect> areas, std::span<const RedactRect> painted = {},
                                           pdf::StreamForm stored = pdf::StreamForm::Plain, const pdf::Matrix& base = {});

}  // namespace redact

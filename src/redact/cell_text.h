// Text in the cells of tiling patterns painted under opaque areas: a glyph goes by the rule of
// glyph_removal.h, measured against the areas as the cell sees them (see pattern_tiles.h), so it
// goes from every tile of that placement of the pattern. The page's own text and its forms' are
// the text step's; only the streams inside pattern cells are read here.
#pragma once

#include <span>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/glyph_removal.h"
#include "redact/rect.h"

namespace redact {

struct CellTextCuts {
    std::vector<std::vector<GlyphCut>> streams;  // per visited stream of the drawing
    unsigned glyphs = 0;

    bool empty() const { return glyphs == 0; }
};

// The glyphs that go from the pattern cells of `drawing`, the walk of the page's operations `ops`
// from `base` with pattern cells; the cells are walked again for their glyphs, which the first
// walk left out.
CellTextCuts cell_text_cuts(const pdf::OperationList& ops, QPDFObjectHandle page, pdf::FontCache& fonts,
                            const pdf::Matrix& base, const pdf::Drawing& drawing,
                            const std::vector<std::vector<RedactRect>>& stream_areas);

// The operations with the glyphs cut out; `first_of[i]` is where the operations that stand for
// operation i begin in the result (one operation may become several), `first_of[ops.size()]` the
// result's size.
pdf::OperationList with_glyph_cuts(const pdf::OperationList& ops, std::vector<GlyphCut> cuts,
                                   std::vector<std::size_t>& first_of);

}  // namespace redact

// Glyph-exact text removal: which glyphs lie under the marks, and the operations rewritten
// without them. Pure: glyphs, rectangles and operation lists in, values out.
//
// The rule, the same for drawn areas and text marks: a glyph goes when at least half of its box
// lies under the marks (the parts under each mark added up, so a glyph split between two
// touching marks still goes). A glyph without area (zero width or size) goes when the middle of
// its box lies under a mark. Invisible text (render mode 3, the OCR layer of a scan) and the
// clipping modes count like visible text. For a text mark, the selected text may also take
// glyphs that straddle its rectangle's edge: among the glyphs the rectangle touches, the run
// whose text is the selection goes as well. It never keeps a glyph the rule removes.
//
// Rewriting: an operation that loses glyphs becomes a TJ in which each run of removed glyphs is
// one number equal to their whole displacement (Tc and, for a single-byte code 32, Tw included),
// so every glyph that stays keeps its exact place and the operations after it are not moved.
// The apostrophe and quotation-mark operators keep their line and spacing effects as separate
// operations. Every other operation passes through unchanged and in order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/rect.h"

namespace redact {

// The fraction of the box under the marks (0 to 1).
double covered_fraction(const pdf::Quad& box, std::span<const RedactRect> marks);

// Keeps the glyphs whose box touches a mark: the only ones the rule or a selection can take.
pdf::GlyphFilter glyphs_near(std::span<const RedactRect> marks);

// One flag per glyph of the drawing: true when the glyph goes.
std::vector<bool> glyphs_to_remove(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks);

// One removed glyph, where its bytes sit in its operation.
struct GlyphCut {
    std::size_t op = 0;
    std::uint16_t operand = 0;
    std::int32_t element = -1;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    double displacement = 0;  // thousandths of text space, as the glyph's TJ number would undo it

    bool operator==(const GlyphCut&) const = default;
};

GlyphCut cut_of(const pdf::Glyph& glyph);

// The operations with the glyphs cut out. `cuts` may come in any order.
pdf::OperationList cut_glyphs(std::span<const pdf::ContentOp> ops, std::vector<GlyphCut> cuts);

// Operation indices that lost glyphs, each once, in order.
std::vector<std::size_t> cut_operations(const std::vector<GlyphCut>& cuts);

// Removes /ActualText, /Alt and /E from a property dictionary operand.
void drop_replacement_text(pdf::Object& properties);

}  // namespace redact

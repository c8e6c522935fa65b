// Glyph-exact text removal: which glyphs the marks take, and the operations rewritten without
// them. Pure: glyphs, rectangles and operation lists in, values out.
//
// A drawn area (and a select-all mark, whose text is empty) takes a glyph when at least half of
// its box lies under the areas (the parts under each added up, so a glyph split between two
// touching areas still goes). A glyph without area (zero width or size) goes when the middle of
// its box lies under one. Invisible text (render mode 3, the OCR layer of a scan) and the
// clipping modes count like visible text.
//
// A text mark takes the glyphs of its text and no others: its rectangle says where to look, its
// text what goes. Of the occurrences of the text (compared without white space, Latin ligatures
// spelled out) on the line under the rectangle, the one the rectangle covers most goes, or the
// nearest when it covers none; the rectangle may have drifted along the line by up to its own
// length. A text mark whose text is not there is "unfound": the caller fails rather than guess.
// Only when the glyphs under it give no text at all (a font without Unicode) does it take what
// lies half under it, as an area would.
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

// Keeps the glyphs whose box touches a drawn area, or lies within a text mark's reach: the only
// ones the marks can take, and the line around a text mark.
pdf::GlyphFilter glyphs_near(std::span<const RedactRect> marks);

// What the marks take from a drawing's glyphs.
struct GlyphRemoval {
    std::vector<bool> removed;                    // per glyph: true when it goes
    std::vector<std::vector<std::size_t>> taken;  // per mark: the glyphs it takes, in drawing order
    std::vector<bool> by_text;                    // per mark: a text mark that found its text
    std::vector<std::size_t> unfound;             // text marks whose text is not under them
};

GlyphRemoval remove_glyphs(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks);

// remove_glyphs' flags alone, for callers that hold only drawn areas.
std::vector<bool> glyphs_to_remove(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks);

// Where each mark's box is stamped: a drawn area, a select-all mark and a text mark that did not
// find its text where they were drawn; a text mark over the glyphs it took, the box around them
// when they stand upright, one box per glyph when they are turned or slanted. Text marks keep
// their text in the boxes.
struct MarkBox {
    std::size_t mark = 0;
    RedactRect rect;
};
std::vector<MarkBox> mark_boxes(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks,
                                const GlyphRemoval& removal);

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

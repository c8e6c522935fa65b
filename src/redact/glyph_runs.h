// Two-byte glyph runs: strategies for strings shown with CID fonts (two bytes per glyph),
// which are rarely readable as text. They work from geometry alone: glyphs are laid out from
// the operation's origin with the font's widths, or one em each, and the run under the
// rectangle becomes one displacement. Whole byte pairs only; an odd last byte is kept.
//
// Each strategy yields a replacement (or ranges) or declines with nothing.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pdf/content.h"
#include "redact/rect.h"
#include "redact/replacement.h"
#include "redact/text_state.h"

namespace redact {

// The operand a run strategy works on: operand 0 of a Tj, ' or " when it is a two-byte string
// of at least 2 bytes.
const pdf::Object* two_byte_operand(const pdf::ContentOp& op);

// Partial hit with a width table: the glyphs from the first ending past left + 0.3 up to
// those ending by right + 2, replaced by their widths. A lone glyph just left of the rectangle
// (within 5) becomes its displacement.
std::optional<Replacement> width_table_run(const pdf::ContentOp& op, const CidWidthTable& table, float origin_x,
                                           float scale, float left, float right);

// The same with every glyph one em wide.
std::optional<Replacement> em_run(const pdf::ContentOp& op, float origin_x, float em, float left, float right);

// Whole hit with a width table: glyphs removed from the start of the string up to the right
// edge, running on by about one average glyph.
std::optional<Replacement> leading_run(const pdf::ContentOp& op, const CidWidthTable& table, float origin_x,
                                       float scale, float right);

// Several text selections on one Tj, ' or TJ of two-byte strings: one range per selection
// (glyphs one em wide), or the whole string when the selections are chained.
std::vector<BlankRange> glyph_run_ranges(const pdf::ContentOp& op, std::span<const RedactRect> hits,
                                         float origin_x, float scale);

// Selections sorted by x chain when each starts no further right than the previous one's
// right edge plus twice its height.
bool selections_chained(std::span<const RedactRect> hits);

}  // namespace redact

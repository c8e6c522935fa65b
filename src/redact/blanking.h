// Text-operation blanking: rewrites an operation list so that the text under the rectangles
// is gone from the content itself. Pure: operation lists in, operation lists out; never fails,
// never throws.
//
// Per text-showing operation the engine decides from its origin which rectangles claim it,
// which one governs, whether the whole operation or only some glyphs lie under it, and then
// tries a fixed order of strategies (glyph runs, selected-text matching) until one yields a
// replacement; failing all, the strings are emptied or overwritten in place. Everything else
// passes through unchanged and in order.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pdf/content.h"
#include "redact/rect.h"
#include "redact/selection.h"
#include "redact/text_state.h"

namespace redact {

struct BlankingResult {
    pdf::OperationList ops;
    unsigned blanked_ops = 0;  // text-showing operations claimed by at least one rectangle
    unsigned bt_blocks = 0;    // BT operators met
};

BlankingResult blank_text_operations(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects,
                                     const FontWidthMap& fonts);

// What the engine knows about one text-showing operation.
struct OperationFacts {
    float x = 0;       // origin
    float y = 0;
    float scale = 0;   // page units per thousandth of text space
    bool non_ascii = false;
    std::optional<float> next_origin;
};

// A selection is anchored when some text origin lies near it; an unanchored selection over
// non-ASCII text gets a taller tolerance band.
bool is_anchored(const RedactRect& rect, std::span<const TextOrigin> origins);

// Whether the rectangle claims the operation (only its origin is tested).
bool rect_hits(const RedactRect& rect, const OperationFacts& facts, bool anchored);

// Index (into `hits`) of the rectangle that governs the operation: a strict hit beats a loose
// one, then the nearest left edge, then the earlier rectangle.
std::size_t governing_hit(std::span<const RedactRect> hits, const OperationFacts& facts);

// Whole when the origin lies well inside the rectangle (or at its right end just before the
// next origin, with the rectangle reaching past the midpoint); partial otherwise.
HitExtent hit_extent(const RedactRect& rect, const OperationFacts& facts);

// The non-ASCII flag of an operation: Tj and ' from their string, TJ from any string element;
// never for ".
bool operation_non_ascii(const pdf::ContentOp& op);

std::ostream& operator<<(std::ostream& out, const BlankingResult& result);
void PrintTo(const RedactRect& rect, std::ostream* out);

}  // namespace redact

// Selected-text matching: strategies that remove the selected characters (or the bytes under
// a rectangle, by their estimated positions) from single-byte strings, TJ arrays and
// UTF-16-marked strings. Each yields a replacement (or ranges, or in-place changes) or declines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf/content.h"
#include "redact/rect.h"
#include "redact/replacement.h"
#include "redact/text_bytes.h"

namespace redact {

// The selection text of a governing rectangle joined with the selections that continue it to
// the right on the same line, and the right edge they reach together.
struct JoinedSelection {
    std::string text;
    float right = 0;
};

// `governing` indexes `rects`; its text must be present.
JoinedSelection join_chained_selections(std::span<const RedactRect> rects, std::size_t governing);

struct BytePartialInput {
    float font_size = 12;
    float origin_x = 0;
    float left = 0;
    std::optional<float> right;        // none: no right limit
    std::optional<float> next_origin;  // none: unknown
    float line_a = 1;
    float ctm_a = 1;
    std::optional<std::string> text;   // none: geometry only
};

// Removes the selected text, its words in order, or its tail at the start of the string from
// a single-byte Tj, ' or "; failing those, the bytes under the rectangle, taken as equally wide
// up to the next origin. Declines for strings that hold none of the selection.
std::optional<Replacement> byte_partial_blank(const pdf::ContentOp& op, const BytePartialInput& input);

// Ranges of each selection's text in `search` (the string, or a TJ array's strings joined);
// where the text occurs more than once, the occurrence nearest the selection by `starts`.
std::vector<BlankRange> selection_ranges(std::span<const RedactRect> hits, std::string_view search, float scale,
                                         const ByteStarts& starts = {});

// Removes the trimmed selection from a TJ array of printable ASCII strings, placing one
// displacement where the match ends (the occurrence nearest the rectangle by `starts`).
std::optional<Replacement> tj_text_blank(const pdf::ContentOp& op, const std::string& text, const RedactRect& governing,
                                         float right, float scale, const ByteStarts& starts = {});

// Estimated starts of the bytes of a TJ array's strings joined: half an em per byte, numbers
// as thousandths, from the origin (the advance estimate's rules).
std::vector<float> tj_byte_starts(const pdf::Array& array, float origin_x, float scale);

struct TjEstimateInput {
    float origin_x = 0;
    float scale = 0;
    float em = 0;
    std::optional<float> next_origin;
};

// Removes the glyphs under the rectangle from a TJ array with estimated glyph widths.
std::optional<Replacement> tj_estimate_blank(const pdf::ContentOp& op, const std::string& text,
                                             const RedactRect& governing, float right, const TjEstimateInput& input);

enum class HitExtent { Whole, Partial };

// Overwrites the trimmed selection inside one string (zero bytes, or UTF-16 spaces 00 20 in a
// FE FF string), keeping its length. Returns false when nothing was found to overwrite.
bool overwrite_string_in_place(pdf::Object& string, const std::string& trimmed, HitExtent extent);

// The same for the strings of one TJ array taken together. A single-byte match rebuilds the
// array around the match with a displacement (`governing`, `right` and `scale` give it).
// Returns false when nothing was found.
bool overwrite_array_in_place(pdf::Object& array, const std::string& trimmed, HitExtent extent,
                              const RedactRect& governing, float right, float scale);

}  // namespace redact

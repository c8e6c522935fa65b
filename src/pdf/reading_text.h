// The page's text as a reader gets it from the glyphs the interpreter reports, in drawing order:
// where a word ends and where a line ends. One reading serves the page's find and marks (through
// the glyph command), the choice of glyphs a text mark takes, and the check of the output, so
// the window and the engine agree on what "the same line" and "the next word" are.
//
// Two glyphs in a row stand on one line when the second starts near the baseline of the first
// and runs the same way; a gap along the line wider than a fraction of the glyphs' height is a
// word break. A glyph whose own text is white space needs no inserted space.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "pdf/interpreter.h"

namespace pdf {

enum class Break { None, Word, Line };

// The break before each glyph; the first glyph has none.
std::vector<Break> glyph_breaks(std::span<const Glyph> glyphs);

// A glyph's place in the reading text: its characters are [begin, end) counted in UTF-16 code
// units (the unit of the page's strings), empty for a glyph the font gives no text for.
struct ReadingSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t byte_begin = 0;  // the same in bytes of the UTF-8 text
    std::size_t byte_end = 0;
};

struct ReadingText {
    std::string text;                // UTF-8: glyph texts, " " at word breaks, "\n" at line breaks
    std::vector<ReadingSpan> spans;  // one per glyph
};

ReadingText reading_text(std::span<const Glyph> glyphs);

// Boxes over glyphs first..last (inclusive) as a mark would cover them: [x0, y0, x1, y1] around
// each line's glyphs when they stand upright, one around each glyph when they are turned or
// slanted (so that a box does not spread over the neighbours), `margin` added all round. Glyphs
// without area or with corners that are not finite give none.
std::vector<std::array<double, 4>> run_boxes(std::span<const Glyph> glyphs, std::size_t first, std::size_t last,
                                             double margin);

// Whether the glyph box is a rectangle with upright sides (turned a multiple of 90 degrees).
bool upright(const Quad& quad);

}  // namespace pdf

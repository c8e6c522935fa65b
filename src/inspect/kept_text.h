// What a marked page's text must read after apply: its text before, as the engine reads it, with
// each marked run taken out where its mark lies. The check after apply compares that with the
// output's text read the same way, so that a letter of a marked word left behind, or a neighbour
// that went with it, shows whatever the text layer of a viewer makes of the page.
//
// Texts are compared in one form: white space left out (readers differ in where they put it) and
// the ligature characters spelled out as their letters.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "pdf/interpreter.h"
#include "pdf/reading_text.h"

namespace inspect {

// A marked run: the text a mark took, and the mark [x, y, width, height] in user space.
struct MarkedRun {
    std::string text;
    std::array<double, 4> rect{};
    // A text drawn in the box (a reason code): taken only where each of its characters lies half
    // or more inside the rect, and never counted as missing.
    bool inside = false;
};

struct KeptText {
    std::string text;            // UTF-8, compared form
    std::size_t unmatched = 0;   // runs the page's text does not hold
};

// `text` in the compared form.
std::string compared_form(std::string_view text);

// The page's text in the compared form with each run taken out once, at its occurrence under its
// mark most (else the nearest). Further occurrences that lie half or more under the mark go too:
// text drawn twice in one place (a shadow, a fill and an outline) is all under the mark. A run
// whose occurrence a run before it took already (the same place marked twice) takes nothing more.
// A run drawn `inside` its box is taken at its first free occurrence wholly inside, if any.
KeptText kept_text(std::span<const pdf::Glyph> glyphs, const pdf::ReadingText& reading,
                   std::span<const MarkedRun> runs);

}  // namespace inspect

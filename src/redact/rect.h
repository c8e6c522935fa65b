// One redaction rectangle as it crosses the command bridge, in the page's default user space
// (PDF units, y upward, (x, y) the lower-left corner). Normalised on arrival (width and height
// not negative), never clipped.
#pragma once

#include <optional>
#include <string>

namespace redact {

struct RedactRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    // Absent: a drawn area. Empty: a select-all mark. Otherwise: the selected characters.
    std::optional<std::string> text_to_blank;

    bool operator==(const RedactRect&) const = default;
};

// The same area with a width and height that are not negative: a rectangle drawn from its
// right or top edge.
inline RedactRect normalized(RedactRect rect)
{
    if (rect.width < 0) {
        rect.x += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0) {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    return rect;
}

}  // namespace redact

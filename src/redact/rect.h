// One redaction rectangle as it crosses the command bridge, in the page's default user space
// (PDF units, y upward, (x, y) the lower-left corner). Never normalised or clipped on arrival.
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

}  // namespace redact

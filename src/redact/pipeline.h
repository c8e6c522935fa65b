// The redact_areas command: removes what lies under the rectangles from one page, paints a box
// over each and writes the whole document to a new file.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "redact/rect.h"

namespace redact {

// The one-line summary, or the error text of the first failing check.
std::expected<std::string, std::string> redact_areas(const std::string& file_path, const std::string& output_path,
                                                     unsigned page_index, const std::vector<RedactRect>& rects,
                                                     float rect_opacity);

}  // namespace redact

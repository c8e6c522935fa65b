// The redact_area command's work: the coarse single-rectangle redaction that drops every whole
// text block of the page's own content putting text under the rectangle (whole_block_redaction.cpp
// says exactly what goes).
#pragma once

#include <string>

#include "io/result.h"

namespace app {

io::Result<std::string> redact_whole_blocks(const std::string& file_path, const std::string& output_path,
                                            unsigned page_index, float x, float y, float width, float height);

}  // namespace app

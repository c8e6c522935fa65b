// The redact_areas command: removes what lies under the rectangles from one page, paints a box
// over each and writes the whole document to a new file.
#pragma once

#include <string>
#include <vector>

#include "io/result.h"
#include "pdf/document.h"
#include "pdf/streams.h"
#include "redact/rect.h"

namespace redact {

// One page of redact_areas on a loaded document: removes what lies under the rectangles from
// the page with 0-based `page_index` and paints a box over each, storing rewritten content in
// `form`. The summary, or the error text of the first failing check; on an error the document
// may be partly changed and must not be saved. An image under an opaque box that cannot be painted
// fails with ErrorKind::Unsupported.
io::Result<std::string> redact_page(pdf::Document& document, unsigned page_index, const std::vector<RedactRect>& rects,
                                    float rect_opacity, pdf::StreamForm form);

// The one-line summary, or the error text of the first failing check.
io::Result<std::string> redact_areas(const std::string& file_path, const std::string& output_path, unsigned page_index,
                                     const std::vector<RedactRect>& rects, float rect_opacity);

}  // namespace redact

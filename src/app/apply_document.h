// The redact_document command: the whole apply on one loaded document. Every listed page is
// redacted as redact_areas redacts it, the metadata stripped and the hidden information removed
// when asked, and the document saved once. Only the streams a step reads are decoded, and
// streams no step changes are written back as they came.
#pragma once

#include <string>
#include <vector>

#include "io/result.h"
#include "redact/rect.h"

namespace app {

// One redact_areas call's worth: the marks of one page and the opacity of their boxes.
struct PageMarks {
    unsigned page_index = 0;  // 0-based
    std::vector<redact::RedactRect> rects;
    float rect_opacity = 1;
};

struct DocumentRedaction {
    std::vector<PageMarks> pages;  // applied in this order; a page may be listed more than once
    bool strip_metadata = false;
    bool remove_hidden_information = false;
    std::vector<std::string> marked_texts;  // for the removal of hidden information
    bool compress = true;                   // rewritten streams deflated (FlateDecode)
};

// "Page 1: <summary> || Page 3: <summary> || Metadata stripped || Hidden information: <summary>":
// the redact_areas summary of each entry of `pages` with its 1-based page number, in order, then
// one part for each removal asked for. Errors: the first failing step's text, a page's prefixed
// with "Page N: "; "Cannot open PDF: {}", "Cannot save PDF: {}". Nothing is written on an error.
io::Result<std::string> redact_document(const std::string& file_path, const std::string& output_path,
                                        const DocumentRedaction& redaction);

}  // namespace app

// The redact_areas command: removes what lies under the rectangles from one page, paints a box
// over each and writes the whole document to a new file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/result.h"
#include "pdf/document.h"
#include "pdf/streams.h"
#include "redact/codes.h"
#include "redact/images.h"
#include "redact/rect.h"

namespace redact {

// What the engine does under a page's marks. A drawn area takes whatever lies under it: text,
// the pixels of images, vector graphics. A text mark takes only its text (and the images under
// an OCR layer's words).
enum class MarkKind { Area, Text };

// The kind redact_areas gives marks boxed at `rect_opacity`: areas under opaque boxes, text
// marks under translucent ones.
MarkKind kind_of_opacity(float rect_opacity);

// How one page's marks are taken and shown, beyond their box opacity.
struct PageOptions {
    std::optional<MarkKind> kind;    // absent: kind_of_opacity decides
    std::optional<Rgb> box_colour;   // absent: grey when opaque, black when translucent
    // Per rectangle (or empty): a reason code (UTF-8) to draw in its box; one that WinAnsiEncoding
    // cannot show fails the page before it changes.
    std::vector<std::optional<std::string>> codes;
    // Where the page's image redactions wait to be finished with the document's (images.h);
    // absent: they are finished with the page.
    ImageRedactionQueue* image_queue = nullptr;
};

// What one mark took.
struct MarkRecord {
    std::size_t mark = 0;           // index in the rectangles given
    std::size_t glyphs_removed = 0;  // at any depth, forms included
    std::string text_removed;       // those glyphs' text, in drawing order
};

struct PageReport {
    std::string summary;
    MarkKind kind = MarkKind::Area;
    std::vector<MarkRecord> marks;  // one per rectangle, in order
    // The reason codes for the page's boxes, to be added once nothing else reads the page again
    // (stamp_codes); codes that did not fit their box are counted and left out.
    pdf::OperationList codes;
    std::size_t codes_left_out = 0;
};

// One page as redact_page does it, with the options and the record of what each mark took. The
// codes are not yet on the page.
io::Result<PageReport> redact_page_marks(pdf::Document& document, unsigned page_index,
                                         const std::vector<RedactRect>& rects, float rect_opacity,
                                         const PageOptions& options, pdf::StreamForm form);

// The summary's part for codes left out ("| 1 code did not fit its box"); empty for none.
std::string codes_left_out_text(std::size_t count);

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
// The same with the marks' kind, the boxes' colour and reason codes (drawn after the page is
// done, in a content stream of their own after the page's).
io::Result<std::string> redact_areas(const std::string& file_path, const std::string& output_path, unsigned page_index,
                                     const std::vector<RedactRect>& rects, float rect_opacity,
                                     const PageOptions& options);

}  // namespace redact

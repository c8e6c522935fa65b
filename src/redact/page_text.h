// Text removal on one page of a document: the page's content and every form XObject it draws,
// at any depth, through one walk of the content interpreter.
//
// A form that loses glyphs is never changed in place: the marked placement draws a copy (a new
// object under a new resource name), so the same form drawn elsewhere, on this page or another,
// keeps its text. The streams that draw the copy are rewritten the same way, up to the page. A
// marked-content span that lost glyphs loses its /ActualText, /Alt and /E, so no viewer copies
// the removed words from it; a shared property dictionary is copied before it is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"
#include "redact/placements.h"
#include "redact/rect.h"

namespace redact {

struct PageTextResult {
    pdf::OperationList ops;        // the page's new content
    unsigned page_operations = 0;  // operations of the page's content that lost glyphs
    unsigned form_operations = 0;  // the same in the forms it draws
    unsigned bt_blocks = 0;        // BT operators of the page's content
    std::vector<std::int64_t> marked_content_ids;  // MCIDs of page spans that lost glyphs
    // What the same walk found for the image steps: image XObjects drawn at any depth, and the
    // page content's inline images in order, with the matrices they are drawn under.
    std::vector<imaging::ImagePlacement> images;
    std::vector<pdf::Matrix> inline_images;
    // Where the marks' boxes go (see mark_boxes): a text mark's over the glyphs it took.
    std::vector<RedactRect> boxes;
    // Per box: its mark took invisible glyphs (render modes 3 and 7). Such text is a layer over
    // what the reader sees, most often the OCR text of a scan, so what lies under the box in
    // images is what the mark was made for.
    std::vector<bool> box_over_invisible_text;
    std::vector<std::size_t> box_marks;  // per box: the index of its mark in the rectangles given
    // Per mark: the glyphs it took (at any depth) and their text, in drawing order.
    std::vector<std::size_t> mark_glyphs_removed;
    std::vector<std::string> mark_text_removed;
    // The glyphs near the marks (as glyphs_near keeps them) that stay, in drawing order: what
    // the rewritten page must show there, for the engine's check of its output.
    std::vector<pdf::Glyph> kept_near_marks;
};

// Where the content being redacted is drawn: a page's own content, or an annotation's appearance
// standing in for a page (appearance_cut.h).
struct ContentPlacement {
    pdf::Matrix base;  // from the content's space to the page
    // Every form that loses glyphs is copied, never changed in place: an appearance's forms may
    // be shown by annotations elsewhere, which the search for other drawers does not follow.
    bool copy_forms = false;
};

// Removes the glyphs the marks take (glyph_removal.h), in one walk of the page. A text mark whose
// text is not where it was marked fails the page (ErrorKind::BadArgument, naming the text). `ops` is the page's content as read; the page's
// /Resources may be replaced by an edited copy; the list is taken, and handed back as the result's
// ops when the page's own content did not change. Fails, changing nothing, when a form the page draws cannot be
// decoded (the error names it): text in it could lie under a mark. Rewritten forms are stored in `form`.
io::Result<PageTextResult> redact_page_text(pdf::Document& document, QPDFObjectHandle page,
                                            pdf::OperationList ops, std::span<const RedactRect> rects,
                                            pdf::StreamForm form = pdf::StreamForm::Plain,
                                            const ContentPlacement& placement = {});

// The first content a limit kept from the walk that may lie under a mark: the rest of a page cut
// short could be anywhere, a form too deep is bounded by its box. Content wholly off the marks
// may stay unread.
std::optional<pdf::SkippedContent> skipped_under_marks(const pdf::Drawing& drawing, std::span<const RedactRect> rects);

}  // namespace redact

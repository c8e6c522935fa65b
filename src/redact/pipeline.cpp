#include "redact/pipeline.h"

#include <algorithm>
#include <set>

#include "pdf/document.h"
#include "pdf/streams.h"
#include "redact/annotations.h"
#include "redact/appearance_cut.h"
#include "redact/boxes.h"
#include "redact/images.h"
#include "redact/ink_growth.h"
#include "redact/inline_images.h"
#include "redact/page_paths.h"
#include "redact/page_text.h"
#include "redact/self_check.h"
#include "redact/structure_text.h"

namespace redact {

namespace {

struct PageContent {
    std::vector<QPDFObjectHandle> ids;  // every reference of /Contents, in order
    std::vector<bool> read;             // per id: a stream whose operations were read
    pdf::OperationList ops;
    std::size_t operation_count = 0;
};

// Reads every content stream of the page, as one token stream: the streams of a /Contents array
// are one content, and an operation may begin in one and end in the next (its operands here, its
// operator there). A stream whose data cannot be decoded fails the read: text behind it could
// lie under a mark, and leaving it would report a redaction that did not happen.
io::Result<PageContent> read_page_content(QPDFObjectHandle page)
{
    PageContent content;
    content.ids = pdf::page_content_ids(page);
    content.read.assign(content.ids.size(), false);
    std::string joined;
    for (std::size_t i = 0; i < content.ids.size(); ++i) {
        QPDFObjectHandle id = content.ids[i];
        try {
            if (!id.isStream())
                continue;  // a reference to something else draws nothing
        } catch (const std::exception& error) {
            return io::fail(io::ErrorKind::InvalidDocument,
                            "content stream " + pdf::object_label(id) + ": " + error.what());
        }
        auto data = pdf::content_stream_data(id);
        if (!data)
            return io::fail(std::move(data.error()).prefixed("content stream " + pdf::object_label(id) + ": "));
        content.read[i] = true;
        if (!joined.empty())
            joined += '\n';
        joined += *data;
    }
    content.ops = pdf::parse_content(joined);
    content.operation_count = content.ops.size();
    return content;
}

bool has_inline_image(const pdf::OperationList& ops)
{
    return std::any_of(ops.begin(), ops.end(), [](const pdf::ContentOp& op) { return op.kind == pdf::OpKind::InlineImage; });
}

io::Result<std::string> encode(const pdf::OperationList& ops)
{
    try {
        return pdf::encode_content(ops);
    } catch (const std::exception& e) {
        return io::fail(io::ErrorKind::Internal, "Cannot encode content: " + std::string(e.what()));
    }
}

// How many pages list each content stream, counted once per document.
std::map<QPDFObjGen, unsigned>& content_users(pdf::Document& document)
{
    if (!document.content_users) {
        auto users = std::make_shared<std::map<QPDFObjGen, unsigned>>();
        std::set<QPDFObjGen> pages;
        for (auto& page : pdf::page_list(document)) {
            if (page.isIndirect() && !pages.insert(page.getObjGen()).second)
                continue;  // a page listed twice is one page
            std::set<QPDFObjGen> streams;
            for (auto& id : pdf::page_content_ids(page))
                if (streams.insert(id.getObjGen()).second)
                    ++(*users)[id.getObjGen()];
        }
        document.content_users = std::move(users);
    }
    return *document.content_users;
}

// The content streams of this page that other pages draw as well.
std::set<QPDFObjGen> streams_of_other_pages(pdf::Document& document, const PageContent& content)
{
    const auto& users = content_users(document);
    std::set<QPDFObjGen> shared;
    for (auto& id : content.ids)
        if (auto found = users.find(id.getObjGen()); found != users.end() && found->second > 1)
            shared.insert(id.getObjGen());
    return shared;
}

// Turns an existing content stream into a fresh one holding only the new data (its /Length is
// set on writing), keeping its object number.
void overwrite_content_stream(QPDFObjectHandle stream, const std::string& data, pdf::StreamForm form)
{
    QPDFObjectHandle dict = stream.getDict();
    for (const auto& key : dict.getKeys())
        if (key != "/Length")
            dict.removeKey(key);
    pdf::store_form_stream(stream, data, form);
}

// Stores the new content as the page's content stream. The first stream that this page alone
// draws is rewritten under its own number and the page's other such streams are deleted; a
// stream that other pages draw as well stays for them. Objects in /Contents that are not streams
// are not touched.
io::Status store_page_content(pdf::Document& document, QPDFObjectHandle page, const PageContent& content,
                              const std::string& data, pdf::StreamForm form)
{
    auto cannot_update = [] { return io::fail(io::ErrorKind::InvalidDocument, "Cannot update page object"); };
    try {
        QPDF& qpdf = document.get();
        std::set<QPDFObjGen> shared = streams_of_other_pages(document, content);

        std::optional<std::size_t> target;
        for (std::size_t i = 0; i < content.ids.size() && !target; ++i)
            if (content.read[i] && !shared.count(content.ids[i].getObjGen()))
                target = i;

        QPDFObjectHandle stream;
        if (target) {
            overwrite_content_stream(content.ids[*target], data, form);
            stream = content.ids[*target];
        } else {
            stream = pdf::new_content_stream(qpdf, data, form);
        }
        for (std::size_t i = 0; i < content.ids.size(); ++i) {
            QPDFObjGen og = content.ids[i].getObjGen();
            if (content.read[i] && og != stream.getObjGen() && !shared.count(og))
                qpdf.replaceObject(og, QPDFObjectHandle::newNull());
        }

        // The page draws the one stream from now on.
        std::map<QPDFObjGen, unsigned>& users = content_users(document);
        std::set<QPDFObjGen> left(shared.begin(), shared.end());
        left.erase(stream.getObjGen());
        for (const QPDFObjGen& og : left)
            if (auto found = users.find(og); found != users.end() && found->second > 0)
                --found->second;

        // With exactly one reference that now leads to the rewritten stream, /Contents stays
        // as loaded.
        if (content.ids.size() == 1 && target)
            return {};
        if (!page.isDictionary())
            return cannot_update();
        page.replaceKey("/Contents", stream);
        return {};
    } catch (const std::exception&) {
        return cannot_update();
    }
}

// A page's thumbnail image shows the page as it was before the redaction (ISO 32000-1 12.3.4).
void remove_thumbnail(QPDFObjectHandle page)
{
    try {
        if (page.isDictionary())
            page.removeKey("/Thumb");
    } catch (const std::exception&) {
    }
}

// The drawn areas (not text marks) of an area call: what lies under them is hidden from every
// reader, vector graphics included.
std::vector<RedactRect> opaque_drawn_areas(const std::vector<RedactRect>& rects, MarkKind kind)
{
    std::vector<RedactRect> drawn;
    if (kind == MarkKind::Area)
        std::copy_if(rects.begin(), rects.end(), std::back_inserter(drawn),
                     [](const RedactRect& r) { return !r.text_to_blank; });
    return drawn;
}

// A text mark that took an OCR layer's words hides the printed words beneath: its box grows
// over their ink in the scan (ink_growth.h), and both the pixels painted and the box stamped
// cover that. Select-all marks and drawn areas are where the user put them.
std::vector<RedactRect> grow_ocr_boxes_to_ink(std::vector<RedactRect> boxes, const std::vector<bool>& over_invisible,
                                              std::span<const imaging::ImagePlacement> images)
{
    std::vector<std::size_t> grown;
    std::vector<RedactRect> seeds;
    for (std::size_t b = 0; b < boxes.size(); ++b)
        if (over_invisible[b] && boxes[b].text_to_blank && !boxes[b].text_to_blank->empty()) {
            grown.push_back(b);
            seeds.push_back(boxes[b]);
        }
    if (seeds.empty() || images.empty())
        return boxes;
    std::vector<RedactRect> inked = grow_to_ink(images, seeds);
    for (std::size_t k = 0; k < grown.size() && k < inked.size(); ++k)
        boxes[grown[k]] = inked[k];
    return boxes;
}

std::string summary(unsigned main_blanked, unsigned form_blanked, unsigned annotations, unsigned bt_blocks,
                    std::size_t operations, std::size_t areas, unsigned paths_cut)
{
    return std::to_string(main_blanked + form_blanked) + " op(s) blanked (main stream: " +
           std::to_string(main_blanked) + ", XObjects: " + std::to_string(form_blanked) + ") | " +
           std::to_string(annotations) + " annotation(s) removed | " + std::to_string(bt_blocks) +
           " BT blocks scanned | " + std::to_string(operations) + " ops | " + std::to_string(areas) +
           " area(s) redacted | " + std::to_string(paths_cut) + " path(s) cut";
}

// The box of each mark that gets its code: of a mark stamped over several boxes (a text mark
// over lines or turned glyphs), the largest.
std::vector<std::optional<std::size_t>> code_boxes(std::size_t marks, const std::vector<RedactRect>& boxes,
                                                   const std::vector<std::size_t>& box_marks)
{
    std::vector<std::optional<std::size_t>> chosen(marks);
    for (std::size_t b = 0; b < boxes.size() && b < box_marks.size(); ++b) {
        std::size_t m = box_marks[b];
        if (m >= marks)
            continue;
        auto area = [&](std::size_t i) { return double(boxes[i].width) * double(boxes[i].height); };
        if (!chosen[m] || area(b) > area(*chosen[m]))
            chosen[m] = b;
    }
    return chosen;
}

}  // namespace

MarkKind kind_of_opacity(float rect_opacity)
{
    return box_mode(rect_opacity) == BoxMode::Opaque ? MarkKind::Area : MarkKind::Text;
}

std::string mesh_elements_text(unsigned count)
{
    if (count == 0)
        return {};
    return " | " + std::to_string(count) + (count == 1 ? " shading mesh element removed" : " shading mesh elements removed");
}

// What a tiling pattern's cell loses goes from every tile of that placement, not only from those
// under the areas: the summary says so.
std::string cell_content_text(unsigned paths, unsigned glyphs)
{
    std::string text;
    if (paths > 0)
        text += " | " + std::to_string(paths) + (paths == 1 ? " path" : " paths") + " cut in pattern cells";
    if (glyphs > 0)
        text += " | " + std::to_string(glyphs) + (glyphs == 1 ? " glyph" : " glyphs") + " removed from pattern cells";
    if (!text.empty())
        text += " (from every tile of that fill)";
    return text;
}

std::string codes_left_out_text(std::size_t count)
{
    if (count == 0)
        return {};
    return " | " + std::to_string(count) + (count == 1 ? " code did not fit its box" : " codes did not fit their boxes");
}

io::Result<std::string> redact_page(pdf::Document& document, unsigned page_index, const std::vector<RedactRect>& rects,
                                    float rect_opacity, pdf::StreamForm form)
{
    auto report = redact_page_marks(document, page_index, rects, rect_opacity, {}, form);
    if (!report)
        return io::fail(std::move(report.error()));
    return std::move(report->summary);
}

namespace {

// The bytes of each mark's reason code, known drawable before the page changes.
io::Result<std::vector<std::optional<std::string>>> code_bytes_of(const std::vector<RedactRect>& rects,
                                                                  const PageOptions& options)
{
    std::vector<std::optional<std::string>> code_bytes(rects.size());
    for (std::size_t m = 0; m < rects.size() && m < options.codes.size(); ++m) {
        if (!options.codes[m] || options.codes[m]->empty())
            continue;
        auto bytes = win_ansi_code(*options.codes[m]);
        if (!bytes)
            return io::fail(std::move(bytes.error()));
        code_bytes[m] = std::move(*bytes);
    }
    return code_bytes;
}

// What the cut under the drawn areas did, for the summary.
struct DrawnCut {
    unsigned paths_cut = 0;
    unsigned mesh_elements_dropped = 0;
    unsigned cell_glyphs_removed = 0;
    unsigned cell_paths_cut = 0;
};

// Cuts what the page paints under the drawn areas (nothing to do without any), leaving the
// page's new operations in `blanked`.
io::Result<DrawnCut> cut_under_drawn_areas(pdf::Document& document, QPDFObjectHandle page, unsigned page_index,
                                           PageTextResult& blanked, const std::vector<RedactRect>& drawn,
                                           const std::vector<RedactRect>& painted, pdf::StreamForm form)
{
    if (drawn.empty())
        return DrawnCut{};
    auto cut = cut_page_paths(document, page, std::move(blanked.ops), drawn, painted, form);
    if (!cut)
        return io::fail(std::move(cut.error()).prefixed("Cannot cut what is drawn under the areas on page " +
                                                       std::to_string(static_cast<unsigned long>(page_index) + 1) +
                                                       ": "));
    blanked.ops = std::move(cut->ops);
    return DrawnCut{cut->paths_cut, cut->mesh_elements_dropped, cut->cell_glyphs_removed, cut->cell_paths_cut};
}

// Inline images live in the content itself, so they are painted in the operations before they
// are stored. An image under a mark that stays as it was would keep what the mark hides: the
// command then writes nothing.
io::Status paint_page_inline_images(QPDFObjectHandle page, unsigned page_index, pdf::OperationList& ops,
                                    const PageTextResult& blanked, const std::vector<RedactRect>& painted)
{
    if (painted.empty() || !has_inline_image(ops))
        return {};
    ImageRedactionReport inline_images = paint_inline_images_of(page, ops, blanked.inline_images, painted);
    if (!inline_images.unpainted.empty())
        return io::fail(io::ErrorKind::Unsupported, unpainted_image_error(inline_images.unpainted.front(), page_index));
    return {};
}

// Images are painted under opaque boxes, and under the boxes of marks that took invisible text:
// a text mark on a scanned page selects the OCR layer, while the words the reader sees are the
// scan's pixels beneath it.
std::vector<RedactRect> painted_boxes(const std::vector<RedactRect>& boxes, MarkKind kind,
                                      const std::vector<bool>& over_invisible)
{
    std::vector<RedactRect> painted;
    for (std::size_t b = 0; b < boxes.size(); ++b)
        if (kind == MarkKind::Area || over_invisible[b])
            painted.push_back(boxes[b]);
    return painted;
}

// What each mark took, in the marks' order.
std::vector<MarkRecord> mark_records(std::size_t marks, PageTextResult& blanked)
{
    std::vector<MarkRecord> records;
    for (std::size_t m = 0; m < marks; ++m) {
        MarkRecord record;
        record.mark = m;
        if (m < blanked.mark_glyphs_removed.size()) {
            record.glyphs_removed = blanked.mark_glyphs_removed[m];
            record.text_removed = std::move(blanked.mark_text_removed[m]);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The codes' operations, each in its mark's largest box, counting those that do not fit.
void add_codes(PageReport& report, QPDFObjectHandle page, const std::vector<std::optional<std::string>>& code_bytes,
               const std::vector<RedactRect>& boxes, const std::vector<std::size_t>& box_marks, float rect_opacity,
               const PageOptions& options)
{
    if (std::none_of(code_bytes.begin(), code_bytes.end(), [](const auto& c) { return c.has_value(); }))
        return;
    const int rotate = page_rotation(page);
    const Rgb colour = code_colour(seen_box_colour(options.box_colour, rect_opacity));
    std::vector<std::optional<std::size_t>> chosen = code_boxes(code_bytes.size(), boxes, box_marks);
    for (std::size_t m = 0; m < code_bytes.size(); ++m) {
        if (!code_bytes[m] || !chosen[m])
            continue;
        auto ops = code_operations(*code_bytes[m], boxes[*chosen[m]], rotate, colour);
        if (!ops) {
            ++report.codes_left_out;
            continue;
        }
        report.codes.insert(report.codes.end(), std::make_move_iterator(ops->begin()),
                            std::make_move_iterator(ops->end()));
    }
}

// Stores the page's new content and paints the images placed under the painted areas (their
// repaints started earlier), or leaves them to the document's queue.
io::Status write_page(pdf::Document& document, QPDFObjectHandle page, unsigned page_index, const PageContent& content,
                      const pdf::OperationList& ops, StartedImageRedaction images, pdf::StreamForm form,
                      ImageRedactionQueue* queue)
{
    auto data = encode(ops);
    if (!data)
        return io::fail(std::move(data.error()));
    if (auto stored = store_page_content(document, page, content, *data, form); !stored)
        return stored;
    if (queue) {
        queue->add(std::move(images), page_index);
        return {};
    }
    ImageRedactionReport report = images.finish();
    if (!report.unpainted.empty())
        return io::fail(io::ErrorKind::Unsupported, unpainted_image_error(report.unpainted.front(), page_index));
    return {};
}

// What the page's annotations lost: those over the boxes, and what the appearances of the others
// drew under the drawn areas.
struct AnnotationCuts {
    unsigned removed = 0;
    AppearanceCuts appearances;
};

io::Result<AnnotationCuts> redact_annotations(pdf::Document& document, QPDFObjectHandle page, unsigned page_index,
                                              const std::vector<RedactRect>& boxes,
                                              const std::vector<RedactRect>& drawn, pdf::StreamForm form,
                                              ImageRedactionQueue* queue)
{
    const std::string page_number = std::to_string(static_cast<unsigned long>(page_index) + 1);
    auto removed = remove_annotations(document, page, boxes);
    if (!removed)
        return io::fail(std::move(removed.error()).prefixed("Cannot redact page " + page_number + ": "));
    auto appearances = cut_appearances(document, page, drawn, form, queue);
    if (!appearances)
        return io::fail(std::move(appearances.error())
                            .prefixed("Cannot cut what is drawn under the areas on page " + page_number + ": "));
    return AnnotationCuts{*removed, *appearances};
}

// The steps that read the page's images (the ink under OCR boxes, the copies beside drawn areas,
// the painting) read them as earlier pages left them. Only opaque marks and marks over invisible
// text get that far.
void settle_images_read(ImageRedactionQueue* queue, MarkKind kind, const PageTextResult& blanked)
{
    const std::vector<bool>& over_invisible = blanked.box_over_invisible_text;
    const bool reads_images =
        kind == MarkKind::Area || std::find(over_invisible.begin(), over_invisible.end(), true) != over_invisible.end();
    if (queue && reads_images)
        queue->settle(blanked.images);
}

// The page's summary: what its text, drawings and annotations lost.
std::string page_summary(const PageTextResult& blanked, std::size_t operations, std::size_t marks,
                         const DrawnCut& cut, const AnnotationCuts& annotations)
{
    return summary(blanked.page_operations, blanked.form_operations + annotations.appearances.text_operations,
                   annotations.removed, blanked.bt_blocks, operations, marks,
                   cut.paths_cut + annotations.appearances.paths_cut) +
           mesh_elements_text(cut.mesh_elements_dropped) + cell_content_text(cut.cell_paths_cut, cut.cell_glyphs_removed);
}

}  // namespace

io::Result<PageReport> redact_page_marks(pdf::Document& document, unsigned page_index,
                                         const std::vector<RedactRect>& rects, float rect_opacity,
                                         const PageOptions& options, pdf::StreamForm form)
{
    const MarkKind kind = options.kind.value_or(kind_of_opacity(rect_opacity));
    if (rects.empty())
        return io::fail(io::ErrorKind::BadArgument, "No redaction areas specified");
    auto code_bytes = code_bytes_of(rects, options);
    if (!code_bytes)
        return io::fail(std::move(code_bytes.error()));

    auto found = pdf::find_page(document, page_index);
    if (!found)
        return io::fail(std::move(found.error()));
    QPDFObjectHandle page = *found;

    auto read = read_page_content(page);
    if (!read)
        return io::fail(std::move(read.error()).prefixed("Cannot read page content: "));
    PageContent content = std::move(*read);
    auto text = redact_page_text(document, page, std::move(content.ops), rects, form);
    if (!text)
        return io::fail(std::move(text.error()).prefixed("Cannot read page content: "));
    PageTextResult blanked = std::move(*text);
    settle_images_read(options.image_queue, kind, blanked);
    // The boxes go where the marks took their glyphs (a text mark's rectangle only said where to
    // look for its text).
    std::vector<RedactRect> boxes = grow_ocr_boxes_to_ink(std::move(blanked.boxes), blanked.box_over_invisible_text,
                                                          blanked.images);
    const std::vector<RedactRect> painted = painted_boxes(boxes, kind, blanked.box_over_invisible_text);
    // The photos under the painted areas are repainted while the rest of the page is done.
    StartedImageRedaction images(blanked.images, painted);
    // Paths are cut before the boxes are stamped, which are paths under the areas themselves.
    const std::vector<RedactRect> drawn = opaque_drawn_areas(rects, kind);
    auto cut = cut_under_drawn_areas(document, page, page_index, blanked, drawn, painted, form);
    if (!cut)
        return io::fail(std::move(cut.error()));
    // Nothing is reported as done that the page, read again, does not show as done. It is read
    // before the boxes are stamped: they are paths under the areas by design.
    if (auto checked = check_page_output(page, blanked.ops, document.fonts(), drawn, rects, blanked.kept_near_marks); !checked)
        return io::fail(std::move(checked.error()));
    pdf::OperationList final_ops =
        stamp_redaction_boxes_in_place(document, page, std::move(blanked.ops), boxes, rect_opacity, options.box_colour);
    if (auto inline_painted = paint_page_inline_images(page, page_index, final_ops, blanked, painted); !inline_painted)
        return io::fail(std::move(inline_painted.error()));

    if (auto written = write_page(document, page, page_index, content, final_ops, std::move(images), form,
                                  options.image_queue);
        !written)
        return io::fail(std::move(written.error()));
    auto annotations = redact_annotations(document, page, page_index, boxes, drawn, form, options.image_queue);
    if (!annotations)
        return io::fail(std::move(annotations.error()));
    strip_structure_text(document, page, blanked.marked_content_ids);
    remove_thumbnail(page);

    PageReport report;
    report.kind = kind;
    report.marks = mark_records(rects.size(), blanked);
    add_codes(report, page, *code_bytes, boxes, blanked.box_marks, rect_opacity, options);
    report.summary = page_summary(blanked, content.operation_count, rects.size(), *cut, *annotations) +
                     codes_left_out_text(report.codes_left_out);
    return report;
}

io::Result<std::string> redact_areas(const std::string& file_path, const std::string& output_path, unsigned page_index,
                                     const std::vector<RedactRect>& rects, float rect_opacity)
{
    return redact_areas(file_path, output_path, page_index, rects, rect_opacity, {});
}

io::Result<std::string> redact_areas(const std::string& file_path, const std::string& output_path, unsigned page_index,
                                     const std::vector<RedactRect>& rects, float rect_opacity,
                                     const PageOptions& options)
{
    if (rects.empty())
        return io::fail(io::ErrorKind::BadArgument, "No redaction areas specified");

    auto opened = pdf::open_to_write(file_path);
    if (!opened)
        return io::fail(std::move(opened.error()));
    pdf::Document document = std::move(*opened);

    pdf::decode_all_streams(document);

    auto report = redact_page_marks(document, page_index, rects, rect_opacity, options, pdf::StreamForm::Plain);
    if (!report)
        return io::fail(std::move(report.error()));
    if (!report->codes.empty()) {
        auto page = pdf::find_page(document, page_index);
        if (!page)
            return io::fail(std::move(page.error()));
        if (auto stamped = stamp_codes(document, *page, report->codes, pdf::StreamForm::Plain); !stamped)
            return io::fail(std::move(stamped.error()));
    }

    if (auto saved = pdf::save_document(document, output_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF: "));
    return std::move(report->summary);
}

}  // namespace redact

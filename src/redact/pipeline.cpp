#include "redact/pipeline.h"

#include <algorithm>
#include <set>

#include "pdf/document.h"
#include "pdf/streams.h"
#include "redact/annotations.h"
#include "redact/boxes.h"
#include "redact/images.h"
#include "redact/inline_images.h"
#include "redact/page_text.h"

namespace redact {

namespace {

// Stands in the page's operation list for a content stream that could not be read (a filter
// this program does not undo, data that does not inflate). Such a stream is kept as it is, in
// its place among the page's content streams, rather than being lost from the page. The
// operation carries the stream's position in `kept`; it writes nothing if it is ever encoded.
const std::string k_kept_stream_marker = "\x01kept-content-stream";

pdf::ContentOp kept_stream_marker(std::size_t index)
{
    pdf::ContentOp op;
    op.kind = pdf::OpKind::Opaque;
    op.op = k_kept_stream_marker;
    op.operands.push_back(pdf::Object::integer(static_cast<std::int64_t>(index)));
    return op;
}

std::optional<std::size_t> kept_stream_index(const pdf::ContentOp& op, std::size_t kept_count)
{
    if (op.kind != pdf::OpKind::Opaque || op.op != k_kept_stream_marker || !op.raw.empty() ||
        op.operands.size() != 1 || !op.operands[0].is_integer())
        return std::nullopt;
    auto index = op.operands[0].integer_value();
    if (index < 0 || static_cast<std::size_t>(index) >= kept_count)
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

struct PageContent {
    std::vector<QPDFObjectHandle> ids;   // every reference of /Contents, in order
    std::vector<bool> read;              // per id: a stream whose operations were read
    std::vector<QPDFObjectHandle> kept;  // streams that could not be read, in order
    pdf::OperationList ops;              // with a marker where each kept stream sits
    std::size_t operation_count = 0;     // operations read, markers not counted
};

// A stream's empty operation list means "nothing there" only when the stream holds plain
// content: the parser returns everything it is given, so an empty list from unfiltered data is
// white space and comments. With a filter, it means the filter could not be undone.
bool is_unfiltered(QPDFObjectHandle stream)
{
    return stream.getDict().getKey("/Filter").isNull();
}

PageContent read_page_content(QPDFObjectHandle page)
{
    PageContent content;
    content.ids = pdf::page_content_ids(page);
    content.read.assign(content.ids.size(), false);
    for (std::size_t i = 0; i < content.ids.size(); ++i) {
        QPDFObjectHandle id = content.ids[i];
        try {
            if (!id.isStream())
                continue;
            auto ops = pdf::decode_content_stream(id);
            if (ops.empty() && !is_unfiltered(id)) {
                content.ops.push_back(kept_stream_marker(content.kept.size()));
                content.kept.push_back(id);
                continue;
            }
            content.read[i] = true;
            content.operation_count += ops.size();
            content.ops.insert(content.ops.end(), std::make_move_iterator(ops.begin()),
                               std::make_move_iterator(ops.end()));
        } catch (const std::exception&) {
            // An object QPDF cannot read contributes nothing.
        }
    }
    return content;
}

bool has_inline_image(const pdf::OperationList& ops)
{
    return std::any_of(ops.begin(), ops.end(), [](const pdf::ContentOp& op) { return op.kind == pdf::OpKind::InlineImage; });
}

// One piece of the page's new content: encoded operations, or a kept stream.
struct ContentPiece {
    std::string data;
    QPDFObjectHandle kept;  // set for a kept stream
};

// Splits the final operation list at the kept-stream markers and encodes the runs between
// them. A kept stream whose marker did not come back is placed right after the opening "q",
// so that it is still drawn, and still inside the saved graphics state.
std::expected<std::vector<ContentPiece>, std::string> encode_pieces(const pdf::OperationList& ops,
                                                                    const std::vector<QPDFObjectHandle>& kept)
{
    std::vector<bool> seen(kept.size(), false);
    for (const auto& op : ops)
        if (auto index = kept_stream_index(op, kept.size()))
            seen[*index] = true;

    std::vector<ContentPiece> pieces;
    // The runs are encoded straight from the list: copying them first would hold the page's
    // operations twice.
    std::size_t run_start = 0;
    auto flush = [&](std::size_t end) {
        if (end > run_start)
            pieces.push_back({pdf::encode_content(std::span(ops).subspan(run_start, end - run_start)), {}});
        run_start = end;
    };
    try {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (auto index = kept_stream_index(ops[i], kept.size())) {
                flush(i);
                pieces.push_back({{}, kept[*index]});
                run_start = i + 1;
                continue;
            }
            if (i == 0) {
                bool any_lost = false;
                for (std::size_t k = 0; k < kept.size(); ++k)
                    any_lost = any_lost || !seen[k];
                if (any_lost) {
                    flush(1);
                    for (std::size_t k = 0; k < kept.size(); ++k)
                        if (!seen[k])
                            pieces.push_back({{}, kept[k]});
                }
            }
        }
        flush(ops.size());
    } catch (const std::exception& e) {
        return std::unexpected("Cannot encode content: " + std::string(e.what()));
    }
    return pieces;
}

// The content streams that pages other than this one draw.
std::set<QPDFObjGen> streams_of_other_pages(pdf::Document& document, QPDFObjectHandle page)
{
    std::set<QPDFObjGen> used;
    for (auto& other : pdf::page_list(document)) {
        if (other.isIndirect() && other.getObjGen() == page.getObjGen())
            continue;
        for (auto& id : pdf::page_content_ids(other))
            used.insert(id.getObjGen());
    }
    return used;
}

// Turns an existing content stream into a fresh one holding only the new data (its /Length is
// set on writing), keeping its object number.
void overwrite_content_stream(QPDFObjectHandle stream, const std::string& data)
{
    QPDFObjectHandle dict = stream.getDict();
    for (const auto& key : dict.getKeys())
        if (key != "/Length")
            dict.removeKey(key);
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// Stores the new content as the page's content streams. The first stream that this page alone
// draws is rewritten under its own number and the page's other such streams are deleted; a
// stream that other pages draw as well stays for them. Streams that could not be read stay in
// their place. Objects in /Contents that are not streams are not touched.
std::optional<std::string> store_page_content(pdf::Document& document, QPDFObjectHandle page,
                                              const PageContent& content, const std::vector<ContentPiece>& pieces)
{
    try {
        QPDF& qpdf = document.get();
        std::set<QPDFObjGen> shared = streams_of_other_pages(document, page);
        std::set<QPDFObjGen> kept;
        for (const auto& stream : content.kept)
            kept.insert(stream.getObjGen());

        std::optional<std::size_t> target;
        for (std::size_t i = 0; i < content.ids.size() && !target; ++i)
            if (content.read[i] && !shared.count(content.ids[i].getObjGen()))
                target = i;

        std::vector<QPDFObjectHandle> streams;
        bool first_run = true;
        for (const auto& piece : pieces) {
            if (piece.kept.isInitialized()) {
                streams.push_back(piece.kept);
            } else if (first_run && target) {
                overwrite_content_stream(content.ids[*target], piece.data);
                streams.push_back(content.ids[*target]);
                first_run = false;
            } else {
                streams.push_back(pdf::new_content_stream(qpdf, piece.data));
                first_run = false;
            }
        }

        std::set<QPDFObjGen> keep = kept;
        if (target)
            keep.insert(content.ids[*target].getObjGen());
        for (std::size_t i = 0; i < content.ids.size(); ++i) {
            QPDFObjGen og = content.ids[i].getObjGen();
            if (content.read[i] && !keep.count(og) && !shared.count(og))
                qpdf.replaceObject(og, QPDFObjectHandle::newNull());
        }

        // With exactly one reference that now leads to the rewritten stream, /Contents stays
        // as loaded.
        bool contents_in_place = content.ids.size() == 1 && target && streams.size() == 1;
        if (contents_in_place)
            return std::nullopt;
        if (!page.isDictionary())
            return std::string("Cannot update page object");
        if (streams.size() == 1)
            page.replaceKey("/Contents", streams.front());
        else
            page.replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
        return std::nullopt;
    } catch (const std::exception&) {
        return std::string("Cannot update page object");
    }
}

std::string summary(unsigned main_blanked, unsigned form_blanked, unsigned annotations, unsigned bt_blocks,
                    std::size_t operations, std::size_t areas)
{
    return std::to_string(main_blanked + form_blanked) + " op(s) blanked (main stream: " +
           std::to_string(main_blanked) + ", XObjects: " + std::to_string(form_blanked) + ") | " +
           std::to_string(annotations) + " annotation(s) removed | " + std::to_string(bt_blocks) +
           " BT blocks scanned | " + std::to_string(operations) + " ops | " + std::to_string(areas) +
           " area(s) redacted";
}

}  // namespace

std::expected<std::string, std::string> redact_areas(const std::string& file_path, const std::string& output_path,
                                                     unsigned page_index, const std::vector<RedactRect>& rects,
                                                     float rect_opacity)
{
    if (rects.empty())
        return std::unexpected("No redaction areas specified");

    auto opened = pdf::open_document(file_path);
    if (!opened)
        return std::unexpected("Cannot open PDF: " + opened.error());
    pdf::Document document = std::move(*opened);
    if (auto refusal = pdf::refuse_encrypted(document))
        return std::unexpected(*refusal);

    pdf::decode_all_streams(document);

    auto found = pdf::find_page(document, page_index);
    if (!found)
        return std::unexpected(found.error());
    QPDFObjectHandle page = *found;

    PageContent content = read_page_content(page);
    PageTextResult blanked = redact_page_text(document, page, content.ops, rects);
    // From here on only the blanked operations are needed; a page may hold millions of them, so
    // no step keeps a second copy of the list.
    pdf::OperationList().swap(content.ops);
    pdf::OperationList final_ops =
        stamp_redaction_boxes_in_place(document, page, std::move(blanked.ops), rects, rect_opacity);
    // Inline images live in the content itself, so they are painted here, before it is stored.
    // An image under an opaque box that stays as it was would keep what the box hides: the
    // command then writes nothing.
    if (box_mode(rect_opacity) == BoxMode::Opaque && has_inline_image(final_ops)) {
        QPDFObjectHandle colour_spaces;
        try {
            QPDFObjectHandle resources = pdf::page_resources(page);
            if (resources.isDictionary())
                colour_spaces = resources.getKey("/ColorSpace");
        } catch (const std::exception&) {
        }
        ImageRedactionReport inline_images =
            paint_inline_images(final_ops, blanked.inline_images, rects, colour_spaces);
        if (!inline_images.unpainted.empty())
            return std::unexpected(unpainted_image_error(inline_images.unpainted.front(), page_index));
    }

    auto pieces = encode_pieces(final_ops, content.kept);
    if (!pieces)
        return std::unexpected(pieces.error());
    if (auto error = store_page_content(document, page, content, *pieces))
        return std::unexpected(*error);

    if (box_mode(rect_opacity) == BoxMode::Opaque) {
        ImageRedactionReport images = redact_placed_images(blanked.images, rects);
        if (!images.unpainted.empty())
            return std::unexpected(unpainted_image_error(images.unpainted.front(), page_index));
    }
    unsigned annotations = remove_annotations(document, page, rects);

    if (auto error = pdf::save_document(document, output_path))
        return std::unexpected("Cannot save PDF: " + *error);

    return summary(blanked.page_operations, blanked.form_operations, annotations, blanked.bt_blocks, content.operation_count,
                   rects.size());
}

}  // namespace redact

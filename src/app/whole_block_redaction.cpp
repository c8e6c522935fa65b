// The redact_area command: the coarse single-rectangle redaction. Every whole text block (BT … ET) of the
// page's own content that puts text under the rectangle (a glyph at least half under it, by the
// content interpreter's geometry, or a line or text start inside it) is dropped, a black box is
// painted over the rectangle when anything was dropped, and the result is written to a new file.
//
// No form XObjects, images or annotations: this is the blunt tool; redact_areas is the precise
// one.
#include "app/whole_block_redaction.h"

#include <set>

#include "pdf/matrix.h"
#include "inspect/pdf_values.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/object.h"
#include "pdf/streams.h"
#include "redact/glyph_removal.h"

namespace app {

namespace {

using pdf::Matrix;
using pdf::Point;

struct Area {
    float x, y, width, height;

    // Bounds count as inside; NaN never does.
    bool contains(pdf::Point p) const { return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height; }
};

struct BlockResult {
    pdf::OperationList ops;
    std::size_t text_blocks = 0;
    std::size_t removed_blocks = 0;
};

// The operations of the page's own content that put text under the area: those with a glyph
// at least half under it (the rule of the precise tool) and those whose line or text starts
// inside it.
std::set<std::size_t> operations_under(const pdf::OperationList& ops, QPDFObjectHandle page, const Area& area)
{
    std::vector<redact::RedactRect> marks{{area.x, area.y, area.width, area.height, std::nullopt}};
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts, {}, {pdf::WalkLimits{.max_form_depth = 0, .text_positions = true}},
                                               redact::glyphs_near(marks));
    std::set<std::size_t> hit;
    std::vector<bool> removed = redact::glyphs_to_remove(drawing.glyphs, marks);
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i] && drawing.glyphs[i].stream == 0)
            hit.insert(drawing.glyphs[i].op);
    for (const auto& start : drawing.line_starts)
        if (area.contains(start.origin))
            hit.insert(start.op);
    for (const auto& show : drawing.text_shows)
        if (show.in_text_object && area.contains(show.origin))
            hit.insert(show.op);
    return hit;
}

// Copies the operations, leaving out each text block that holds an operation of `hit`.
BlockResult drop_hit_blocks(const pdf::OperationList& ops, const std::set<std::size_t>& hit_ops)
{
    BlockResult result;
    bool in_block = false;
    pdf::OperationList pending;
    bool hit = false;

    // A block ends at its ET, at a BT that opens the next one before it was closed, or at the end
    // of the content; in every case it is kept or dropped by the same rule.
    auto close_block = [&] {
        if (hit)
            ++result.removed_blocks;
        else
            result.ops.insert(result.ops.end(), std::make_move_iterator(pending.begin()),
                              std::make_move_iterator(pending.end()));
        pending.clear();
        in_block = false;
    };

    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto& op = ops[i];
        const bool is_operator = op.kind == pdf::OpKind::Operator;
        if (is_operator && op.op == "BT") {
            if (in_block)
                close_block();
            ++result.text_blocks;
            in_block = true;
            pending.push_back(op);
            hit = false;
            continue;
        }
        if (!in_block) {
            result.ops.push_back(op);
            continue;
        }
        pending.push_back(op);
        hit = hit || hit_ops.count(i) > 0;
        if (is_operator && op.op == "ET")
            close_block();
    }
    if (in_block)
        close_block();
    return result;
}

}  // namespace

io::Result<std::string> redact_whole_blocks(const std::string& file_path, const std::string& output_path, unsigned page_index,
                                    float x, float y, float width, float height)
{
    auto opened = inspect::open_page(file_path, page_index);
    if (!opened)
        return io::fail(std::move(opened.error()));
    auto& [document, page] = *opened;
    if (auto refusal = pdf::refuse_locked(document); !refusal)
        return io::fail(std::move(refusal.error()));

    auto ops = pdf::parse_content(pdf::joined_page_content(page));
    Area area{x, y, width, height};
    BlockResult result = drop_hit_blocks(ops, operations_under(ops, page, area));
    if (result.removed_blocks > 0) {
        // An opaque black box over the area, ISO 32000-1 8.6.4.2 (rg) and 8.5.3.1 (f).
        auto number = [](float v) { return pdf::Object::real(v); };
        result.ops.emplace_back("q");
        result.ops.emplace_back("rg", std::vector<pdf::Object>{pdf::Object::integer(0), pdf::Object::integer(0),
                                                               pdf::Object::integer(0)});
        result.ops.emplace_back("re", std::vector<pdf::Object>{number(x), number(y), number(width), number(height)});
        result.ops.emplace_back("f");
        result.ops.emplace_back("Q");
    }
    std::string data = pdf::encode_content(result.ops);

    try {
        if (!page.isDictionary())
            return io::fail(io::ErrorKind::InvalidDocument, "Page object is not a dictionary");
        // The old content streams still hold the dropped blocks. Once /Contents no longer points
        // at them, the writer leaves out every one that nothing else refers to; one still used
        // by another page stays for that page.
        QPDFObjectHandle stream = pdf::new_content_stream(document.get(), data);
        page.replaceKey("/Contents", stream);
    } catch (const std::exception& e) {
        return io::fail(io::ErrorKind::InvalidDocument, "Cannot encode content: " + std::string(e.what()));
    }
    if (auto saved = pdf::save_document(document, output_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF: "));

    return std::to_string(result.removed_blocks) + " block(s) removed | " + std::to_string(result.text_blocks) +
           " BT blocks found | " + std::to_string(inspect::parsed_operation_count(ops)) + " ops total | Saved: " +
           output_path;
}

}  // namespace app

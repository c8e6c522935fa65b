// redact_area: the coarse single-rectangle redaction. Every whole text block (BT … ET) of the
// page's own content with a line origin inside the rectangle is dropped, a black box is painted
// over the rectangle when anything was dropped, and the result is written to a new file.
//
// No fonts, no glyph widths, no form XObjects, images or annotations: this is the blunt tool;
// redact_areas is the precise one.
#include "inspect/commands.h"

#include "inspect/matrix.h"
#include "inspect/pdf_values.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/object.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

struct Area {
    float x, y, width, height;

    // Bounds count as inside; NaN never does.
    bool contains(Point p) const { return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height; }
};

struct BlockResult {
    pdf::OperationList ops;
    std::size_t text_blocks = 0;
    std::size_t removed_blocks = 0;
};

// Copies the operations, leaving out each text block that has a line origin inside the area.
BlockResult drop_hit_blocks(const pdf::OperationList& ops, const Area& area)
{
    BlockResult result;
    MatrixStack stack;
    bool in_block = false;
    pdf::OperationList pending;
    bool hit = false;
    Matrix line;  // 2 × 2 part in a..d, the line origin in e, f
    float leading = 0;

    auto test_origin = [&] {
        if (area.contains(apply(stack.top(), {line.e, line.f})))
            hit = true;
    };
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

    for (const auto& op : ops) {
        const bool is_operator = op.kind == pdf::OpKind::Operator;
        const std::string& name = op.op;
        if (is_operator && name == "BT") {
            if (in_block)
                close_block();
            ++result.text_blocks;
            in_block = true;
            pending.push_back(op);
            hit = false;
            line = {};
            continue;
        }
        if (is_operator) {
            if (name == "q") {
                stack.push();
            } else if (name == "Q") {
                stack.pop();
            } else if (name == "cm") {
                Matrix m;
                if (read_matrix(op.operands, m))
                    stack.concat(m);
            }
        }
        if (!in_block) {
            result.ops.push_back(op);
            continue;
        }
        pending.push_back(op);
        if (!is_operator)
            continue;
        const auto& operands = op.operands;
        if (name == "ET") {
            close_block();
        } else if (name == "Tm") {
            Matrix m;
            if (read_matrix(operands, m))
                line = m;
            test_origin();
        } else if (name == "Td" || name == "TD" || name == "T*") {
            float tx = 0, ty = -leading;
            if (name != "T*") {
                tx = number_or_zero(operands, 0);
                ty = number_or_zero(operands, 1);
            }
            line.e += tx * line.a + ty * line.c;
            line.f += tx * line.b + ty * line.d;
            if (name == "TD")
                leading = -ty;
            test_origin();
        } else if (name == "TL") {
            if (!operands.empty() && operands[0].is_number())
                leading = operands[0].number();
        } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
            test_origin();
        }
    }
    if (in_block)
        close_block();
    return result;
}

}  // namespace

std::expected<std::string, std::string> redact_area(const std::string& file_path, const std::string& output_path,
                                                    unsigned page_index, float x, float y, float width, float height)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected("Cannot open PDF: " + document.error());
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return std::unexpected(page.error());

    auto ops = pdf::parse_content(pdf::joined_page_content(*page));
    Area area{x, y, width, height};
    BlockResult result = drop_hit_blocks(ops, area);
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
        if (!page->isDictionary())
            return std::unexpected(std::string("Page object is not a dictionary"));
        // The old content streams still hold the dropped blocks. Once /Contents no longer points
        // at them, the writer leaves out every one that nothing else refers to; one still used
        // by another page stays for that page.
        QPDFObjectHandle stream = pdf::new_content_stream(document->get(), data);
        page->replaceKey("/Contents", stream);
    } catch (const std::exception& e) {
        return std::unexpected("Cannot encode content: " + std::string(e.what()));
    }
    if (auto error = pdf::save_document(*document, output_path))
        return std::unexpected("Cannot save PDF: " + *error);

    return std::to_string(result.removed_blocks) + " block(s) removed | " + std::to_string(result.text_blocks) +
           " BT blocks found | " + std::to_string(parsed_operation_count(ops)) + " ops total | Saved: " +
           output_path;
}

}  // namespace inspect

// get_page_info and scan_page: a page's size from its own media box, and a one-text summary of
// its content (operation count, text blocks, XObject invocations, where text lines start).
#include "inspect/commands.h"

#include "inspect/matrix.h"
#include "inspect/pdf_values.h"
#include "inspect/text_format.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

// Media box corners taken when an element is missing or not a number: an A4 page in points.
constexpr float k_default_box[4] = {0, 0, 595, 842};

// The scan lists this many line positions and counts the rest.
constexpr std::size_t k_listed_positions = 20;

}  // namespace

std::expected<PageSize, std::string> get_page_info(const std::string& file_path, unsigned page_index)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected("Cannot open PDF: " + document.error());
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return std::unexpected(page.error());
    try {
        if (!page->isDictionary())
            return std::unexpected(std::string("Cannot read page: the page object is not a dictionary"));
        // Only the page's own, direct /MediaBox counts here; an inherited or indirect one is not
        // looked for.
        QPDFObjectHandle box = page->getKey("/MediaBox");
        if (box.isIndirect() || !box.isArray())
            return std::unexpected(std::string("No MediaBox found"));
        float corner[4];
        for (int i = 0; i < 4; ++i)
            corner[i] = array_number(box, i, k_default_box[i]);
        return PageSize{corner[2] - corner[0], corner[3] - corner[1]};
    } catch (const std::exception& e) {
        return std::unexpected("Cannot read page: " + std::string(e.what()));
    }
}

std::expected<std::string, std::string> scan_page(const std::string& file_path, unsigned page_index)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected("Cannot open PDF: " + document.error());
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return std::unexpected(page.error());
    auto ops = pdf::parse_content(pdf::joined_page_content(*page));

    // Text space only: the graphics state is not followed, so positions are as under the
    // identity CTM.
    std::size_t text_blocks = 0, invocations = 0;
    bool in_text = false;
    Matrix line;  // 2 × 2 part in a..d, translation in e, f
    float leading = 0;
    std::vector<Point> positions;
    auto move = [&](float tx, float ty) {
        line.e += tx * line.a + ty * line.c;
        line.f += tx * line.b + ty * line.d;
        positions.push_back({line.e, line.f});
    };
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator)
            continue;
        const std::string& name = op.op;
        if (name == "BT") {
            ++text_blocks;
            in_text = true;
            line = {};
        } else if (name == "ET") {
            in_text = false;
        } else if (name == "Do") {
            ++invocations;
        } else if (!in_text) {
            continue;
        } else if (name == "Tm") {
            Matrix m;
            if (read_matrix(op.operands, m)) {
                line = m;
                positions.push_back({m.e, m.f});
            }
        } else if (name == "Td" || name == "TD") {
            float ty = number_or_zero(op.operands, 1);
            move(number_or_zero(op.operands, 0), ty);
            if (name == "TD")
                leading = -ty;
        } else if (name == "T*") {
            move(0, -leading);
        }
    }

    std::string list;
    for (std::size_t i = 0; i < positions.size() && i < k_listed_positions; ++i) {
        if (i)
            list += ", ";
        list += "(" + whole(positions[i].x) + ", " + whole(positions[i].y) + ")";
    }
    if (positions.size() > k_listed_positions)
        list += " ... (+" + std::to_string(positions.size() - k_listed_positions) + ")";
    if (positions.empty())
        list = "none";

    return "ops=" + std::to_string(parsed_operation_count(ops)) + " | BT blocks=" + std::to_string(text_blocks) +
           " | XObject Do=" + std::to_string(invocations) + "\nText positions: " + list;
}

}  // namespace inspect

// get_page_info and scan_page: a page's size from its own media box, and a one-text summary of
// its content (operation count, text blocks, XObject invocations, where text lines start).
#include "inspect/commands.h"

#include "pdf/matrix.h"
#include "inspect/pdf_values.h"
#include "inspect/text_format.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

using pdf::Matrix;
using pdf::Point;

// Media box corners taken when an element is missing or not a number: an A4 page in points.
constexpr float k_default_box[4] = {0, 0, 595, 842};

// The scan lists this many line positions and counts the rest.
constexpr std::size_t k_listed_positions = 20;

}  // namespace

io::Result<PageSize> get_page_info(const std::string& file_path, unsigned page_index)
{
    auto opened = open_page(file_path, page_index);
    if (!opened)
        return io::fail(std::move(opened.error()));
    auto& [document, page] = *opened;
    try {
        if (!page.isDictionary())
            return io::fail(io::ErrorKind::InvalidDocument, "Cannot read page: the page object is not a dictionary");
        // Only the page's own, direct /MediaBox counts here; an inherited or indirect one is not
        // looked for.
        QPDFObjectHandle box = page.getKey("/MediaBox");
        if (box.isIndirect() || !box.isArray())
            return io::fail(io::ErrorKind::InvalidDocument, "No MediaBox found");
        float corner[4];
        for (int i = 0; i < 4; ++i)
            corner[i] = array_number(box, i, k_default_box[i]);
        return PageSize{corner[2] - corner[0], corner[3] - corner[1]};
    } catch (const std::exception& e) {
        return io::fail(io::ErrorKind::InvalidDocument, "Cannot read page: " + std::string(e.what()));
    }
}

io::Result<std::string> scan_page(const std::string& file_path, unsigned page_index)
{
    auto opened = open_page(file_path, page_index);
    if (!opened)
        return io::fail(std::move(opened.error()));
    auto& [document, page] = *opened;
    auto ops = pdf::parse_content(pdf::joined_page_content(page));

    // Line starts as the content interpreter places them on the page.
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts, {}, {pdf::WalkLimits{.max_form_depth = 0, .text_positions = true}},
                                               [](const pdf::Glyph&) { return false; });
    std::size_t invocations = 0;
    for (const auto& op : ops)
        if (op.kind == pdf::OpKind::Operator && op.op == "Do")
            ++invocations;
    std::size_t text_blocks = drawing.bt_ops.size();
    std::vector<Point> positions;
    for (const auto& start : drawing.line_starts)
        positions.push_back(start.origin);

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

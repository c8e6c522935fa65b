// dump_page_text and dump_text_ops: what the back end sees in a page, for developers who need to
// know why some text was or was not redacted. Both read only; every problem below the page lookup
// becomes a line of the report rather than an error.
#include "inspect/commands.h"

#include <map>

#include "inspect/matrix.h"
#include "inspect/pdf_values.h"
#include "inspect/text_format.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

using XObjectMap = std::map<std::string, QPDFObjectHandle>;

// A form's entries listed after this many are only counted.
constexpr std::size_t k_listed_form_entries = 30;
// dump_text_ops keeps operations this far outside the asked range, and this much of their bytes.
constexpr float k_range_margin = 50;
constexpr std::size_t k_bytes_shown = 120;

struct TextEntry {
    Point position;
    std::string text;
};

// The text of one shown string: its bytes as UTF-8; an operand of another kind in PDF syntax.
std::string shown_text(const pdf::Object& operand)
{
    return operand.is_string() ? utf8_lossy(operand.bytes()) : pdf::serialize(operand);
}

std::string tj_text(const std::vector<pdf::Object>& operands)
{
    if (operands.empty())
        return {};
    return shown_text(operands[0]);
}

std::string tj_array_text(const std::vector<pdf::Object>& operands)
{
    if (operands.empty())
        return {};
    if (!operands[0].is_array())
        return pdf::serialize(operands[0]);
    std::string text;
    for (const auto& item : operands[0].items())
        if (item.is_string())
            text += utf8_lossy(item.bytes());
    return text;
}

// One entry per Tj and TJ inside a text block, at its line's origin in the space of `start`.
// Showing text does not advance the origin: operations on one line share it.
std::vector<TextEntry> extract_text_entries(const pdf::OperationList& ops, const Matrix& start)
{
    std::vector<TextEntry> entries;
    MatrixStack stack(start);
    bool in_text = false;
    Matrix line;  // 2 × 2 part in a..d, the line origin in e, f
    float leading = 0;
    auto move = [&](float tx, float ty) {
        line.e += tx * line.a + ty * line.c;
        line.f += tx * line.b + ty * line.d;
    };
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator)
            continue;
        const auto& operands = op.operands;
        const std::string& name = op.op;
        if (name == "q") {
            stack.push();
        } else if (name == "Q") {
            stack.pop();
        } else if (name == "cm") {
            Matrix m;
            if (read_matrix(operands, m))
                stack.concat(m);
        } else if (name == "BT") {
            in_text = true;
            line = {};
        } else if (name == "ET") {
            in_text = false;
        } else if (!in_text) {
            continue;
        } else if (name == "Tm") {
            Matrix m;
            if (read_matrix(operands, m))
                line = m;
        } else if (name == "Td" || name == "TD") {
            float ty = number_or_zero(operands, 1);
            move(number_or_zero(operands, 0), ty);
            if (name == "TD")
                leading = -ty;
        } else if (name == "T*") {
            move(0, -leading);
        } else if (name == "TL") {
            if (!operands.empty() && operands[0].is_number())
                leading = operands[0].number();
        } else if (name == "Tj" || name == "TJ") {
            entries.push_back({apply(stack.top(), {line.e, line.f}),
                               name == "Tj" ? tj_text(operands) : tj_array_text(operands)});
        }
    }
    return entries;
}

std::string entry_line(const std::string& indent, const TextEntry& entry)
{
    return indent + "pos=(" + fixed(entry.position.x, 1) + "," + fixed(entry.position.y, 1) +
           ") text=" + quoted_text(entry.text) + "\n";
}

std::string matrix_text(const Matrix& m)
{
    return fixed(m.a, 2) + " " + fixed(m.b, 2) + " " + fixed(m.c, 2) + " " + fixed(m.d, 2) + " " + fixed(m.e, 2) +
           " " + fixed(m.f, 2);
}

std::string object_id(QPDFObjectHandle object)
{
    QPDFObjGen og = object.getObjGen();
    return "(" + std::to_string(og.getObj()) + ", " + std::to_string(og.getGen()) + ")";
}

pdf::OperationList form_operations(QPDFObjectHandle form)
{
    return pdf::parse_content(stream_bytes(form));
}

// The forms the page draws, each time it draws one, with the CTM in force and their text.
void report_forms(std::string& out, const pdf::OperationList& ops, const XObjectMap& xobjects)
{
    MatrixStack stack;
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator)
            continue;
        if (op.op == "q") {
            stack.push();
        } else if (op.op == "Q") {
            stack.pop();
        } else if (op.op == "cm") {
            Matrix m;
            if (read_matrix(op.operands, m))
                stack.concat(m);
        } else if (op.op == "Do") {
            if (op.operands.empty() || !op.operands[0].is_name())
                continue;
            const std::string& name = op.operands[0].bytes();
            auto it = xobjects.find(name);
            if (it == xobjects.end())
                continue;
            try {
                QPDFObjectHandle xobject = it->second;
                if (!xobject.isStream())
                    continue;
                std::string subtype = name_value(xobject.getDict().getKey("/Subtype")).value_or("?");
                out += "  XObj /" + name + " Subtype=" + subtype + " id=" + object_id(xobject) + "\n";
                out += "    CTM at Do: [" + matrix_text(stack.top()) + "]\n";
                if (subtype != "Form")
                    continue;
                Matrix form_matrix = stream_matrix(xobject);
                out += "    XObj/Matrix: [" + matrix_text(form_matrix) + "]\n";
                auto entries = extract_text_entries(form_operations(xobject), then(form_matrix, stack.top()));
                out += "    " + std::to_string(entries.size()) +
                       " text entries (in page space dupa transformare)\n";
                for (std::size_t i = 0; i < entries.size() && i < k_listed_form_entries; ++i)
                    out += entry_line("      ", entries[i]);
                if (entries.size() > k_listed_form_entries)
                    out += "      ... (+" + std::to_string(entries.size() - k_listed_form_entries) + " more)\n";
            } catch (const std::exception&) {
                // An XObject QPDF cannot read adds nothing more.
            }
        }
    }
}

void report_annotations(std::string& out, QPDFObjectHandle page)
{
    if (!page.hasKey("/Annots")) {
        out += "  No Annots entry\n";
        return;
    }
    QPDFObjectHandle annots = page.getKey("/Annots");
    int count = annots.isArray() ? annots.getArrayNItems() : 0;
    out += "  " + std::to_string(count) + " annotation(s)\n";
    for (int i = 0; i < count; ++i) {
        try {
            QPDFObjectHandle annotation = annots.getArrayItem(i);
            if (!annotation.isIndirect() || !annotation.isDictionary())
                continue;
            std::string rect;
            QPDFObjectHandle rect_array = annotation.getKey("/Rect");
            if (rect_array.isArray()) {
                for (int k = 0; k < rect_array.getArrayNItems(); ++k) {
                    auto value = number_value(rect_array.getArrayItem(k));
                    if (!value)
                        continue;
                    if (!rect.empty())
                        rect += ",";
                    rect += fixed(*value, 1);
                }
            }
            QPDFObjectHandle contents = annotation.getKey("/Contents");
            std::string text = contents.isString() ? utf8_lossy(contents.getStringValue()) : std::string();
            out += "  Annot id=" + object_id(annotation) + " Subtype=" +
                   name_value(annotation.getKey("/Subtype")).value_or("?") + " Rect=[" + rect +
                   "] Contents=" + quoted_text(text) + "\n";
        } catch (const std::exception&) {
        }
    }
}

// The hexadecimal bytes of a text-showing operation's first operand, as dump_text_ops shows them.
// `arrays` says whether a TJ array is spelled out or shown as "?".
enum class ArrayBytes { Spelled, Unknown };

std::string operation_bytes(const std::vector<pdf::Object>& operands, ArrayBytes arrays)
{
    if (operands.empty())
        return "?";
    const pdf::Object& first = operands[0];
    if (first.is_string())
        return hex_bytes(first.bytes());
    if (!first.is_array() || arrays == ArrayBytes::Unknown)
        return "?";
    std::string out;
    for (const auto& item : first.items()) {
        std::string part;
        if (item.is_string())
            part = "[" + hex_bytes(item.bytes()) + "]";
        else if (item.is_integer())
            part = "(" + std::to_string(item.integer_value()) + ")";
        else if (item.is_real())
            part = "(" + whole(item.number()) + ")";
        else
            continue;
        if (!out.empty())
            out += ' ';
        out += part;
    }
    return out;
}

struct FontState {
    std::string name = "?";
    float size = 0;

    void set(const std::vector<pdf::Object>& operands)
    {
        if (operands.empty() || !operands[0].is_name())
            return;
        name = operands[0].bytes();
        size = number_or_zero(operands, 1);
    }
};

std::string op_line(const std::string& op, Point p, const FontState& font, const std::string& bytes)
{
    bool has_zero_pair = bytes.find("00") != std::string::npos;
    return "op=" + op + " px=" + fixed(p.x, 2) + " py=" + fixed(p.y, 2) + " font=" + font.name + "/" +
           fixed(font.size, 1) + " null=" + (has_zero_pair ? "true" : "false") +
           " bytes=" + bytes.substr(0, k_bytes_shown) + "\n";
}

bool is_quote_operator(const std::string& op) { return op == "'" || op == "\""; }

// The page's own text operations whose line origin lies near [x_min, x_max].
void list_page_text_ops(std::string& out, const pdf::OperationList& ops, float x_min, float x_max)
{
    MatrixStack stack;
    Matrix line;  // 2 × 2 part in a..d, the line origin in e, f
    FontState font;
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator)
            continue;
        const auto& operands = op.operands;
        const std::string& name = op.op;
        if (name == "q") {
            stack.push();
        } else if (name == "Q") {
            stack.pop();
        } else if (name == "cm") {
            Matrix m;
            if (read_matrix(operands, m))
                stack.concat(m);
        } else if (name == "BT") {
            line = {};
        } else if (name == "Tm") {
            Matrix m;
            if (read_matrix(operands, m))
                line = m;
        } else if (name == "Td" || name == "TD") {
            if (operands.size() >= 2 && operands[0].is_number() && operands[1].is_number()) {
                float tx = operands[0].number(), ty = operands[1].number();
                line.e += tx * line.a + ty * line.c;
                line.f += tx * line.b + ty * line.d;
            }
        } else if (name == "Tf") {
            font.set(operands);
        } else if (name == "Tj" || name == "TJ" || is_quote_operator(name)) {
            Point p = apply(stack.top(), {line.e, line.f});
            if (!(x_min - k_range_margin <= p.x && p.x <= x_max + k_range_margin))
                continue;
            out += op_line(name, p, font, operation_bytes(operands, ArrayBytes::Spelled));
        }
    }
}

// Every text operation of the forms in the page's resources, wherever it lies: a coarse view
// in form space, with only "q", "Q", "BT", "Tm" and "Tf" followed.
void list_form_text_ops(std::string& out, const XObjectMap& xobjects)
{
    for (auto [resource_name, xobject] : xobjects) {
        try {
            if (!xobject.isStream() || !xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                continue;
        } catch (const std::exception&) {
            continue;
        }
        MatrixStack stack;
        Point origin;
        FontState font;
        for (const auto& op : form_operations(xobject)) {
            if (op.kind != pdf::OpKind::Operator)
                continue;
            const std::string& name = op.op;
            if (name == "q") {
                stack.push();
            } else if (name == "Q") {
                stack.pop();
            } else if (name == "BT") {
                origin = {};
            } else if (name == "Tm") {
                Matrix m;
                if (read_matrix(op.operands, m))
                    origin = {m.e, m.f};
            } else if (name == "Tf") {
                font.set(op.operands);
            } else if (name == "Tj" || name == "TJ") {
                out += "XOBJ=" + resource_name + " " +
                       op_line(name, apply(stack.top(), origin), font, operation_bytes(op.operands, ArrayBytes::Unknown));
            }
        }
    }
}

}  // namespace

std::expected<std::string, std::string> dump_page_text(const std::string& file_path, unsigned page_index)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected("Cannot open PDF: " + document.error());
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return std::unexpected(page.error());

    std::string out = "=== MAIN STREAM ===\n";
    auto ops = pdf::parse_content(pdf::joined_page_content(*page));
    auto entries = extract_text_entries(ops, Matrix{});
    out += "  " + std::to_string(entries.size()) + " text entries\n";
    for (const auto& entry : entries)
        out += entry_line("  ", entry);
    std::size_t invocations = 0;
    std::string invoked;
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator || op.op != "Do")
            continue;
        ++invocations;
        if (!op.operands.empty() && op.operands[0].is_name())
            invoked += "    Do /" + op.operands[0].bytes() + "\n";
    }
    out += "  Do calls (XObject invocations): " + std::to_string(invocations) + "\n" + invoked;

    auto xobjects = pdf::xobject_map(*page, pdf::ResourceScope::Inherited);
    out += "\n=== FORM XOBJECTS ===\n";
    out += "  XObject entries in Resources: " + std::to_string(xobjects.size()) + "\n";
    report_forms(out, ops, xobjects);

    out += "\n=== ANNOTATIONS ===\n";
    try {
        report_annotations(out, *page);
    } catch (const std::exception&) {
    }
    return out;
}

std::expected<std::string, std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min,
                                                      float x_max)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected(document.error());
    pdf::decode_all_streams(*document);
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return std::unexpected(std::string("page not found"));

    std::string out;
    list_page_text_ops(out, pdf::parse_content(pdf::joined_page_content(*page)), x_min, x_max);
    list_form_text_ops(out, pdf::xobject_map(*page, pdf::ResourceScope::Inherited));
    if (out.empty())
        return "No text ops found near x=" + shortest(x_min) + ".." + shortest(x_max);
    return out;
}

}  // namespace inspect

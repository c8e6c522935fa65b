// dump_page_text and dump_text_ops: what the back end sees in a page, for developers who need to
// know why some text was or was not redacted. Both read only; every problem below the page lookup
// becomes a line of the report rather than an error.
#include "inspect/commands.h"

#include <algorithm>
#include <map>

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

bool shows_text_entry(const pdf::ContentOp& op)
{
    return op.kind == pdf::OpKind::Operator && (op.op == "Tj" || op.op == "TJ");
}

// One entry per Tj and TJ inside a text block, where its text starts in the space of `start`, as
// the content interpreter lays it out (the text before it on the line moves it on).
std::vector<TextEntry> extract_text_entries(const pdf::OperationList& ops, QPDFObjectHandle resources,
                                            const Matrix& start)
{
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_content(ops, resources, fonts, start, {.text_positions = true},
                                                  pdf::GlyphFilter::none());
    std::vector<TextEntry> entries;
    for (const auto& show : drawing.text_shows) {
        const pdf::ContentOp& op = ops[show.op];
        if (show.in_text_object && shows_text_entry(op))
            entries.push_back({show.origin, op.op == "Tj" ? tj_text(op.operands) : tj_array_text(op.operands)});
    }
    return entries;
}

// The resources a form's content uses: its own, else those of whatever draws it.
QPDFObjectHandle form_resources(QPDFObjectHandle form, QPDFObjectHandle drawer)
{
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    return own.isDictionary() ? own : drawer;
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

// The XObjects the page draws, each time it draws one, with the CTM in force and, for forms,
// their text.
void report_forms(std::string& out, const pdf::OperationList& ops, QPDFObjectHandle resources)
{
    pdf::FontCache fonts;
    pdf::WalkLimits direct{.max_form_depth = 1};
    pdf::Drawing drawing =
        pdf::interpret_content(ops, resources, fonts, {}, direct, pdf::GlyphFilter::none());
    struct Draw {
        std::size_t op;
        QPDFObjectHandle xobject;
        Matrix ctm;
    };
    std::vector<Draw> draws;
    for (const auto& image : drawing.images)
        if (image.stream == 0)
            draws.push_back({image.op, image.image, image.matrix});
    for (const auto& stream : drawing.streams)
        if (stream.parent == 0 && !stream.soft_mask)
            draws.push_back({stream.parent_op, stream.form, stream.drawn_under});
    std::stable_sort(draws.begin(), draws.end(), [](const Draw& a, const Draw& b) { return a.op < b.op; });
    for (const auto& draw : draws) {
        try {
            const std::string& name = ops[draw.op].operands[0].bytes();
            QPDFObjectHandle xobject = draw.xobject;
            std::string subtype = name_value(xobject.getDict().getKey("/Subtype")).value_or("?");
            out.append("  XObj /").append(name).append(" Subtype=").append(subtype);
            out.append(" id=").append(object_id(xobject)).append("\n");
            out += "    CTM at Do: [" + matrix_text(draw.ctm) + "]\n";
            if (subtype != "Form")
                continue;
            Matrix form_matrix = stream_matrix(xobject);
            out += "    XObj/Matrix: [" + matrix_text(form_matrix) + "]\n";
            auto entries = extract_text_entries(form_operations(xobject), form_resources(xobject, resources),
                                                pdf::multiply(form_matrix, draw.ctm));
            out += "    " + std::to_string(entries.size()) + " text entries (in page space dupa transformare)\n";
            for (std::size_t i = 0; i < entries.size() && i < k_listed_form_entries; ++i)
                out += entry_line("      ", entries[i]);
            if (entries.size() > k_listed_form_entries)
                out += "      ... (+" + std::to_string(entries.size() - k_listed_form_entries) + " more)\n";
        } catch (const std::exception&) {
            // An XObject QPDF cannot read adds nothing more.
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
};

std::string op_line(const std::string& op, Point p, const FontState& font, const std::string& bytes)
{
    bool has_zero_pair = bytes.find("00") != std::string::npos;
    return "op=" + op + " px=" + fixed(p.x, 2) + " py=" + fixed(p.y, 2) + " font=" + font.name + "/" +
           fixed(font.size, 1) + " null=" + (has_zero_pair ? "true" : "false") +
           " bytes=" + bytes.substr(0, k_bytes_shown) + "\n";
}

// Each text operation of `ops` (quote operators too when asked), where its text starts.
std::vector<pdf::TextShow> text_operations(const pdf::OperationList& ops, QPDFObjectHandle resources)
{
    pdf::FontCache fonts;
    return pdf::interpret_content(ops, resources, fonts, {}, {.text_positions = true},
                                  pdf::GlyphFilter::none())
        .text_shows;
}

FontState font_of(const pdf::TextShow& show)
{
    FontState font;
    if (!show.font_name.empty()) {
        font.name = show.font_name;
        font.size = static_cast<float>(show.font_size);
    }
    return font;
}

// The page's own text operations whose text starts near [x_min, x_max].
void list_page_text_ops(std::string& out, const pdf::OperationList& ops, QPDFObjectHandle resources, float x_min,
                        float x_max)
{
    for (const auto& show : text_operations(ops, resources)) {
        const pdf::ContentOp& op = ops[show.op];
        Point p = show.origin;
        if (!(x_min - k_range_margin <= p.x && p.x <= x_max + k_range_margin))
            continue;
        out += op_line(op.op, p, font_of(show), operation_bytes(op.operands, ArrayBytes::Spelled));
    }
}

// Every Tj and TJ of the forms in the page's resources, wherever it lies, in form space.
void list_form_text_ops(std::string& out, const XObjectMap& xobjects, QPDFObjectHandle page_resources)
{
    for (auto [resource_name, xobject] : xobjects) {
        try {
            if (!xobject.isStream() || !xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                continue;
        } catch (const std::exception&) {
            continue;
        }
        auto ops = form_operations(xobject);
        for (const auto& show : text_operations(ops, form_resources(xobject, page_resources))) {
            const pdf::ContentOp& op = ops[show.op];
            if (!shows_text_entry(op))
                continue;
            out += "XOBJ=" + resource_name + " " +
                   op_line(op.op, show.origin, font_of(show), operation_bytes(op.operands, ArrayBytes::Unknown));
        }
    }
}

}  // namespace

io::Result<std::string> dump_page_text(const std::string& file_path, unsigned page_index)
{
    auto opened = open_page(file_path, page_index);
    if (!opened)
        return io::fail(std::move(opened.error()));
    auto& [document, page] = *opened;

    std::string out = "=== MAIN STREAM ===\n";
    auto ops = pdf::parse_content(pdf::joined_page_content(page));
    QPDFObjectHandle resources = pdf::page_resources(page);
    auto entries = extract_text_entries(ops, resources, Matrix{});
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

    auto xobjects = pdf::xobject_map(page, pdf::ResourceScope::Inherited);
    out += "\n=== FORM XOBJECTS ===\n";
    out += "  XObject entries in Resources: " + std::to_string(xobjects.size()) + "\n";
    report_forms(out, ops, resources);

    out += "\n=== ANNOTATIONS ===\n";
    try {
        report_annotations(out, page);
    } catch (const std::exception&) {
    }
    return out;
}

io::Result<std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min, float x_max)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return io::fail(std::move(document.error()));
    // Only the page's own streams are decoded, as they are read.
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return io::fail(io::ErrorKind::BadArgument, "page not found");

    std::string out;
    QPDFObjectHandle resources = pdf::page_resources(*page);
    list_page_text_ops(out, pdf::parse_content(pdf::joined_page_content(*page)), resources, x_min, x_max);
    list_form_text_ops(out, pdf::xobject_map(*page, pdf::ResourceScope::Inherited), resources);
    if (out.empty())
        return "No text ops found near x=" + shortest(x_min) + ".." + shortest(x_max);
    return out;
}

}  // namespace inspect

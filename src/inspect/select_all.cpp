// get_ctrl_a_marks: one rough rectangle per text-showing operation of a page, for the page's
// select-all shortcut.
//
// The rectangles come from a deliberately simple model, not from glyph geometry: no font is read,
// every run starts at its line's origin, and a run's width is estimated from the number of bytes
// it shows. The page's own content, the forms it draws (four levels deep) and the appearances of
// its visible widgets are walked; nothing is changed.
#include "inspect/commands.h"

#include <climits>
#include <cmath>
#include <map>

#include "inspect/matrix.h"
#include "inspect/pdf_values.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

using Run = std::array<float, 4>;
using XObjectMap = std::map<std::string, QPDFObjectHandle>;

// Forms nested deeper than this are not read: a form that draws itself stops here.
constexpr int k_max_form_depth = 4;

// Operations walked per command at most. Depth alone does not bound the work: a small form that
// draws itself a hundred times would be walked 100^4 times. Real pages stay far below this.
constexpr std::size_t k_walk_budget = 20'000'000;

// Annotation flags, ISO 32000-1 Table 165.
constexpr std::int32_t k_flag_hidden = 2;
constexpr std::int32_t k_flag_no_view = 32;

// Default width of a page without a usable /MediaBox: A4 in points.
constexpr float k_default_page_width = 595;

float page_width(QPDFObjectHandle page)
{
    try {
        QPDFObjectHandle box = page.getKey("/MediaBox");
        if (!box.isArray())
            return k_default_page_width;
        return std::fabs(array_number(box, 2, k_default_page_width) - array_number(box, 0, 0));
    } catch (const std::exception&) {
        return k_default_page_width;
    }
}

// The walk state of one operation list; a form's list gets a fresh one.
struct RunState {
    explicit RunState(Matrix start) : stack(start) {}

    MatrixStack stack;
    bool in_text = false;
    Matrix line;        // the line matrix; only its 2 × 2 part is read
    Point position;     // the line's origin: the line matrix's translation
    float font_size = 12;
    float leading = 0;

    void move_line(float tx, float ty)
    {
        position.x += tx * line.a + ty * line.c;
        position.y += tx * line.b + ty * line.d;
    }
};

class RunCollector {
public:
    RunCollector(float page_width, std::vector<Run>& runs) : m_page_width(page_width), m_runs(runs) {}

    void collect_text_runs(const pdf::OperationList& ops, int depth, const Matrix& start, const XObjectMap& xobjects)
    {
        if (depth > k_max_form_depth)
            return;
        RunState state(start);
        for (const auto& op : ops) {
            if (m_budget == 0)
                return;
            --m_budget;
            if (op.kind != pdf::OpKind::Operator)
                continue;
            step(state, op, depth, xobjects);
        }
    }

private:
    void step(RunState& state, const pdf::ContentOp& op, int depth, const XObjectMap& xobjects)
    {
        const auto& operands = op.operands;
        const std::string& name = op.op;
        if (name == "q") {
            state.stack.push();
        } else if (name == "Q") {
            state.stack.pop();
        } else if (name == "cm") {
            Matrix m;
            if (read_matrix(operands, m))
                state.stack.concat(m);
        } else if (name == "BT") {
            state.in_text = true;
            state.line = {};
            state.position = {};
        } else if (name == "ET") {
            state.in_text = false;
        } else if (name == "Do") {
            draw_form(state, operands, depth, xobjects);
        } else if (state.in_text) {
            text_step(state, op);
        }
    }

    void text_step(RunState& state, const pdf::ContentOp& op)
    {
        const auto& operands = op.operands;
        const std::string& name = op.op;
        if (name == "Tf") {
            if (operands.size() < 2)
                state.font_size = 1;
            else if (operands[1].is_number())
                state.font_size = std::fmax(std::fabs(operands[1].number()), 1.0f);
            else
                state.font_size = std::fmax(std::fabs(state.font_size), 1.0f);
        } else if (name == "TL") {
            if (operands.empty())
                state.leading = 0;
            else if (operands[0].is_number())
                state.leading = operands[0].number();
        } else if (name == "Tm") {
            Matrix m;
            if (read_matrix(operands, m)) {
                state.line = m;
                state.position = {m.e, m.f};
            }
        } else if (name == "Td") {
            state.move_line(number_or_zero(operands, 0), number_or_zero(operands, 1));
        } else if (name == "TD") {
            float ty = number_or_zero(operands, 1);
            state.move_line(number_or_zero(operands, 0), ty);
            state.leading = -ty;
        } else if (name == "T*") {
            state.move_line(0, -state.leading);
        } else if (name == "Tj") {
            if (!operands.empty() && operands[0].is_string())
                add_run(state, operands[0].bytes().size());
        } else if (name == "TJ") {
            if (!operands.empty() && operands[0].is_array()) {
                std::size_t n = 0;
                for (const auto& item : operands[0].items())
                    if (item.is_string())
                        n += item.bytes().size();
                add_run(state, n);
            }
        } else if (name == "'") {
            state.move_line(0, -state.leading);
            if (!operands.empty() && operands[0].is_string())
                add_run(state, operands[0].bytes().size());
        } else if (name == "\"") {
            state.move_line(0, -state.leading);
            if (operands.size() >= 3 && operands[2].is_string())
                add_run(state, operands[2].bytes().size());
        }
    }

    // Every run of a line starts at the line's origin: showing text does not advance it here.
    void add_run(const RunState& state, std::size_t byte_count)
    {
        if (byte_count == 0)
            return;
        const Matrix& ctm = state.stack.top();
        const Matrix& line = state.line;
        // Only the line matrix scales the run; the CTM moves it but does not size it.
        float s = std::fmax(state.font_size * std::fmax(std::sqrt(line.a * line.a + line.b * line.b), 0.1f), 4.0f);
        float x = ctm.a * state.position.x + ctm.c * state.position.y + ctm.e - 2;
        float y = ctm.b * state.position.x + ctm.d * state.position.y + ctm.f - 1;
        float width = std::fmin(std::fmax(0.8f * static_cast<float>(byte_count) * s, 20.0f),
                                std::fmax(m_page_width - x, 20.0f));
        m_runs.push_back({x, y, width, s + 2});
    }

    void draw_form(const RunState& state, const std::vector<pdf::Object>& operands, int depth,
                   const XObjectMap& xobjects)
    {
        if (operands.empty() || !operands[0].is_name())
            return;
        auto it = xobjects.find(operands[0].bytes());
        if (it == xobjects.end())
            return;
        QPDFObjectHandle form = it->second;
        try {
            if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                return;
        } catch (const std::exception&) {
            return;
        }
        if (depth + 1 > k_max_form_depth)
            return;
        // A form drawn many times is decoded once.
        auto [it_form, fresh] = m_forms.try_emplace(form.getObjGen());
        if (fresh) {
            it_form->second.ops = pdf::decode_content_stream(form);
            it_form->second.xobjects = pdf::xobject_map(form, pdf::ResourceScope::Own);
            it_form->second.matrix = stream_matrix(form);
        }
        const DecodedForm& decoded = it_form->second;
        collect_text_runs(decoded.ops, depth + 1, then(decoded.matrix, state.stack.top()), decoded.xobjects);
    }

    struct DecodedForm {
        pdf::OperationList ops;
        XObjectMap xobjects;
        Matrix matrix;
    };

    float m_page_width;
    std::vector<Run>& m_runs;
    std::map<QPDFObjGen, DecodedForm> m_forms;
    std::size_t m_budget = k_walk_budget;
};

// /F read as a number and saturated to a signed 32-bit integer; NaN and a missing /F give 0.
std::int32_t annotation_flags(QPDFObjectHandle annotation)
{
    auto value = number_value(annotation.getKey("/F"));
    if (!value || std::isnan(*value))
        return 0;
    if (*value >= 2147483648.0f)
        return INT32_MAX;
    if (*value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(*value);
}

// The appearance stream shown for the widget: /AP /N itself, or its entry for /AS.
std::optional<QPDFObjectHandle> normal_appearance(QPDFObjectHandle annotation)
{
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary())
        return std::nullopt;
    QPDFObjectHandle normal = ap.getKey("/N");
    if (normal.isStream())
        return normal;
    if (!normal.isDictionary())
        return std::nullopt;
    QPDFObjectHandle state = annotation.getKey("/AS");
    if (!state.isName())
        return std::nullopt;
    QPDFObjectHandle chosen = normal.getKey(state.getName());
    if (!chosen.isIndirect() || !chosen.isStream())
        return std::nullopt;
    return chosen;
}

// The matrix that places an appearance's bounding box on the annotation rectangle,
// ISO 32000-1 12.5.5 (Algorithm 8.1): /Matrix first, then the box fitted to /Rect.
Matrix appearance_placement(QPDFObjectHandle rect, QPDFObjectHandle appearance)
{
    QPDFObjectHandle bbox = appearance.getDict().getKey("/BBox");
    Matrix m = stream_matrix(appearance);
    float b0 = array_number(bbox, 0, 0), b1 = array_number(bbox, 1, 0);
    float b2 = array_number(bbox, 2, 0), b3 = array_number(bbox, 3, 0);
    Point corners[4] = {apply(m, {b0, b1}), apply(m, {b2, b1}), apply(m, {b0, b3}), apply(m, {b2, b3})};
    float x_min = corners[0].x, x_max = corners[0].x, y_min = corners[0].y, y_max = corners[0].y;
    for (const auto& p : corners) {
        x_min = std::fmin(x_min, p.x);
        x_max = std::fmax(x_max, p.x);
        y_min = std::fmin(y_min, p.y);
        y_max = std::fmax(y_max, p.y);
    }
    float r0 = array_number(rect, 0, 0), r1 = array_number(rect, 1, 0);
    float r2 = array_number(rect, 2, 0), r3 = array_number(rect, 3, 0);
    float left = std::fmin(r0, r2), bottom = std::fmin(r1, r3);
    float right = std::fmax(r0, r2), top = std::fmax(r1, r3);
    float sx = (right - left) / std::fmax(x_max - x_min, 0.000001f);
    float sy = (top - bottom) / std::fmax(y_max - y_min, 0.000001f);
    return then(m, Matrix{sx, 0, 0, sy, left - x_min * sx, bottom - y_min * sy});
}

void collect_widget_runs(QPDFObjectHandle page, RunCollector& collector)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
        try {
            QPDFObjectHandle annotation = annots.getArrayItem(i);
            if (!annotation.isIndirect() || !annotation.isDictionary())
                continue;
            if (!annotation.getKey("/Subtype").isNameAndEquals("/Widget"))
                continue;
            if (annotation_flags(annotation) & (k_flag_hidden | k_flag_no_view))
                continue;
            QPDFObjectHandle rect = annotation.getKey("/Rect");
            if (!rect.isArray() || rect.getArrayNItems() < 4)
                continue;
            auto appearance = normal_appearance(annotation);
            if (!appearance || !appearance->isStream())
                continue;
            QPDFObjectHandle bbox = appearance->getDict().getKey("/BBox");
            if (!bbox.isArray() || bbox.getArrayNItems() < 4)
                continue;
            Matrix placement = appearance_placement(rect, *appearance);
            auto ops = pdf::decode_content_stream(*appearance);
            auto xobjects = pdf::xobject_map(*appearance, pdf::ResourceScope::Own);
            collector.collect_text_runs(ops, 0, placement, xobjects);
        } catch (const std::exception&) {
            // A malformed annotation gives no runs; the others still count.
        }
    }
}

}  // namespace

std::expected<std::vector<std::array<float, 4>>, std::string> get_ctrl_a_marks(const std::string& file_path,
                                                                               std::uint32_t page_number)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return std::unexpected("Cannot open PDF: " + document.error());
    pdf::decode_all_streams(*document);

    std::vector<Run> runs;
    auto page = page_by_number(*document, page_number);
    if (!page)
        return runs;
    try {
        RunCollector collector(page_width(*page), runs);
        auto ops = pdf::parse_content(pdf::joined_page_content(*page));
        collector.collect_text_runs(ops, 0, Matrix{}, pdf::xobject_map(*page, pdf::ResourceScope::Inherited));
        collect_widget_runs(*page, collector);
    } catch (const std::exception&) {
        // Whatever was collected before a broken object stands.
    }
    return runs;
}

}  // namespace inspect

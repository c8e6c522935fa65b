#include "pdf/interpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include <qpdf/Buffer.hh>

#include "pdf/memory_budget.h"
#include "pdf/streams.h"

namespace pdf {

double Quad::area() const
{
    // Shoelace formula; the corners go round the box once.
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = corners[i];
        const Point& q = corners[(i + 1) % 4];
        sum += p.x * q.y - q.x * p.y;
    }
    return std::fabs(sum) / 2;
}

std::array<double, 4> Quad::bounds() const
{
    std::array<double, 4> box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& p : corners) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
    return box;
}

PathRole path_role(const std::string& op)
{
    if (op.empty() || op.size() > 2)
        return PathRole::None;
    if (op.size() == 1) {
        switch (op[0]) {
        case 'm': case 'l': case 'c': case 'v': case 'y': case 'h':
            return PathRole::Construct;
        case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n':
            return PathRole::Paint;
        case 'W':
            return PathRole::Clip;
        default:
            return PathRole::None;
        }
    }
    // Every operation passes through here on every walk: characters, not string comparisons.
    const char first = op[0];
    const char second = op[1];
    if (first == 'r' && second == 'e')
        return PathRole::Construct;
    if (second != '*')
        return PathRole::None;
    if (first == 'f' || first == 'B' || first == 'b')
        return PathRole::Paint;
    return first == 'W' ? PathRole::Clip : PathRole::None;
}

namespace {

// The path under construction in one stream: from its first operation to the painting one.
struct OpenPath {
    bool open = false;
    std::size_t first = 0;
    bool interleaved = false;
};

// The text state parameters (ISO 32000-1 Table 104), part of the graphics state.
struct TextState {
    double char_spacing = 0;    // Tc
    double word_spacing = 0;    // Tw
    double horizontal = 1;      // Tz / 100
    double leading = 0;         // TL
    const Font* font = nullptr;  // Tf
    std::string font_name;      // Tf, its resource name
    double font_size = 0;       // Tf
    int render_mode = 0;        // Tr
    double rise = 0;            // Ts
};

// A pattern set as the colour for filling or stroking by "scn" or "SCN" with a name operand
// (ISO 32000-1 8.6.8, Table 74); any other colour operator sets a colour that is no pattern.
struct PatternColour {
    bool set = false;
    int stream = 0;
    std::size_t op = 0;
    std::string name;
};

struct GraphicsState {
    Matrix ctm;
    TextState text;
    PatternColour fill;
    PatternColour stroke;
    Compositing compositing;
};

// A number in [0, 1] for an alpha constant; anything else leaves `current`.
double alpha_of(QPDFObjectHandle value, double current)
{
    if (!value.isNumber())
        return current;
    double alpha = value.getNumericValue();
    return std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : current;
}

// A blend mode (a name, or an array whose first known name a viewer takes): false for Normal and
// Compatible.
bool is_blending(QPDFObjectHandle mode)
{
    static const std::set<std::string> known = {"/Normal",   "/Compatible", "/Multiply",   "/Screen",    "/Overlay",
                                                "/Darken",   "/Lighten",    "/ColorDodge", "/ColorBurn", "/HardLight",
                                                "/SoftLight", "/Difference", "/Exclusion", "/Hue",       "/Saturation",
                                                "/Color",    "/Luminosity"};
    std::vector<QPDFObjectHandle> names = mode.isArray() ? mode.getArrayAsVector() : std::vector{mode};
    for (QPDFObjectHandle name : names)
        if (name.isName() && known.count(name.getName()))
            return name.getName() != "/Normal" && name.getName() != "/Compatible";
    return false;
}

// The compositing parameters an ExtGState dictionary sets over `current`.
Compositing with_state(const Compositing& current, QPDFObjectHandle state)
{
    Compositing c = current;
    c.fill_alpha = alpha_of(state.getKey("/ca"), c.fill_alpha);
    c.stroke_alpha = alpha_of(state.getKey("/CA"), c.stroke_alpha);
    if (state.hasKey("/BM"))
        c.blend = is_blending(state.getKey("/BM"));
    if (state.hasKey("/SMask"))
        c.soft_mask = !state.getKey("/SMask").isNameAndEquals("/None");
    if (QPDFObjectHandle width = state.getKey("/LW"); width.isNumber() && std::isfinite(width.getNumericValue()))
        c.line_width = std::abs(width.getNumericValue());
    if (QPDFObjectHandle limit = state.getKey("/ML"); limit.isNumber() && std::isfinite(limit.getNumericValue()))
        c.miter_limit = std::max(1.0, limit.getNumericValue());
    if (QPDFObjectHandle cap = state.getKey("/LC"); cap.isInteger())
        c.line_cap = static_cast<int>(std::clamp<long long>(cap.getIntValue(), 0, 2));
    if (QPDFObjectHandle join = state.getKey("/LJ"); join.isInteger())
        c.line_join = static_cast<int>(std::clamp<long long>(join.getIntValue(), 0, 2));
    // /D is [dash-array phase], what "d" takes as its two operands.
    if (QPDFObjectHandle dash = state.getKey("/D"); dash.isArray() && dash.getArrayNItems() == 2) {
        OperationList set = parse_content(dash.getArrayItem(0).unparse() + " " + dash.getArrayItem(1).unparse() + " d");
        if (set.size() == 1 && set[0].op == "d" && set[0].operands.size() == 2 && set[0].operands[0].is_array() &&
            set[0].operands[1].is_number())
            c.dash = std::move(set[0]);
    }
    return c;
}

// A form XObject that is a transparency group paints from the default alpha, blend mode and soft
// mask (ISO 32000-1 11.6.6), as does a soft mask's group; the line geometry carries over.
bool is_transparency_group(QPDFObjectHandle dict)
{
    QPDFObjectHandle group = dict.getKey("/Group");
    return group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency");
}

Compositing without_transparency(Compositing c)
{
    c.fill_alpha = 1;
    c.stroke_alpha = 1;
    c.blend = false;
    c.soft_mask = false;
    return c;
}

// The text object's matrices (ISO 32000-1 9.4.2); not part of the graphics state.
struct TextObject {
    Matrix tm;
    Matrix tlm;
    bool open = false;  // between BT and ET
};

double operand_number(const ContentOp& op, std::size_t i)
{
    if (i >= op.operands.size() || !op.operands[i].is_number())
        return 0;
    double value = op.operands[i].number();
    return std::isfinite(value) ? value : 0;
}

bool has_number(const ContentOp& op, std::size_t i)
{
    return i < op.operands.size() && op.operands[i].is_number() && std::isfinite(op.operands[i].number());
}

Matrix translation(double x, double y)
{
    return Matrix{1, 0, 0, 1, x, y};
}

// Text whose font is missing is laid out with Helvetica's metrics, as viewers substitute a
// standard font for it: with no widths at all it would have no extent to redact.
const Font& default_font()
{
    static const Font font = load_font(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    return font;
}

// A form's /BBox in page space through its /Matrix and the CTM; nothing without a usable box.
std::optional<Quad> form_bounds(QPDFObjectHandle dict, const Matrix& ctm)
{
    try {
        auto box = bounding_box(dict);
        if (!box)
            return std::nullopt;
        Matrix m = multiply(form_matrix(dict), ctm);
        return Quad{{apply(m, {box->x0, box->y0}), apply(m, {box->x1, box->y0}), apply(m, {box->x1, box->y1}),
                     apply(m, {box->x0, box->y1})}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

thread_local ConfiguredLimits t_limits;

class Walker {
public:
    Walker(Drawing& drawing, FontCache& fonts, const WalkLimits& limits, const GlyphFilter& keep)
        : m_drawing(drawing), m_fonts(fonts), m_limits(limits), m_keep(keep)
    {
    }

    void run(const OperationList& ops, QPDFObjectHandle resources, const Matrix& base)
    {
        VisitedStream page;
        page.ops = &ops;
        page.resources = resources;
        page.matrix = base;
        m_drawing.streams.push_back(page);
        GraphicsState state;
        state.ctm = base;
        walk(0, state, -1);
    }

private:
    Drawing& m_drawing;
    FontCache& m_fonts;
    WalkLimits m_limits;
    const GlyphFilter& m_keep;
    std::size_t m_visited = 0;
    std::vector<QPDFObjGen> m_form_chain;  // forms being walked, outermost first
    std::map<QPDFObjGen, const OperationList*> m_parsed;
    std::map<std::pair<int, std::size_t>, int> m_entered_cells;  // the "scn" and "SCN" whose cells were walked

    // Walks stream `index` from the given graphics state; `open_span` is the marked-content span
    // in force where the stream is drawn.
    void walk(int index, GraphicsState start, int open_span)
    {
        const OperationList& ops = *m_drawing.streams[static_cast<std::size_t>(index)].ops;
        std::vector<GraphicsState> stack;
        stack.push_back(std::move(start));
        std::vector<int> spans;  // spans opened in this stream
        TextObject text;
        OpenPath path;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            bool over_memory = (m_visited & 0xFFFF) == 0xFFFF && !memory_within_budget();
            if (++m_visited > m_limits.max_operations || over_memory) {
                if (!m_drawing.cut_short)
                    m_drawing.skipped.push_back(
                        {over_memory ? SkippedContent::Limit::Memory : SkippedContent::Limit::Operations, std::nullopt});
                m_drawing.cut_short = true;
                return;
            }
            const ContentOp& op = ops[i];
            int current_span = spans.empty() ? open_span : spans.back();
            track_path(index, ops, i, stack.back(), path);
            if (op.kind == OpKind::InlineImage) {
                m_drawing.inline_images.push_back({index, i, stack.back().ctm});
                continue;
            }
            if (op.kind == OpKind::Opaque) {
                // What this stream draws from here on is unknown: anywhere on a page, within the
                // box of a form.
                const VisitedStream& stream = m_drawing.streams[static_cast<std::size_t>(index)];
                std::optional<Quad> bounds;
                if (index > 0)
                    bounds = form_bounds(QPDFObjectHandle(stream.form).getDict(), stream.drawn_under);
                m_drawing.skipped.push_back({SkippedContent::Limit::Unreadable, bounds});
                continue;
            }
            if (op.kind != OpKind::Operator)
                continue;
            const auto& table = operator_table();
            if (auto found = table.find(op.op); found != table.end() && has_numbers(op, found->second.numbers))
                (this->*found->second.handle)(Step{index, i, op, stack, text, spans, current_span});
            if (m_drawing.cut_short)
                return;
        }
    }

    // Follows the current path: a path starts with its first construction operation and ends
    // with a painting one; a painting operation without a path paints nothing.
    void track_path(int stream, const OperationList& ops, std::size_t op_index, const GraphicsState& gs, OpenPath& path)
    {
        const ContentOp& op = ops[op_index];
        PathRole role = op.kind == OpKind::Operator ? path_role(op.op) : PathRole::None;
        switch (role) {
        case PathRole::Construct:
            if (!path.open)
                path = {true, op_index, false};
            break;
        case PathRole::Paint:
            if (path.open) {
                m_drawing.paths.push_back({stream, path.first, op_index, gs.ctm, gs.compositing, path.interleaved});
                pattern_paint(op.op, gs, ops, path.first, op_index);
            }
            path = {};
            break;
        case PathRole::Clip:
            break;
        case PathRole::None:
            path.interleaved = path.interleaved || path.open;
            break;
        }
    }

    // The page-space bounds of the points of the path built by operations `first` to `last`
    // (control points included, so the curves lie within); nothing when an operand is unusable.
    static std::optional<Box> path_reach(const OperationList& ops, std::size_t first, std::size_t last, const Matrix& ctm)
    {
        Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto add = [&](double x, double y) {
            Point p = apply(ctm, {x, y});
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
        };
        for (std::size_t k = first; k < last && k < ops.size(); ++k) {
            const ContentOp& op = ops[k];
            if (op.kind != OpKind::Operator || path_role(op.op) != PathRole::Construct || op.op == "h")
                continue;
            const std::vector<Object>& v = op.operands;
            if (v.size() % 2 != 0 || !std::ranges::all_of(v, [](const Object& o) { return o.is_number(); }))
                return std::nullopt;
            auto at = [&v](std::size_t n) { return static_cast<double>(v[n].number()); };
            if (op.op == "re" && v.size() == 4) {
                for (auto [x, y] : {std::pair{at(0), at(1)}, {at(0) + at(2), at(1)}, {at(0), at(1) + at(3)},
                                    {at(0) + at(2), at(1) + at(3)}})
                    add(x, y);
                continue;
            }
            for (std::size_t n = 0; n + 1 < v.size(); n += 2)
                add(at(n), at(n + 1));
        }
        if (!(box.x1 >= box.x0) || !(box.y1 >= box.y0) || !std::isfinite(box.x0) || !std::isfinite(box.x1) ||
            !std::isfinite(box.y0) || !std::isfinite(box.y1))
            return std::nullopt;
        return box;
    }

    // A path filled or stroked with a pattern paints that pattern: a fill within the bounds of
    // the path (built by operations `first` up to the painting one, `last`), a stroke anywhere its
    // width takes it.
    void pattern_paint(const std::string& paint, const GraphicsState& gs, const OperationList& ops, std::size_t first,
                       std::size_t last)
    {
        const bool fills = paint != "S" && paint != "s" && paint != "n";
        const bool strokes = paint == "S" || paint == "s" || paint == "B" || paint == "B*" || paint == "b" ||
                             paint == "b*";
        if (fills && gs.fill.set)
            shading_pattern(gs.fill, path_reach(ops, first, last, gs.ctm));
        if (strokes && gs.stroke.set)
            shading_pattern(gs.stroke, std::nullopt);
    }

    void shading_pattern(const PatternColour& colour, std::optional<Box> reach)
    {
        try {
            QPDFObjectHandle pattern = resource(colour.stream, "/Pattern", colour.name);
            if (pattern.isStream()) {
                tiling_pattern(colour, pattern, reach);
                return;
            }
            if (!pattern.isDictionary() || !pattern.getKey("/PatternType").isInteger() ||
                pattern.getKey("/PatternType").getIntValue() != 2)
                return;
            Matrix space = multiply(form_matrix(pattern),
                                    m_drawing.streams[static_cast<std::size_t>(colour.stream)].matrix);
            m_drawing.shadings.push_back({ShadingPaint::Source::Pattern, colour.stream, colour.op, colour.name,
                                          pattern, pattern.getKey("/Shading"), space});
        } catch (const std::exception&) {
            // A pattern QPDF cannot read paints nothing.
        }
    }

    // A tiling pattern's cell is drawn in pattern space, from the initial graphics state, with
    // the pattern's own resources (ISO 32000-1 8.7.3.1).
    void tiling_pattern(const PatternColour& colour, QPDFObjectHandle pattern, std::optional<Box> reach)
    {
        if (!m_limits.pattern_cells)
            return;
        if (auto entered = m_entered_cells.find({colour.stream, colour.op}); entered != m_entered_cells.end()) {
            if (entered->second >= 0)
                widen_reach(m_drawing.streams[static_cast<std::size_t>(entered->second)], reach);
            return;
        }
        m_entered_cells[{colour.stream, colour.op}] = -1;
        QPDFObjectHandle dict = pattern.getDict();
        if (!dict.getKey("/PatternType").isInteger() || dict.getKey("/PatternType").getIntValue() != 1)
            return;
        const VisitedStream& setter = m_drawing.streams[static_cast<std::size_t>(colour.stream)];
        int depth = setter.depth + 1;
        Matrix space = multiply(form_matrix(dict), setter.matrix);
        if (depth > m_limits.max_form_depth) {
            m_drawing.skipped.push_back({SkippedContent::Limit::FormDepth, std::nullopt});
            return;
        }
        QPDFObjGen og = pattern.getObjGen();
        if (std::find(m_form_chain.begin(), m_form_chain.end(), og) != m_form_chain.end())
            return;
        QPDFObjectHandle own = dict.getKey("/Resources");
        VisitedStream visit;
        visit.form = pattern;
        visit.ops = &parsed_form(pattern);
        visit.resources = own.isDictionary() ? own : setter.resources;
        visit.parent = colour.stream;
        visit.parent_op = colour.op;
        visit.matrix = space;
        visit.drawn_under = setter.matrix;
        visit.depth = depth;
        visit.pattern_cell = true;
        visit.cell_reach = reach;
        m_drawing.streams.push_back(visit);
        int index = static_cast<int>(m_drawing.streams.size() - 1);
        m_entered_cells[{colour.stream, colour.op}] = index;
        GraphicsState inner;
        inner.ctm = space;
        m_form_chain.push_back(og);
        walk(index, inner, -1);
        m_form_chain.pop_back();
    }

    // A cell painted again: its reach grows to take the new paint in.
    static void widen_reach(VisitedStream& cell, std::optional<Box> reach)
    {
        if (!cell.cell_reach)
            return;
        if (!reach) {
            cell.cell_reach.reset();
            return;
        }
        Box& r = *cell.cell_reach;
        r = {std::min(r.x0, reach->x0), std::min(r.y0, reach->y0), std::max(r.x1, reach->x1), std::max(r.y1, reach->y1)};
    }

    int open_marked_span(int stream, std::size_t op_index, const ContentOp& op, int parent)
    {
        MarkedSpan span;
        span.stream = stream;
        span.begin_op = op_index;
        span.parent = parent;
        if (!op.operands.empty() && op.operands[0].is_name())
            span.tag = op.operands[0].bytes();
        if (op.op == "BDC" && op.operands.size() >= 2) {
            const Object& props = op.operands[1];
            if (props.is_dictionary()) {
                if (const Object* mcid = props.find("MCID"); mcid && mcid->is_integer())
                    span.mcid = mcid->integer_value();
                span.replacement_text = std::ranges::any_of(k_replacement_text_keys,
                                                            [&](std::string_view key) { return props.find(key); });
            } else if (props.is_name()) {
                span.named_properties = true;
                span.properties_name = props.bytes();
                QPDFObjectHandle dict = named_properties(stream, props.bytes());
                if (dict.isDictionary()) {
                    span.properties = dict;
                    QPDFObjectHandle mcid = dict.getKey("/MCID");
                    if (mcid.isInteger())
                        span.mcid = mcid.getIntValue();
                    span.replacement_text = std::ranges::any_of(k_replacement_text_keys, [&](std::string_view key) {
                        return dict.hasKey("/" + std::string(key));
                    });
                }
            }
        }
        m_drawing.spans.push_back(std::move(span));
        return static_cast<int>(m_drawing.spans.size() - 1);
    }

    QPDFObjectHandle resource(int stream, const char* category, const std::string& name)
    {
        try {
            QPDFObjectHandle resources = m_drawing.streams[static_cast<std::size_t>(stream)].resources;
            if (!resources.isDictionary())
                return QPDFObjectHandle::newNull();
            QPDFObjectHandle dict = resources.getKey(category);
            if (!dict.isDictionary())
                return QPDFObjectHandle::newNull();
            return dict.getKey("/" + name);
        } catch (const std::exception&) {
            return QPDFObjectHandle::newNull();
        }
    }

    QPDFObjectHandle named_properties(int stream, const std::string& name)
    {
        return resource(stream, "/Properties", name);
    }

    // What an operator's handler works on: the operation, and the walk's state where it stands.
    struct Step {
        int stream;
        std::size_t index;
        const ContentOp& op;
        std::vector<GraphicsState>& stack;
        TextObject& text;
        std::vector<int>& spans;  // spans opened in this stream
        int span;                 // the marked-content span in force

        GraphicsState& gs() const { return stack.back(); }
        TextState& ts() const { return stack.back().text; }
        double number(std::size_t i) const { return operand_number(op, i); }
    };

    // An operator the walk follows: its handler, and how many leading operands must be numbers
    // (an operation without them is malformed and changes nothing, as viewers read it). Other
    // operand checks are the handler's own.
    struct OperatorEntry {
        void (Walker::*handle)(const Step&);
        std::size_t numbers = 0;
    };

    static bool has_numbers(const ContentOp& op, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (!has_number(op, i))
                return false;
        return true;
    }

    static const std::unordered_map<std::string_view, OperatorEntry>& operator_table()
    {
        static const std::unordered_map<std::string_view, OperatorEntry> table = {
            {"q", {&Walker::save_state}},
            {"Q", {&Walker::restore_state}},
            {"cm", {&Walker::concat_matrix}},
            {"BT", {&Walker::begin_text}},
            {"ET", {&Walker::end_text}},
            {"BMC", {&Walker::begin_marked}},
            {"BDC", {&Walker::begin_marked}},
            {"EMC", {&Walker::end_marked}},
            {"Do", {&Walker::draw}},
            {"gs", {&Walker::graphics_state}},
            {"w", {&Walker::line_width, 1}},
            {"M", {&Walker::miter_limit, 1}},
            {"J", {&Walker::line_cap, 1}},
            {"j", {&Walker::line_join, 1}},
            {"d", {&Walker::dash}},
            {"sh", {&Walker::paint_shading}},
            {"scn", {&Walker::set_colour}},
            {"SCN", {&Walker::set_colour}},
            {"sc", {&Walker::set_colour}},
            {"SC", {&Walker::set_colour}},
            {"cs", {&Walker::set_colour}},
            {"CS", {&Walker::set_colour}},
            {"g", {&Walker::set_colour}},
            {"G", {&Walker::set_colour}},
            {"rg", {&Walker::set_colour}},
            {"RG", {&Walker::set_colour}},
            {"k", {&Walker::set_colour}},
            {"K", {&Walker::set_colour}},
            {"Tc", {&Walker::char_spacing, 1}},
            {"Tw", {&Walker::word_spacing, 1}},
            {"Tz", {&Walker::horizontal_scaling, 1}},
            {"TL", {&Walker::leading, 1}},
            {"Ts", {&Walker::rise, 1}},
            {"Tr", {&Walker::render_mode, 1}},
            {"Tf", {&Walker::font}},
            {"Td", {&Walker::move_line, 2}},
            {"TD", {&Walker::move_line, 2}},
            {"Tm", {&Walker::text_matrix}},
            {"T*", {&Walker::next_line_op}},
            {"Tj", {&Walker::show_string}},
            {"'", {&Walker::show_string}},
            {"TJ", {&Walker::show_array}},
            {"\"", {&Walker::show_spaced}},
        };
        return table;
    }

    void save_state(const Step& s) { s.stack.push_back(s.stack.back()); }

    void restore_state(const Step& s)
    {
        if (s.stack.size() > 1)
            s.stack.pop_back();
    }

    void concat_matrix(const Step& s)
    {
        if (auto m = matrix_from_operands(s.op.operands))
            s.gs().ctm = multiply(*m, s.gs().ctm);
    }

    void begin_text(const Step& s)
    {
        s.text = {};
        s.text.open = true;
        if (s.stream == 0)
            m_drawing.bt_ops.push_back(s.index);
    }

    void end_text(const Step& s) { s.text.open = false; }

    void begin_marked(const Step& s) { s.spans.push_back(open_marked_span(s.stream, s.index, s.op, s.span)); }

    void end_marked(const Step& s)
    {
        if (!s.spans.empty())
            s.spans.pop_back();
    }

    void draw(const Step& s) { draw_xobject(s.stream, s.index, s.op, s.gs(), s.span); }

    void graphics_state(const Step& s)
    {
        set_graphics_state(s.stream, s.index, s.op, s.gs(), s.span);
        if (s.op.operands.empty() || !s.op.operands[0].is_name())
            return;
        QPDFObjectHandle state = resource(s.stream, "/ExtGState", s.op.operands[0].bytes());
        try {
            if (state.isDictionary())
                s.gs().compositing = with_state(s.gs().compositing, state);
        } catch (const std::exception&) {
            // A state QPDF cannot read changes nothing.
        }
    }

    void line_width(const Step& s) { s.gs().compositing.line_width = std::abs(s.number(0)); }

    void miter_limit(const Step& s) { s.gs().compositing.miter_limit = std::max(1.0, s.number(0)); }

    void line_cap(const Step& s) { s.gs().compositing.line_cap = static_cast<int>(std::clamp(s.number(0), 0.0, 2.0)); }

    void line_join(const Step& s) { s.gs().compositing.line_join = static_cast<int>(std::clamp(s.number(0), 0.0, 2.0)); }

    void dash(const Step& s)
    {
        if (s.op.operands.size() == 2 && s.op.operands[0].is_array() && s.op.operands[1].is_number())
            s.gs().compositing.dash = s.op;
    }

    void paint_shading(const Step& s)
    {
        if (s.op.operands.empty() || !s.op.operands[0].is_name())
            return;
        QPDFObjectHandle shading = resource(s.stream, "/Shading", s.op.operands[0].bytes());
        if (!shading.isNull())
            m_drawing.shadings.push_back(
                {ShadingPaint::Source::Operator, s.stream, s.index, s.op.operands[0].bytes(), {}, shading, s.gs().ctm});
    }

    // The colour operators: lower-case ones set the colour for filling, upper-case ones for
    // stroking; only "scn" and "SCN" with a name as their last operand set a pattern.
    void set_colour(const Step& s)
    {
        const std::string& op = s.op.op;
        PatternColour& colour = std::islower(static_cast<unsigned char>(op[0])) ? s.gs().fill : s.gs().stroke;
        colour = {};
        if ((op == "scn" || op == "SCN") && !s.op.operands.empty() && s.op.operands.back().is_name())
            colour = {true, s.stream, s.index, s.op.operands.back().bytes()};
    }

    void char_spacing(const Step& s) { s.ts().char_spacing = s.number(0); }
    void word_spacing(const Step& s) { s.ts().word_spacing = s.number(0); }
    void horizontal_scaling(const Step& s) { s.ts().horizontal = s.number(0) / 100; }
    void leading(const Step& s) { s.ts().leading = s.number(0); }
    void rise(const Step& s) { s.ts().rise = s.number(0); }
    void render_mode(const Step& s) { s.ts().render_mode = static_cast<int>(s.number(0)); }

    void font(const Step& s)
    {
        // Without a font name the operation is malformed and changes nothing.
        const ContentOp& op = s.op;
        if (op.operands.size() < 2 || !op.operands[0].is_name())
            return;
        TextState& ts = s.ts();
        ts.font_name = op.operands[0].bytes();
        QPDFObjectHandle dict = resource(s.stream, "/Font", op.operands[0].bytes());
        ts.font = dict.isDictionary() ? &m_fonts.get(dict) : &default_font();
        if (has_number(op, 1))
            ts.font_size = s.number(1);
    }

    void move_line(const Step& s)
    {
        double tx = s.number(0);
        double ty = s.number(1);
        if (s.op.op == "TD")
            s.ts().leading = -ty;
        s.text.tlm = multiply(translation(tx, ty), s.text.tlm);
        s.text.tm = s.text.tlm;
        line_start(s.stream, s.index, s.gs(), s.text);
    }

    void text_matrix(const Step& s)
    {
        if (auto m = matrix_from_operands(s.op.operands)) {
            s.text.tlm = *m;
            s.text.tm = *m;
            line_start(s.stream, s.index, s.gs(), s.text);
        }
    }

    void next_line_op(const Step& s)
    {
        next_line(s.ts(), s.text);
        line_start(s.stream, s.index, s.gs(), s.text);
    }

    // Tj, and ' (which moves to the next line first).
    void show_string(const Step& s)
    {
        if (s.op.op == "'")
            next_line(s.ts(), s.text);
        text_show(s.stream, s.index, s.gs(), s.text);
        if (!s.op.operands.empty() && s.op.operands[0].is_string())
            show(s.stream, s.index, 0, -1, s.op.operands[0].bytes(), s.gs(), s.text, s.span);
    }

    void show_array(const Step& s)
    {
        text_show(s.stream, s.index, s.gs(), s.text);
        if (s.op.operands.empty() || !s.op.operands[0].is_array())
            return;
        const TextState& ts = s.ts();
        const Array& items = s.op.operands[0].items();
        for (std::size_t k = 0; k < items.size(); ++k) {
            const Object& item = items[k];
            if (item.is_string()) {
                show(s.stream, s.index, 0, static_cast<std::int32_t>(k), item.bytes(), s.gs(), s.text, s.span);
            } else if (item.is_number() && std::isfinite(item.number())) {
                double shift = -item.number() / 1000 * ts.font_size;
                bool vertical = ts.font && ts.font->vertical;
                s.text.tm =
                    multiply(vertical ? translation(0, shift) : translation(shift * ts.horizontal, 0), s.text.tm);
            }
        }
    }

    // " : word and character spacing, the next line, then the string.
    void show_spaced(const Step& s)
    {
        const ContentOp& op = s.op;
        if (op.operands.size() >= 3) {
            if (has_number(op, 0))
                s.ts().word_spacing = s.number(0);
            if (has_number(op, 1))
                s.ts().char_spacing = s.number(1);
        }
        next_line(s.ts(), s.text);
        text_show(s.stream, s.index, s.gs(), s.text);
        if (op.operands.size() >= 3 && op.operands[2].is_string())
            show(s.stream, s.index, 2, -1, op.operands[2].bytes(), s.gs(), s.text, s.span);
    }

    void text_show(int stream, std::size_t op_index, const GraphicsState& gs, const TextObject& text)
    {
        if (stream == 0 && m_limits.text_positions)
            m_drawing.text_shows.push_back({op_index, apply(multiply(text.tm, gs.ctm), {0, gs.text.rise}),
                                            gs.text.font_name, gs.text.font_size, text.open});
    }

    void line_start(int stream, std::size_t op_index, const GraphicsState& gs, const TextObject& text)
    {
        if (stream == 0 && text.open && m_limits.text_positions)
            m_drawing.line_starts.push_back({op_index, apply(multiply(text.tlm, gs.ctm), {0, 0})});
    }

    static void next_line(const TextState& ts, TextObject& text)
    {
        text.tlm = multiply(translation(0, -ts.leading), text.tlm);
        text.tm = text.tlm;
    }

    // A string of a horizontal font that no glyph of can be kept only moves the text matrix:
    // the advances are taken as the layout below takes them, and the boxes are never made. The
    // boxes all lie in the string's extent in text space mapped to the page, which is tested
    // with a margin far above any rounding of the glyph-by-glyph layout.
    bool passed_over(std::span<const CharCode> codes, const GraphicsState& gs, TextObject& text)
    {
        const TextState& ts = gs.text;
        const Font& font = ts.font ? *ts.font : default_font();
        if (font.vertical)
            return false;
        const double size = ts.font_size;
        const double h = ts.horizontal;
        Matrix tm = text.tm;
        double along = 0, lo = 0, hi = 0;
        for (const CharCode& code : codes) {
            double w0 = font.width(code.code);
            double box = Font::box_of_width(w0);
            lo = std::min(lo, along + std::min(0.0, box * size * h));
            hi = std::max(hi, along + std::max(0.0, box * size * h));
            double spacing = ts.char_spacing + (Font::takes_word_spacing(code) ? ts.word_spacing : 0);
            double advance = (w0 * size + spacing) * h;
            along += advance;
            tm = multiply(translation(advance, 0), tm);
        }
        const double y0 = std::min(font.descent * size, font.ascent * size) + ts.rise;
        const double y1 = std::max(font.descent * size, font.ascent * size) + ts.rise;
        const Matrix m = multiply(text.tm, gs.ctm);
        const Quad extent{{apply(m, {lo, y0}), apply(m, {hi, y0}), apply(m, {hi, y1}), apply(m, {lo, y1})}};
        auto [x0, b0, x1, b1] = extent.bounds();
        const double margin = 1e-6 * (1 + std::max({std::abs(x0), std::abs(x1), std::abs(b0), std::abs(b1)}));
        if (!std::isfinite(margin) || m_keep.may_keep_within({x0 - margin, b0 - margin, x1 + margin, b1 + margin}))
            return false;
        text.tm = tm;
        return true;
    }

    // Lays out one string (ISO 32000-1 9.4.4): each glyph's box, then the advance.
    void show(int stream, std::size_t op_index, std::uint16_t operand, std::int32_t element, const std::string& bytes,
              const GraphicsState& gs, TextObject& text, int span)
    {
        const TextState& ts = gs.text;
        const Font& font = ts.font ? *ts.font : default_font();
        const double size = ts.font_size;
        const double h = ts.horizontal;
        const std::vector<CharCode> codes = font.split(bytes);
        if (passed_over(codes, gs, text))
            return;
        // Text space to page space without Tm: [Tfs·Th 0 0 Tfs 0 Trise] goes per glyph below.
        for (const CharCode& code : codes) {
            bool word = Font::takes_word_spacing(code);
            double spacing = ts.char_spacing + (word ? ts.word_spacing : 0);
            Matrix trm = multiply(Matrix{size * h, 0, 0, size, 0, ts.rise}, multiply(text.tm, gs.ctm));
            Glyph glyph;
            glyph.stream = stream;
            glyph.op = op_index;
            glyph.operand = operand;
            glyph.element = element;
            glyph.offset = code.offset;
            glyph.length = code.length;
            glyph.code = code.code;
            glyph.render_mode = ts.render_mode;
            glyph.span = span;
            double advance;  // text space, along the writing direction, before Th
            if (font.vertical) {
                Font::Vertical v = font.vertical_metrics(code.code);
                double box = font.box_width(code.code);
                double x0 = -v.vx;
                double y0 = -v.vy + font.descent;
                double y1 = -v.vy + font.ascent;
                glyph.box.corners = {apply(trm, {x0, y0}), apply(trm, {x0 + box, y0}), apply(trm, {x0 + box, y1}),
                                     apply(trm, {x0, y1})};
                advance = v.w1 * size + spacing;
                glyph.displacement = size != 0 ? (v.w1 + spacing / size) * 1000 : 0;
                text.tm = multiply(translation(0, advance), text.tm);
            } else {
                double w0 = font.width(code.code);
                double box = font.box_width(code.code);
                glyph.box.corners = {apply(trm, {0, font.descent}), apply(trm, {box, font.descent}),
                                     apply(trm, {box, font.ascent}), apply(trm, {0, font.ascent})};
                advance = (w0 * size + spacing) * h;
                glyph.displacement = size != 0 ? (w0 + spacing / size) * 1000 : 0;
                text.tm = multiply(translation(advance, 0), text.tm);
            }
            if (m_keep.keeps(glyph)) {
                glyph.text = font.unicode(code.code);
                m_drawing.glyphs.push_back(std::move(glyph));
                // Glyphs kept count as work too: they are what the memory of a walk holds.
                ++m_visited;
            }
        }
    }

    void draw_xobject(int stream, std::size_t op_index, const ContentOp& op, const GraphicsState& gs, int span)
    {
        if (op.operands.empty() || !op.operands[0].is_name())
            return;
        QPDFObjectHandle xobject = resource(stream, "/XObject", op.operands[0].bytes());
        try {
            if (!xobject.isStream())
                return;
            QPDFObjectHandle dict = xobject.getDict();
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (subtype.isName() && subtype.getName() == "/Image") {
                m_drawing.images.push_back({stream, op_index, xobject, gs.ctm});
                return;
            }
            if (!subtype.isName() || subtype.getName() != "/Form")
                return;
            enter_form(stream, op_index, xobject, gs, span, false);
        } catch (const std::exception&) {
            // An XObject QPDF cannot read draws nothing.
        }
    }

    // A soft mask set by "gs" (ISO 32000-1 11.6.5): its group is painted when the state is set,
    // under the CTM of that moment, and text in it shapes what the page shows (gradient-filled
    // text is drawn this way).
    void set_graphics_state(int stream, std::size_t op_index, const ContentOp& op, const GraphicsState& gs, int span)
    {
        if (op.operands.empty() || !op.operands[0].is_name())
            return;
        QPDFObjectHandle state = resource(stream, "/ExtGState", op.operands[0].bytes());
        try {
            if (!state.isDictionary())
                return;
            QPDFObjectHandle mask = state.getKey("/SMask");
            if (!mask.isDictionary())
                return;
            QPDFObjectHandle group = mask.getKey("/G");
            if (!group.isStream() || !group.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                return;
            enter_form(stream, op_index, group, gs, span, true);
        } catch (const std::exception&) {
            // A state QPDF cannot read sets no mask.
        }
    }

    void enter_form(int stream, std::size_t op_index, QPDFObjectHandle xobject, const GraphicsState& gs, int span,
                    bool soft_mask)
    {
        try {
            QPDFObjectHandle dict = xobject.getDict();
            int depth = m_drawing.streams[static_cast<std::size_t>(stream)].depth + 1;
            if (depth > m_limits.max_form_depth) {
                m_drawing.skipped.push_back({SkippedContent::Limit::FormDepth, form_bounds(dict, gs.ctm)});
                return;
            }
            QPDFObjGen og = xobject.getObjGen();
            if (std::find(m_form_chain.begin(), m_form_chain.end(), og) != m_form_chain.end())
                return;

            const Matrix own_matrix = pdf::form_matrix(dict);
            QPDFObjectHandle own = dict.getKey("/Resources");

            VisitedStream visit;
            visit.form = xobject;
            visit.ops = &parsed_form(xobject);
            visit.resources = own.isDictionary() ? own : m_drawing.streams[static_cast<std::size_t>(stream)].resources;
            visit.parent = stream;
            visit.parent_op = op_index;
            visit.matrix = multiply(own_matrix, gs.ctm);
            visit.drawn_under = gs.ctm;
            visit.depth = depth;
            visit.parent_span = span;
            visit.soft_mask = soft_mask;
            m_drawing.streams.push_back(visit);
            int index = static_cast<int>(m_drawing.streams.size() - 1);

            GraphicsState inner = gs;
            inner.ctm = visit.matrix;
            if (soft_mask || is_transparency_group(dict))
                inner.compositing = without_transparency(gs.compositing);
            m_form_chain.push_back(og);
            walk(index, inner, span);
            m_form_chain.pop_back();
        } catch (const std::exception&) {
            // A form QPDF cannot read draws nothing.
        }
    }

    const OperationList& parsed_form(QPDFObjectHandle form)
    {
        QPDFObjGen og = form.getObjGen();
        if (auto found = m_parsed.find(og); found != m_parsed.end())
            return *found->second;
        auto data = content_stream_data(form);
        if (!data)
            m_drawing.unreadable_forms.push_back(
                std::move(data.error()).prefixed((form.getDict().hasKey("/PatternType") ? "pattern " : "form XObject ") +
                                                 object_label(form) + ": "));
        m_drawing.form_content.push_back(data ? parse_content(*data) : OperationList{});
        const OperationList* ops = &m_drawing.form_content.back();
        m_parsed.emplace(og, ops);
        return *ops;
    }
};

}  // namespace

void configure_walk_limits(const ConfiguredLimits& limits) { t_limits = limits; }

const ConfiguredLimits& configured_walk_limits() { return t_limits; }

GlyphFilter GlyphFilter::near(std::vector<Box> regions)
{
    GlyphFilter filter;
    filter.m_regions = std::move(regions);
    return filter;
}

bool GlyphFilter::may_keep_within(const Box& bounds) const
{
    if (!m_regions)
        return true;
    return std::any_of(m_regions->begin(), m_regions->end(), [&](const Box& r) {
        return bounds.x0 <= r.x1 && bounds.x1 >= r.x0 && bounds.y0 <= r.y1 && bounds.y1 >= r.y0;
    });
}

bool GlyphFilter::keeps(const Glyph& glyph) const
{
    if (m_regions) {
        auto [x0, y0, x1, y1] = glyph.box.bounds();
        return may_keep_within({x0, y0, x1, y1});
    }
    return !m_keep || m_keep(glyph);
}

io::Error limit_error(const SkippedContent& skipped)
{
    const ConfiguredLimits& limits = configured_walk_limits();
    if (skipped.limit == SkippedContent::Limit::Memory)
        return memory_budget_error();
    if (skipped.limit == SkippedContent::Limit::Unreadable)
        return {io::ErrorKind::InvalidDocument,
                "part of the content is not PDF syntax and could lie under a mark, so it cannot be checked"};
    if (skipped.limit == SkippedContent::Limit::FormDepth)
        return {io::ErrorKind::LimitReached, "Forms under a mark are nested more than " +
                                                 std::to_string(limits.max_form_depth) +
                                                 " deep; the limit is the setting FormDepthLimit"};
    return {io::ErrorKind::LimitReached, "The page's content runs to more than " +
                                             std::to_string(limits.max_operations) +
                                             " operations; the limit is the setting OperationLimit"};
}

Drawing interpret_content(const OperationList& ops, QPDFObjectHandle resources, FontCache& fonts, const Matrix& base,
                          const WalkLimits& limits, const GlyphFilter& keep)
{
    Drawing drawing;
    Walker(drawing, fonts, limits, keep).run(ops, resources, base);
    return drawing;
}

Drawing interpret_page(const OperationList& ops, QPDFObjectHandle page, FontCache& fonts, const Matrix& base,
                       const WalkLimits& limits, const GlyphFilter& keep)
{
    QPDFObjectHandle resources;
    try {
        resources = page_resources(page);
    } catch (const std::exception&) {
        resources = QPDFObjectHandle::newNull();
    }
    return interpret_content(ops, resources, fonts, base, limits, keep);
}

Matrix form_matrix(QPDFObjectHandle dict)
{
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (!m.isArray() || m.getArrayNItems() < 6)
        return {};
    double v[6];
    for (int k = 0; k < 6; ++k) {
        QPDFObjectHandle item = m.getArrayItem(k);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue()))
            return {};
        v[k] = item.getNumericValue();
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Box> bounding_box(QPDFObjectHandle dict)
{
    QPDFObjectHandle box = dict.getKey("/BBox");
    if (!box.isArray() || box.getArrayNItems() < 4)
        return std::nullopt;
    double v[4];
    for (int k = 0; k < 4; ++k) {
        QPDFObjectHandle item = box.getArrayItem(k);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue()))
            return std::nullopt;
        v[k] = item.getNumericValue();
    }
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace pdf

#include "redact/path_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace redact {

namespace {

// The first `n` operands as numbers, when there are that many and all are finite numbers.
template <std::size_t N> std::optional<std::array<double, N>> numbers(const pdf::ContentOp& op)
{
    if (op.operands.size() < N)
        return std::nullopt;
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!op.operands[i].is_number() || !std::isfinite(op.operands[i].number()))
            return std::nullopt;
        values[i] = static_cast<double>(op.operands[i].number());
    }
    return values;
}

class PathBuilder {
public:
    Path path;

    void add(const pdf::ContentOp& op)
    {
        const std::string& name = op.op;
        if (name == "m") {
            if (auto v = numbers<2>(op))
                path.push_back({{v->at(0), v->at(1)}, {}, false});
        } else if (name == "l") {
            if (auto v = numbers<2>(op))
                segment({SegmentKind::Line, {}, {}, {v->at(0), v->at(1)}});
        } else if (name == "c") {
            if (auto v = numbers<6>(op))
                segment({SegmentKind::Cubic, {v->at(0), v->at(1)}, {v->at(2), v->at(3)}, {v->at(4), v->at(5)}});
        } else if (name == "v") {
            if (auto v = numbers<4>(op))
                segment({SegmentKind::Cubic, current(), {v->at(0), v->at(1)}, {v->at(2), v->at(3)}});
        } else if (name == "y") {
            if (auto v = numbers<4>(op))
                segment({SegmentKind::Cubic, {v->at(0), v->at(1)}, {v->at(2), v->at(3)}, {v->at(2), v->at(3)}});
        } else if (name == "h") {
            if (!path.empty())
                path.back().closed = true;
        } else if (name == "re") {
            if (auto v = numbers<4>(op)) {
                auto [x, y, w, h] = *v;
                Segment a{SegmentKind::Line, {}, {}, {x + w, y}};
                Segment b{SegmentKind::Line, {}, {}, {x + w, y + h}};
                Segment c{SegmentKind::Line, {}, {}, {x, y + h}};
                path.push_back({{x, y}, {a, b, c}, true});
            }
        }
    }

private:
    Point current() const
    {
        if (path.empty())
            return {};
        const Subpath& s = path.back();
        return s.closed || s.segments.empty() ? s.start : s.segments.back().end;
    }

    // A segment with no current point starts a subpath at its end, as viewers read it; after a
    // closed subpath, a new one starts where that one did.
    void segment(const Segment& seg)
    {
        if (path.empty()) {
            path.push_back({seg.end, {}, false});
            return;
        }
        if (path.back().closed)
            path.push_back({path.back().start, {}, false});
        path.back().segments.push_back(seg);
    }
};

pdf::ContentOp operation(std::string name, std::initializer_list<Point> points)
{
    std::vector<pdf::Object> operands;
    for (Point p : points) {
        operands.push_back(pdf::Object::real(static_cast<float>(p.x)));
        operands.push_back(pdf::Object::real(static_cast<float>(p.y)));
    }
    return {std::move(name), std::move(operands)};
}

void append(pdf::OperationList& out, const Path& path)
{
    pdf::OperationList ops = path_operations(path);
    out.insert(out.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
}

// A corner of the union of the areas that lies strictly inside none of them: the leftmost.
Point outer_corner(std::span<const ConvexArea> areas)
{
    Point best{};
    bool found = false;
    for (const ConvexArea& area : areas)
        for (Point p : area.corners)
            if (!found || p.x < best.x) {
                best = p;
                found = true;
            }
    return best;
}

// The painting operator's parts: does it fill, stroke, close the last subpath, use even-odd.
struct Painting {
    bool fill = false;
    bool stroke = false;
    bool close = false;
    bool even_odd = false;
};

Painting painting(std::string_view op)
{
    Painting p;
    p.fill = op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*";
    p.stroke = op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
    p.close = op == "s" || op == "b" || op == "b*";
    p.even_odd = op == "f*" || op == "B*" || op == "b*";
    return p;
}

struct Cuts {
    std::optional<PathCut> fill;    // for filling or clipping
    std::optional<PathCut> stroke;
};

// A clip to nothing: everything the clipping path let through lay inside the areas.
void empty_clip(pdf::OperationList& out, const std::string& clip, std::span<const ConvexArea> areas)
{
    out.push_back(operation("m", {outer_corner(areas)}));
    out.push_back({"h"});
    out.push_back({clip});
    out.push_back({"n"});
}

// The clip a cut path sets, after its paint (a clip takes effect after the painting operation).
void clip_after(pdf::OperationList& out, const std::string& clip, const Path& fill, std::span<const ConvexArea> areas)
{
    if (clip.empty())
        return;
    if (fill.empty())
        return empty_clip(out, clip, areas);
    append(out, fill);
    out.push_back({clip});
    out.push_back({"n"});
}

// The replacement of a cut path.
CutPaint write_cut(const Painting& p, const std::string& clip, const Cuts& cuts, std::span<const ConvexArea> areas,
                   bool knockout)
{
    CutPaint cut;
    pdf::OperationList& out = cut.ops;
    const std::string fill_op = p.even_odd ? "f*" : "f";
    if (!p.stroke) {
        if (cuts.fill->path.empty()) {
            if (!clip.empty())
                empty_clip(out, clip, areas);
            return cut;
        }
        append(out, cuts.fill->path);
        if (!clip.empty())
            out.push_back({clip});
        out.push_back({p.fill ? fill_op : "n"});
        return cut;
    }
    if (cuts.fill && cuts.fill->path == cuts.stroke->path && !cuts.stroke->path.empty()) {
        append(out, cuts.stroke->path);
        if (!clip.empty())
            out.push_back({clip});
        out.push_back({p.fill ? (p.even_odd ? "B*" : "B") : "S"});
        return cut;
    }
    const bool both = p.fill && !cuts.fill->path.empty() && !cuts.stroke->path.empty();
    pdf::OperationList& painted = both && knockout ? cut.group : out;
    if (p.fill && !cuts.fill->path.empty()) {
        append(painted, cuts.fill->path);
        painted.push_back({fill_op});
    }
    if (!cuts.stroke->path.empty()) {
        append(painted, cuts.stroke->path);
        painted.push_back({"S"});
    }
    if (cuts.fill)
        clip_after(out, clip, cuts.fill->path, areas);
    return cut;
}

}  // namespace

Path path_of(std::span<const pdf::ContentOp> ops)
{
    PathBuilder builder;
    for (const pdf::ContentOp& op : ops)
        if (op.kind == pdf::OpKind::Operator)
            builder.add(op);
    return std::move(builder.path);
}

pdf::OperationList path_operations(const Path& path)
{
    pdf::OperationList ops;
    for (const Subpath& s : path) {
        ops.push_back(operation("m", {s.start}));
        for (const Segment& seg : s.segments)
            ops.push_back(seg.kind == SegmentKind::Line ? operation("l", {seg.end})
                                                        : operation("c", {seg.c1, seg.c2, seg.end}));
        if (s.closed)
            ops.push_back({"h"});
    }
    return ops;
}

std::vector<ConvexArea> areas_under(const pdf::Matrix& ctm, std::span<const RedactRect> rects)
{
    std::vector<ConvexArea> areas;
    auto inverse = pdf::invert(ctm);
    if (!inverse)
        return areas;
    for (const RedactRect& given : rects) {
        RedactRect r = normalized(given);
        double x0 = r.x, y0 = r.y, x1 = x0 + static_cast<double>(r.width), y1 = y0 + static_cast<double>(r.height);
        areas.push_back({{pdf::apply(*inverse, {x0, y0}), pdf::apply(*inverse, {x1, y0}), pdf::apply(*inverse, {x1, y1}),
                          pdf::apply(*inverse, {x0, y1})}});
    }
    return areas;
}

io::Result<std::optional<CutPaint>> cut_path_paint(std::span<const pdf::ContentOp> ops,
                                                   std::span<const ConvexArea> areas, bool knockout)
{
    if (ops.empty() || areas.empty())
        return std::nullopt;
    Painting p = painting(ops.back().op);
    std::string clip;
    for (const pdf::ContentOp& op : ops.first(ops.size() - 1))
        if (op.kind == pdf::OpKind::Operator && pdf::path_role(op.op) == pdf::PathRole::Clip)
            clip = op.op;
    Path path = path_of(ops.first(ops.size() - 1));
    if (p.close && !path.empty())
        path.back().closed = true;

    Cuts cuts;
    if (p.fill || !clip.empty() || !p.stroke) {
        auto cut = cut_path(path, areas, PaintKind::Fill);
        if (!cut)
            return io::fail(std::move(cut.error()));
        cuts.fill = std::move(*cut);
    }
    if (p.stroke) {
        auto cut = cut_path(path, areas, PaintKind::Stroke);
        if (!cut)
            return io::fail(std::move(cut.error()));
        cuts.stroke = std::move(*cut);
    }
    bool changed = (cuts.fill && cuts.fill->changed) || (cuts.stroke && cuts.stroke->changed);
    if (!changed)
        return std::nullopt;
    return write_cut(p, clip, cuts, areas, knockout);
}

bool path_end_point_inside(const pdf::Drawing& drawing, std::span<const RedactRect> rects, double margin)
{
    std::vector<ConvexArea> page_areas = areas_under({}, rects);
    for (const pdf::PathPaint& paint : drawing.paths) {
        const pdf::OperationList& ops = *drawing.streams[static_cast<std::size_t>(paint.stream)].ops;
        if (paint.paint_op >= ops.size() || paint.first_op > paint.paint_op)
            continue;
        Path path = path_of(std::span(ops).subspan(paint.first_op, paint.paint_op - paint.first_op));
        for (Subpath& s : path) {
            s.start = pdf::apply(paint.ctm, s.start);
            for (Segment& seg : s.segments)
                seg.end = pdf::apply(paint.ctm, seg.end);
        }
        if (end_point_inside(path, page_areas, margin))
            return true;
    }
    return false;
}

}  // namespace redact

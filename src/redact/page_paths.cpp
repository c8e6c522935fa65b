#include "redact/page_paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "redact/cell_text.h"
#include "redact/form_copies.h"
#include "redact/kept_images.h"
#include "redact/page_shadings.h"
#include "redact/page_text.h"
#include "redact/pattern_tiles.h"
#include "redact/path_paint.h"

namespace redact {

namespace {

// How far inside an area (in page space) a point written back may fall: the numbers of a
// content stream are read as 32-bit floats.
constexpr double k_margin = 0.01;

// One painted path of a stream and what takes its place.
struct PathReplacement {
    std::size_t first_op = 0;
    std::size_t paint_op = 0;
    pdf::OperationList ops;
    pdf::OperationList group;  // a fill and a stroke painted as one knockout group, before `ops`
    pdf::Compositing compositing;
    pdf::Matrix ctm;
};

using Replacements = std::vector<std::vector<PathReplacement>>;  // per visited stream

bool end_points_inside(const pdf::OperationList& ops, const pdf::Matrix& ctm, std::span<const RedactRect> areas)
{
    Path path = path_of(ops);
    for (Subpath& s : path) {
        s.start = pdf::apply(ctm, s.start);
        for (Segment& seg : s.segments)
            seg.end = pdf::apply(ctm, seg.end);
    }
    return end_point_inside(path, areas_under({}, areas), k_margin);
}

io::Result<Replacements> cut_paths(const pdf::Drawing& drawing, const std::vector<std::vector<RedactRect>>& stream_areas)
{
    Replacements replacements(drawing.streams.size());
    for (const pdf::PathPaint& paint : drawing.paths) {
        const pdf::OperationList& ops = *drawing.streams[static_cast<std::size_t>(paint.stream)].ops;
        const std::vector<RedactRect>& areas = stream_areas[static_cast<std::size_t>(paint.stream)];
        std::vector<ConvexArea> local = areas_under(paint.ctm, areas);
        auto span = std::span(ops).subspan(paint.first_op, paint.paint_op - paint.first_op + 1);
        auto cut = cut_path_paint(span, local, paint.compositing.translucent());
        if (!cut)
            return io::fail(std::move(cut.error()));
        if (!*cut)
            continue;
        if (end_points_inside((*cut)->ops, paint.ctm, areas) || end_points_inside((*cut)->group, paint.ctm, areas))
            return io::fail(io::ErrorKind::Internal, "a path cut by the areas still ends inside one");
        replacements[static_cast<std::size_t>(paint.stream)].push_back({paint.first_op, paint.paint_op,
                                                                        std::move((*cut)->ops), std::move((*cut)->group),
                                                                        paint.compositing, paint.ctm});
    }
    return replacements;
}

// The operations with each replaced path written anew; the operations between a path's
// construction operations that are no part of it stay, before it.
pdf::OperationList with_replacements(const pdf::OperationList& ops, std::vector<PathReplacement>& cuts)
{
    std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return a.first_op < b.first_op; });
    pdf::OperationList out;
    out.reserve(ops.size());
    std::size_t next = 0;
    for (PathReplacement& cut : cuts) {
        out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(next),
                   ops.begin() + static_cast<std::ptrdiff_t>(cut.first_op));
        for (std::size_t i = cut.first_op; i < cut.paint_op; ++i)
            if (ops[i].kind != pdf::OpKind::Operator || pdf::path_role(ops[i].op) == pdf::PathRole::None)
                out.push_back(ops[i]);
        out.insert(out.end(), std::make_move_iterator(cut.ops.begin()), std::make_move_iterator(cut.ops.end()));
        next = cut.paint_op + 1;
    }
    out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(next), ops.end());
    return out;
}

// What changes on the page, per visited stream of its drawing.
struct PageCuts {
    Replacements paths;
    PageShadingCuts shadings;
    CellTextCuts cell_text;
    std::vector<std::vector<KeptImageDraw>> kept_images;

    bool empty() const
    {
        return std::all_of(paths.begin(), paths.end(), [](const auto& p) { return p.empty(); }) && shadings.empty() &&
               cell_text.empty() &&
               std::all_of(kept_images.begin(), kept_images.end(), [](const auto& k) { return k.empty(); });
    }
};

// Streams to rewrite: those with cut paths, cut shadings or kept images, and those that draw a
// rewritten one (which draws a copy from then on). Children come after their parents in the
// walk's order.
std::vector<bool> streams_to_rewrite(const pdf::Drawing& drawing, const PageCuts& cuts)
{
    std::vector<bool> rewrite(drawing.streams.size(), false);
    for (std::size_t s = drawing.streams.size(); s-- > 0;) {
        rewrite[s] = rewrite[s] || !cuts.paths[s].empty() || !cuts.shadings.streams[s].empty() ||
                     !cuts.cell_text.streams[s].empty() || !cuts.kept_images[s].empty();
        if (s > 0 && rewrite[s])
            rewrite[static_cast<std::size_t>(drawing.streams[s].parent)] = true;
    }
    return rewrite;
}

// Points the operations of stream `s` that draw rewritten children at their copies, under new
// names; names no longer used go from the resources.
void rename_copied_children(const pdf::Drawing& drawing, std::size_t s, const std::vector<QPDFObjectHandle>& copies,
                            pdf::OperationList& ops, ResourceEdits& edits, QPDF& qpdf)
{
    const pdf::VisitedStream& stream = drawing.streams[s];
    std::map<std::string, const char*> renamed;  // old name → its category
    for (std::size_t child = s + 1; child < drawing.streams.size(); ++child) {
        const pdf::VisitedStream& c = drawing.streams[child];
        if (static_cast<std::size_t>(c.parent) != s || !copies[child].isInitialized() || c.parent_op >= ops.size() ||
            ops[c.parent_op].operands.empty())
            continue;
        // A pattern is named by the last operand of its "scn" or "SCN" (after the components of an
        // uncoloured one), a form or graphics state by the only one of its "Do" or "gs".
        pdf::Object& named_by =
            c.pattern_cell ? ops[c.parent_op].operands.back() : ops[c.parent_op].operands.front();
        if (!named_by.is_name())
            continue;
        const std::string old_name = named_by.bytes();
        const char* category = c.soft_mask ? "/ExtGState" : c.pattern_cell ? "/Pattern" : "/XObject";
        QPDFObjectHandle named = copies[child];
        if (c.soft_mask) {
            QPDFObjectHandle state = state_with_group(stream.resources, old_name, copies[child]);
            if (!state.isInitialized())
                continue;
            named = qpdf.makeIndirectObject(state);
        }
        std::string name = unused_resource_name(stream.resources, edits, category, "OrvP");
        edits.added[category].emplace_back(name, named);
        named_by = pdf::Object::name(name);
        renamed.emplace(old_name, category);
    }
    for (const auto& [name, category] : renamed) {
        const std::string_view kind = category;
        bool used = std::any_of(ops.begin(), ops.end(), [&](const pdf::ContentOp& op) {
            if (op.operands.empty())
                return false;
            if (kind == "/Pattern")
                return (op.op == "scn" || op.op == "SCN") && op.operands.back().is_name(name);
            return op.op == (kind == "/ExtGState" ? "gs" : "Do") && op.operands.front().is_name(name);
        });
        if (!used)
            edits.dropped[category].insert(name);
    }
}

// The box of a knockout group in the space of its path: the path's points with room for its
// stroke (a miter reaches half the line width times the miter limit from its corner; a hairline
// a device pixel, taken here as two points of page space).
std::array<double, 4> group_box(const pdf::OperationList& group, const pdf::Compositing& compositing,
                                const pdf::Matrix& ctm)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Subpath& s : path_of(group)) {
        auto add = [&](Point p) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        };
        add(s.start);
        for (const Segment& seg : s.segments) {
            add(seg.end);
            if (seg.kind != SegmentKind::Line)
                add(seg.c1), add(seg.c2);
        }
    }
    const double scale = std::sqrt(std::abs(ctm.a * ctm.d - ctm.b * ctm.c));
    const double margin = compositing.line_width / 2 * std::max(compositing.miter_limit, std::sqrt(2.0)) +
                          (scale > 0 ? 2 / scale : 0) + 1;
    return {x0 - margin, y0 - margin, x1 + margin, y1 + margin};
}

// Draws each knockout group of the stream's cut paths from a form of its own, named in the
// stream's resources: a transparency group (ISO 32000-1 11.6.6) paints its content with alpha 1,
// blend mode Normal and no soft mask, and is then composited as one object with those in force.
// Where the fill and stroke alphas are the same, that is the original operation exactly; where
// they differ, the group sets both inside and is drawn with alpha 1.
void draw_knockout_groups(std::vector<PathReplacement>& cuts, QPDFObjectHandle resources, ResourceEdits& edits,
                          QPDF& qpdf, pdf::StreamForm stored)
{
    for (PathReplacement& cut : cuts) {
        if (cut.group.empty())
            continue;
        const pdf::Compositing& c = cut.compositing;
        pdf::OperationList inner;
        QPDFObjectHandle inner_resources = QPDFObjectHandle::newDictionary();
        pdf::OperationList outer;
        if (c.fill_alpha != c.stroke_alpha) {
            QPDFObjectHandle alphas = QPDFObjectHandle::newDictionary(
                {{"/ca", QPDFObjectHandle::newReal(c.fill_alpha, 4)}, {"/CA", QPDFObjectHandle::newReal(c.stroke_alpha, 4)}});
            inner_resources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary({{"/OrvA", alphas}}));
            inner.push_back({"gs", {pdf::Object::name("OrvA")}});
            std::string state = unused_resource_name(resources, edits, "/ExtGState", "OrvK");
            edits.added["/ExtGState"].emplace_back(state, QPDFObjectHandle::parse("<< /ca 1 /CA 1 >>"));
            outer.push_back({"q"});
            outer.push_back({"gs", {pdf::Object::name(state)}});
        }
        // The line geometry is inherited, but not every viewer passes it into a group: stated again.
        inner.push_back({"w", {pdf::Object::real(static_cast<float>(c.line_width))}});
        inner.push_back({"J", {pdf::Object::integer(c.line_cap)}});
        inner.push_back({"j", {pdf::Object::integer(c.line_join)}});
        inner.push_back({"M", {pdf::Object::real(static_cast<float>(c.miter_limit))}});
        inner.push_back(c.dash);
        inner.insert(inner.end(), cut.group.begin(), cut.group.end());
        QPDFObjectHandle form = pdf::new_content_stream(qpdf, pdf::encode_content(inner), stored);
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        auto box = group_box(cut.group, c, cut.ctm);
        dict.replaceKey("/BBox", QPDFObjectHandle::newArray(std::vector{
                                     QPDFObjectHandle::newReal(box[0], 3), QPDFObjectHandle::newReal(box[1], 3),
                                     QPDFObjectHandle::newReal(box[2], 3), QPDFObjectHandle::newReal(box[3], 3)}));
        dict.replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency /K true >>"));
        dict.replaceKey("/Resources", inner_resources);
        std::string name = unused_resource_name(resources, edits, "/XObject", "OrvK");
        edits.added["/XObject"].emplace_back(name, form);
        outer.push_back({"Do", {pdf::Object::name(name)}});
        if (outer.front().op == "q")
            outer.push_back({"Q"});
        cut.ops.insert(cut.ops.begin(), outer.begin(), outer.end());
    }
}

class PageRewrite {
public:
    PageRewrite(pdf::Document& document, QPDFObjectHandle page, const pdf::Drawing& drawing, pdf::StreamForm stored)
        : m_qpdf(document.get()), m_page(page), m_drawing(drawing), m_stored(stored)
    {
    }

    // Rewrites the marked streams from the last to the page's; the page's new operations.
    pdf::OperationList run(PageCuts& cuts, pdf::OperationList page_ops)
    {
        std::vector<bool> rewrite = streams_to_rewrite(m_drawing, cuts);
        std::vector<QPDFObjectHandle> copies(m_drawing.streams.size());
        UnpaintedCopies images;
        for (std::size_t s = m_drawing.streams.size(); s-- > 0;) {
            if (!rewrite[s])
                continue;
            const pdf::VisitedStream& stream = m_drawing.streams[s];
            pdf::OperationList edited;
            if (s == 0)
                edited.swap(page_ops);  // the last stream rewritten: the page's own operations
            else
                edited = *stream.ops;
            ResourceEdits edits;
            rename_copied_children(m_drawing, s, copies, edited, edits, m_qpdf);
            rename_cut_shadings(cuts.shadings.streams[s], stream.resources, edited, edits);
            rename_kept_images(cuts.kept_images[s], stream.resources, edited, edits, images);
            // Glyph cuts may write one operation as several: the paths' places move with them.
            if (!cuts.cell_text.streams[s].empty()) {
                std::vector<std::size_t> first_of;
                edited = with_glyph_cuts(edited, cuts.cell_text.streams[s], first_of);
                for (PathReplacement& path : cuts.paths[s]) {
                    path.first_op = first_of[path.first_op];
                    path.paint_op = first_of[path.paint_op];
                }
            }
            draw_knockout_groups(cuts.paths[s], stream.resources, edits, m_qpdf, m_stored);
            if (!cuts.paths[s].empty())
                edited = with_replacements(edited, cuts.paths[s]);
            std::optional<QPDFObjectHandle> resources;
            if (!edits.empty())
                resources = resources_with(stream.resources, edits);
            if (s == 0) {
                if (resources && m_page.isDictionary())
                    m_page.replaceKey("/Resources", *resources);
                return edited;
            }
            copies[s] = form_copy(m_qpdf, stream.form, pdf::encode_content(edited), resources, m_stored);
        }
        return page_ops;
    }

private:
    QPDF& m_qpdf;
    QPDFObjectHandle m_page;
    const pdf::Drawing& m_drawing;
    pdf::StreamForm m_stored;
};

}  // namespace

io::Result<PagePathsResult> cut_page_paths(pdf::Document& document, QPDFObjectHandle page, pdf::OperationList ops,
                                           std::span<const RedactRect> areas, std::span<const RedactRect> painted,
                                           pdf::StreamForm stored, const pdf::Matrix& base)
{
    PagePathsResult result;
    pdf::FontCache& fonts = document.fonts();
    pdf::WalkLimits limits;
    limits.pattern_cells = true;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts, base, limits, pdf::GlyphFilter::none());
    if (!drawing.unreadable_forms.empty())
        return io::fail(drawing.unreadable_forms.front());
    if (auto skipped = skipped_under_marks(drawing, areas))
        return io::fail(pdf::limit_error(*skipped));
    auto stream_areas = areas_by_stream(drawing, areas);
    if (!stream_areas)
        return io::fail(std::move(stream_areas.error()));
    auto paths = cut_paths(drawing, *stream_areas);
    if (!paths)
        return io::fail(std::move(paths.error()));
    const std::vector<bool> in_cell = in_pattern_cell(drawing);
    for (std::size_t s = 0; s < paths->size(); ++s) {
        result.paths_cut += static_cast<unsigned>((*paths)[s].size());
        if (in_cell[s])
            result.cell_paths_cut += static_cast<unsigned>((*paths)[s].size());
    }
    auto shadings = cut_page_shadings(document.get(), drawing, *stream_areas, stored);
    if (!shadings)
        return io::fail(std::move(shadings.error()));
    result.mesh_elements_dropped = shadings->dropped;
    PageCuts cuts{std::move(*paths), std::move(*shadings), cell_text_cuts(ops, page, fonts, base, drawing, *stream_areas),
                  kept_image_draws(drawing, painted)};
    result.cell_glyphs_removed = cuts.cell_text.glyphs;
    if (cuts.empty()) {
        result.ops = std::move(ops);
        return result;
    }
    try {
        result.ops = PageRewrite(document, page, drawing, stored).run(cuts, std::move(ops));
    } catch (const std::exception& error) {
        return io::fail(io::ErrorKind::InvalidDocument, std::string("cannot rewrite a form: ") + error.what());
    }
    return result;
}

}  // namespace redact

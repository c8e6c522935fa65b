#include "redact/page_text.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"
#include "redact/form_copies.h"
#include "redact/glyph_removal.h"

namespace redact {

namespace {

// Whether `content` names `name` as a token: "/Name" followed by a delimiter or its end.
bool names(std::string_view content, const std::string& name)
{
    std::string token = "/" + name;
    for (std::size_t at = content.find(token); at != std::string_view::npos; at = content.find(token, at + 1)) {
        std::size_t end = at + token.size();
        if (end == content.size())
            return true;
        char next = content[end];
        if (std::string_view(" \t\r\n\f/[]<>(){}%").find(next) != std::string_view::npos || next == '\0')
            return true;
    }
    return false;
}

// The forms that other pages may draw: those their resources lead to under a name that the
// content using those resources mentions. Read from the decoded bytes, without interpreting.
class OtherPagesForms {
public:
    std::set<QPDFObjGen> found;

    void visit(std::string_view content, QPDFObjectHandle resources, int depth)
    {
        if (depth > 32 || !resources.isDictionary())
            return;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return;
        for (const auto& key : xobjects.getKeys()) {
            QPDFObjectHandle form = xobjects.getKey(key);
            if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                continue;
            if (!names(content, key.substr(1)))
                continue;
            QPDFObjGen og = form.getObjGen();
            if (!found.insert(og).second)
                continue;
            QPDFObjectHandle own = form.getDict().getKey("/Resources");
            auto data = pdf::content_stream_data(form);
            visit(data ? *data : pdf::raw_stream_data(form), own.isDictionary() ? own : resources, depth + 1);
        }
    }
};

std::set<QPDFObjGen> forms_drawn_by_other_pages(pdf::Document& document, QPDFObjectHandle page)
{
    OtherPagesForms walk;
    try {
        for (auto& other : pdf::page_list(document)) {
            if (other.isIndirect() && page.isIndirect() && other.getObjGen() == page.getObjGen())
                continue;
            walk.visit(pdf::joined_page_content(other), pdf::page_resources(other), 0);
        }
    } catch (const std::exception&) {
        // What was found stands; a form missed here is copied anyway when drawn twice.
    }
    return walk.found;
}

}  // namespace

// The first content a limit kept from the walk that may lie under a mark: the rest of a page cut
// short could be anywhere, a form too deep is bounded by its box. Content wholly off the marks
// may stay unread.
std::optional<pdf::SkippedContent> skipped_under_marks(const pdf::Drawing& drawing, std::span<const RedactRect> rects)
{
    for (const auto& skipped : drawing.skipped) {
        if (!skipped.bounds)
            return skipped;
        auto [x0, y0, x1, y1] = skipped.bounds->bounds();
        for (const auto& r : rects)
            if (x1 >= r.x && x0 <= r.x + r.width && y1 >= r.y && y0 <= r.y + r.height)
                return skipped;
    }
    return std::nullopt;
}

namespace {

// What the marks take from the visited streams: the glyphs cut from each, and the marked-content
// spans that lost glyphs and carry replacement text.
struct TextCuts {
    std::vector<std::vector<GlyphCut>> cuts;  // per visited stream
    std::set<int> stripped_spans;
};

// The cuts of the removed glyphs, stream by stream; the MCIDs of the page's spans they lie in go
// to `result`.
TextCuts collect_cuts(const pdf::Drawing& drawing, const std::vector<bool>& removed, PageTextResult& result)
{
    TextCuts taken;
    taken.cuts.resize(drawing.streams.size());
    std::set<std::int64_t> mcids;
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i) {
        if (!removed[i])
            continue;
        const pdf::Glyph& glyph = drawing.glyphs[i];
        taken.cuts[static_cast<std::size_t>(glyph.stream)].push_back(cut_of(glyph));
        for (int span = glyph.span; span >= 0; span = drawing.spans[static_cast<std::size_t>(span)].parent) {
            const pdf::MarkedSpan& s = drawing.spans[static_cast<std::size_t>(span)];
            if (s.replacement_text)
                taken.stripped_spans.insert(span);
            if (s.stream == 0 && s.mcid)
                mcids.insert(*s.mcid);
        }
    }
    result.marked_content_ids.assign(mcids.begin(), mcids.end());
    return taken;
}

// What each mark took and where its box goes, and the glyphs near the marks that stay.
void report_marks(const pdf::Drawing& drawing, std::span<const RedactRect> rects, const GlyphRemoval& removal,
                  PageTextResult& result)
{
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i)
        if (!removal.removed[i])
            result.kept_near_marks.push_back(drawing.glyphs[i]);
    for (MarkBox& box : mark_boxes(drawing.glyphs, rects, removal)) {
        const std::vector<std::size_t>& taken = removal.taken[box.mark];
        result.box_over_invisible_text.push_back(std::any_of(taken.begin(), taken.end(), [&](std::size_t i) {
            return drawing.glyphs[i].render_mode == 3 || drawing.glyphs[i].render_mode == 7;
        }));
        result.boxes.push_back(std::move(box.rect));
        result.box_marks.push_back(box.mark);
    }
    for (const std::vector<std::size_t>& taken : removal.taken) {
        result.mark_glyphs_removed.push_back(taken.size());
        std::string text;
        for (std::size_t i : taken)
            text += drawing.glyphs[i].text;
        result.mark_text_removed.push_back(std::move(text));
    }
}

// The visited streams that are rewritten, and which of them are copied rather than changed in
// place.
struct RewritePlan {
    std::vector<bool> rewrite;
    std::vector<bool> copy;
};

// A stream is rewritten when it loses glyphs or span properties, or draws a form that is
// copied. A form drawn once here and nowhere else is rewritten in place; any other is copied
// for its marked placement, so its other placements keep their text. Children are entered
// after their parents, so walking backwards settles every child before its parent.
RewritePlan plan_rewrites(pdf::Document& document, QPDFObjectHandle page, const pdf::Drawing& drawing,
                          const TextCuts& taken, bool copy_forms)
{
    const std::size_t stream_count = drawing.streams.size();
    std::vector<bool> own_change(stream_count, false);
    for (std::size_t s = 0; s < stream_count; ++s)
        own_change[s] = !taken.cuts[s].empty();
    for (int span : taken.stripped_spans)
        own_change[static_cast<std::size_t>(drawing.spans[static_cast<std::size_t>(span)].stream)] = true;

    std::map<QPDFObjGen, int> placements;
    for (std::size_t s = 1; s < stream_count; ++s)
        ++placements[drawing.streams[s].form.getObjGen()];
    std::optional<std::set<QPDFObjGen>> elsewhere;  // found only when a form changes

    RewritePlan plan{std::vector<bool>(stream_count, false), std::vector<bool>(stream_count, false)};
    for (std::size_t s = stream_count; s-- > 0;) {
        plan.rewrite[s] = plan.rewrite[s] || own_change[s];
        if (s == 0 || !plan.rewrite[s])
            continue;
        QPDFObjGen og = drawing.streams[s].form.getObjGen();
        // A soft-mask group is reached through an ExtGState that other pages and forms may set
        // as well, which the search for other drawers does not follow: it is always copied.
        if (copy_forms || placements[og] > 1 || drawing.streams[s].soft_mask) {
            plan.copy[s] = true;
        } else {
            if (!elsewhere)
                elsewhere = forms_drawn_by_other_pages(document, page);
            plan.copy[s] = elsewhere->count(og) > 0;
        }
        if (plan.copy[s])
            plan.rewrite[static_cast<std::size_t>(drawing.streams[s].parent)] = true;
    }
    return plan;
}

// The rewriting of the planned streams, the deepest first, so that a stream drawing a copied
// form finds the copy made.
class StreamRewriter {
public:
    StreamRewriter(QPDF& qpdf, QPDFObjectHandle page, const pdf::Drawing& drawing, const TextCuts& taken,
                   const RewritePlan& plan, pdf::StreamForm stored)
        : m_qpdf(qpdf), m_page(page), m_drawing(drawing), m_taken(taken), m_plan(plan),
          m_stored(stored), m_replacement(drawing.streams.size())
    {
    }

    // Rewrites every planned stream; a stream that cannot be rewritten would keep its text, so
    // the first that fails fails the page.
    io::Status run(PageTextResult& result)
    {
        for (std::size_t s = m_drawing.streams.size(); s-- > 0;) {
            if (!m_plan.rewrite[s])
                continue;
            const pdf::VisitedStream& stream = m_drawing.streams[s];
            std::vector<std::size_t> children = copied_children(s);
            bool has_edits = !children.empty();
            for (int index : m_taken.stripped_spans)
                has_edits = has_edits || static_cast<std::size_t>(span(index).stream) == s;
            // The page's content may hold millions of operations: copied only when it must
            // change beyond its glyphs.
            pdf::OperationList edited;
            if (has_edits)
                edited = *stream.ops;
            try {
                rewrite(s, children, has_edits ? &edited : nullptr, result);
            } catch (const std::exception& e) {
                std::string where =
                    s == 0 ? std::string("the page's content") : "form XObject " + pdf::object_label(stream.form);
                return io::fail(io::ErrorKind::InvalidDocument, "Cannot rewrite " + where + ": " + e.what());
            }
        }
        return {};
    }

private:
    const pdf::MarkedSpan& span(int index) const { return m_drawing.spans[static_cast<std::size_t>(index)]; }

    // The children of stream `s` whose copies it now draws.
    std::vector<std::size_t> copied_children(std::size_t s) const
    {
        std::vector<std::size_t> children;
        for (std::size_t child = s + 1; child < m_drawing.streams.size(); ++child)
            if (static_cast<std::size_t>(m_drawing.streams[child].parent) == s && m_plan.copy[child] &&
                m_replacement[child].isInitialized())
                children.push_back(child);
        return children;
    }

    // Rewrites stream `s`: its spans and the names of its copied children are changed in
    // `edited`, a copy of its operations made when there are such changes (else nullptr), and
    // its glyphs are cut from that copy or from its operations as they are.
    void rewrite(std::size_t s, const std::vector<std::size_t>& children, pdf::OperationList* edited,
                 PageTextResult& result)
    {
        ResourceEdits edits;
        if (edited) {
            strip_replacement_texts(s, *edited, edits);
            draw_copies(s, children, *edited, edits);
        }
        const pdf::OperationList& source = edited ? *edited : *m_drawing.streams[s].ops;
        pdf::OperationList rewritten = cut_glyphs(source, m_taken.cuts[s]);
        unsigned lost = static_cast<unsigned>(cut_operations(m_taken.cuts[s]).size());
        store(s, std::move(rewritten), lost, edits, result);
    }

    // The spans of stream `s` that lost glyphs lose their replacement text; a named property
    // dictionary is replaced by an edited copy under a new name, since others may share it.
    void strip_replacement_texts(std::size_t s, pdf::OperationList& edited, ResourceEdits& edits)
    {
        const pdf::VisitedStream& stream = m_drawing.streams[s];
        for (int index : m_taken.stripped_spans) {
            const pdf::MarkedSpan& m = span(index);
            if (static_cast<std::size_t>(m.stream) != s || m.begin_op >= edited.size())
                continue;
            pdf::ContentOp& op = edited[m.begin_op];
            if (op.operands.size() < 2)
                continue;
            if (!m.named_properties) {
                drop_replacement_text(op.operands[1]);
            } else if (QPDFObjectHandle properties = m.properties; properties.isDictionary()) {
                QPDFObjectHandle changed = properties.unsafeShallowCopy();
                for (std::string_view key : pdf::k_replacement_text_keys)
                    changed.removeKey("/" + std::string(key));
                std::string name = unused_resource_name(stream.resources, edits, "/Properties");
                edits.added["/Properties"].emplace_back(name, m_qpdf.makeIndirectObject(changed));
                op.operands[1] = pdf::Object::name(name);
            }
        }
    }

    // Stream `s` draws its copied children under new names: a form by Do, a soft-mask group
    // through a new ExtGState by gs.
    void draw_copies(std::size_t s, const std::vector<std::size_t>& children, pdf::OperationList& edited,
                     ResourceEdits& edits)
    {
        const pdf::VisitedStream& stream = m_drawing.streams[s];
        std::set<std::string> renamed, renamed_states;
        for (std::size_t child : children) {
            const pdf::VisitedStream& c = m_drawing.streams[child];
            if (c.parent_op >= edited.size() || edited[c.parent_op].operands.empty() ||
                !edited[c.parent_op].operands[0].is_name())
                continue;
            const std::string old_name = edited[c.parent_op].operands[0].bytes();
            if (c.soft_mask) {
                QPDFObjectHandle state = state_with_group(stream.resources, old_name, m_replacement[child]);
                if (!state.isInitialized())
                    continue;
                renamed_states.insert(old_name);
                std::string name = unused_resource_name(stream.resources, edits, "/ExtGState");
                edits.added["/ExtGState"].emplace_back(name, m_qpdf.makeIndirectObject(state));
                edited[c.parent_op].operands[0] = pdf::Object::name(name);
                continue;
            }
            renamed.insert(old_name);
            std::string name = unused_resource_name(stream.resources, edits, "/XObject");
            edits.added["/XObject"].emplace_back(name, m_replacement[child]);
            edited[c.parent_op].operands[0] = pdf::Object::name(name);
        }
        drop_unused(edited, renamed, "Do", "/XObject", edits);
        drop_unused(edited, renamed_states, "gs", "/ExtGState", edits);
    }

    // A name this stream no longer uses goes from its resources, so the unmarked form is not
    // carried along where nothing shows it.
    static void drop_unused(const pdf::OperationList& edited, const std::set<std::string>& names,
                            const char* op_name, const char* category, ResourceEdits& edits)
    {
        for (const auto& name : names) {
            bool still_used = std::any_of(edited.begin(), edited.end(), [&](const pdf::ContentOp& op) {
                return op.op == op_name && !op.operands.empty() && op.operands[0].is_name(name);
            });
            if (!still_used)
                edits.dropped[category].insert(name);
        }
    }

    // The page's new content goes to `result`; a form is stored again, in place or as a copy.
    void store(std::size_t s, pdf::OperationList rewritten, unsigned lost, const ResourceEdits& edits,
               PageTextResult& result)
    {
        const pdf::VisitedStream& stream = m_drawing.streams[s];
        if (s == 0) {
            result.ops = std::move(rewritten);
            result.page_operations = lost;
            if (!edits.empty() && m_page.isDictionary())
                m_page.replaceKey("/Resources", resources_with(stream.resources, edits));
            return;
        }
        result.form_operations += lost;
        std::optional<QPDFObjectHandle> resources;
        if (!edits.empty())
            resources = resources_with(stream.resources, edits);
        if (m_plan.copy[s]) {
            m_replacement[s] = form_copy(m_qpdf, stream.form, pdf::encode_content(rewritten), resources, m_stored);
        } else {
            QPDFObjectHandle form = stream.form;
            pdf::store_form_stream(form, pdf::encode_content(rewritten), m_stored);
            if (resources)
                form.getDict().replaceKey("/Resources", *resources);
        }
    }

    QPDF& m_qpdf;
    QPDFObjectHandle m_page;
    const pdf::Drawing& m_drawing;
    const TextCuts& m_taken;
    const RewritePlan& m_plan;
    pdf::StreamForm m_stored;
    std::vector<QPDFObjectHandle> m_replacement;  // per stream: the copy drawn instead, once made
};

}  // namespace

io::Result<PageTextResult> redact_page_text(pdf::Document& document, QPDFObjectHandle page,
                                            pdf::OperationList ops, std::span<const RedactRect> rects,
                                            pdf::StreamForm stored, const ContentPlacement& placement)
{
    PageTextResult result;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, document.fonts(), placement.base, {}, glyphs_near(rects));
    if (!drawing.unreadable_forms.empty())
        return io::fail(drawing.unreadable_forms.front());
    if (auto skipped = skipped_under_marks(drawing, rects))
        return io::fail(pdf::limit_error(*skipped));
    result.bt_blocks = static_cast<unsigned>(drawing.bt_ops.size());
    result.images = imaging::image_placements(drawing);
    for (const auto& image : drawing.inline_images)
        if (image.stream == 0)
            result.inline_images.push_back(image.matrix);

    GlyphRemoval removal = remove_glyphs(drawing.glyphs, rects);
    if (!removal.unfound.empty())
        return io::fail(io::ErrorKind::BadArgument,
                        "the marked text \u201C" + *rects[removal.unfound.front()].text_to_blank +
                            "\u201D is not on the page where it was marked; nothing was written");
    TextCuts taken = collect_cuts(drawing, removal.removed, result);
    report_marks(drawing, rects, removal, result);
    RewritePlan plan = plan_rewrites(document, page, drawing, taken, placement.copy_forms);
    StreamRewriter rewriter(document.get(), page, drawing, taken, plan, stored);
    if (auto status = rewriter.run(result); !status)
        return io::fail(std::move(status.error()));
    // The page's own list goes on when its text did not change: a page may hold millions of
    // operations, and no step keeps a second copy of them.
    if (!plan.rewrite[0])
        result.ops = std::move(ops);
    return result;
}

}  // namespace redact

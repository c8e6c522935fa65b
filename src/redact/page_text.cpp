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

io::Result<PageTextResult> redact_page_text(pdf::Document& document, QPDFObjectHandle page,
                                            const pdf::OperationList& ops, std::span<const RedactRect> rects,
                                            pdf::StreamForm stored)
{
    PageTextResult result;
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts, {}, {}, glyphs_near(rects));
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
    const std::vector<bool>& removed = removal.removed;
    const std::size_t stream_count = drawing.streams.size();
    std::vector<std::vector<GlyphCut>> cuts(stream_count);
    std::set<int> stripped_spans;
    std::set<std::int64_t> mcids;
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i) {
        if (!removed[i])
            continue;
        const pdf::Glyph& glyph = drawing.glyphs[i];
        cuts[static_cast<std::size_t>(glyph.stream)].push_back(cut_of(glyph));
        for (int span = glyph.span; span >= 0; span = drawing.spans[static_cast<std::size_t>(span)].parent) {
            const pdf::MarkedSpan& s = drawing.spans[static_cast<std::size_t>(span)];
            if (s.replacement_text)
                stripped_spans.insert(span);
            if (s.stream == 0 && s.mcid)
                mcids.insert(*s.mcid);
        }
    }
    result.marked_content_ids.assign(mcids.begin(), mcids.end());
    for (std::size_t i = 0; i < drawing.glyphs.size(); ++i)
        if (!removed[i])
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

    // A stream is rewritten when it loses glyphs or span properties, or draws a form that is
    // copied. A form drawn once here and nowhere else is rewritten in place; any other is copied
    // for its marked placement, so its other placements keep their text. Children are entered
    // after their parents, so walking backwards settles every child before its parent.
    std::vector<bool> own_change(stream_count, false);
    for (std::size_t s = 0; s < stream_count; ++s)
        own_change[s] = !cuts[s].empty();
    for (int span : stripped_spans)
        own_change[static_cast<std::size_t>(drawing.spans[static_cast<std::size_t>(span)].stream)] = true;

    std::map<QPDFObjGen, int> placements;
    for (std::size_t s = 1; s < stream_count; ++s)
        ++placements[drawing.streams[s].form.getObjGen()];
    std::optional<std::set<QPDFObjGen>> elsewhere;  // found only when a form changes

    std::vector<bool> rewrite(stream_count, false), copy(stream_count, false);
    for (std::size_t s = stream_count; s-- > 0;) {
        rewrite[s] = rewrite[s] || own_change[s];
        if (s == 0 || !rewrite[s])
            continue;
        QPDFObjGen og = drawing.streams[s].form.getObjGen();
        // A soft-mask group is reached through an ExtGState that other pages and forms may set
        // as well, which the search for other drawers does not follow: it is always copied.
        if (placements[og] > 1 || drawing.streams[s].soft_mask) {
            copy[s] = true;
        } else {
            if (!elsewhere)
                elsewhere = forms_drawn_by_other_pages(document, page);
            copy[s] = elsewhere->count(og) > 0;
        }
        if (copy[s])
            rewrite[static_cast<std::size_t>(drawing.streams[s].parent)] = true;
    }

    std::vector<QPDFObjectHandle> replacement(stream_count);
    QPDF& qpdf = document.get();
    for (std::size_t s = stream_count; s-- > 0;) {
        if (!rewrite[s])
            continue;
        const pdf::VisitedStream& stream = drawing.streams[s];
        std::vector<std::size_t> copied_children;
        for (std::size_t child = s + 1; child < stream_count; ++child)
            if (static_cast<std::size_t>(drawing.streams[child].parent) == s && copy[child] &&
                replacement[child].isInitialized())
                copied_children.push_back(child);
        bool has_edits = !copied_children.empty();
        for (int span : stripped_spans)
            has_edits = has_edits || static_cast<std::size_t>(drawing.spans[static_cast<std::size_t>(span)].stream) == s;
        // The page's content may hold millions of operations: copied only when it must change
        // beyond its glyphs.
        pdf::OperationList edited;
        if (has_edits)
            edited = *stream.ops;
        const pdf::OperationList& source = has_edits ? edited : *stream.ops;
        ResourceEdits edits;
        try {
            for (int span : stripped_spans) {
                const pdf::MarkedSpan& m = drawing.spans[static_cast<std::size_t>(span)];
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
                    edits.added["/Properties"].emplace_back(name, qpdf.makeIndirectObject(changed));
                    op.operands[1] = pdf::Object::name(name);
                }
            }
            std::set<std::string> renamed, renamed_states;
            for (std::size_t child : copied_children) {
                const pdf::VisitedStream& c = drawing.streams[child];
                if (c.parent_op >= edited.size() || edited[c.parent_op].operands.empty() ||
                    !edited[c.parent_op].operands[0].is_name())
                    continue;
                const std::string old_name = edited[c.parent_op].operands[0].bytes();
                if (c.soft_mask) {
                    QPDFObjectHandle state = state_with_group(stream.resources, old_name, replacement[child]);
                    if (!state.isInitialized())
                        continue;
                    renamed_states.insert(old_name);
                    std::string name = unused_resource_name(stream.resources, edits, "/ExtGState");
                    edits.added["/ExtGState"].emplace_back(name, qpdf.makeIndirectObject(state));
                    edited[c.parent_op].operands[0] = pdf::Object::name(name);
                    continue;
                }
                renamed.insert(old_name);
                std::string name = unused_resource_name(stream.resources, edits, "/XObject");
                edits.added["/XObject"].emplace_back(name, replacement[child]);
                edited[c.parent_op].operands[0] = pdf::Object::name(name);
            }
            // A name this stream no longer uses goes from its resources, so the unmarked form
            // is not carried along where nothing shows it.
            auto drop_unused = [&](const std::set<std::string>& names, const char* op_name, const char* category) {
                for (const auto& name : names) {
                    bool still_used = std::any_of(edited.begin(), edited.end(), [&](const pdf::ContentOp& op) {
                        return op.op == op_name && !op.operands.empty() && op.operands[0].is_name(name);
                    });
                    if (!still_used)
                        edits.dropped[category].insert(name);
                }
            };
            drop_unused(renamed, "Do", "/XObject");
            drop_unused(renamed_states, "gs", "/ExtGState");

            pdf::OperationList rewritten = cut_glyphs(source, cuts[s]);
            unsigned lost = static_cast<unsigned>(cut_operations(cuts[s]).size());
            if (s == 0) {
                result.ops = std::move(rewritten);
                result.page_operations = lost;
                if (!edits.empty() && page.isDictionary())
                    page.replaceKey("/Resources", resources_with(stream.resources, edits));
                continue;
            }
            result.form_operations += lost;
            std::optional<QPDFObjectHandle> resources;
            if (!edits.empty())
                resources = resources_with(stream.resources, edits);
            if (copy[s]) {
                replacement[s] = form_copy(qpdf, stream.form, pdf::encode_content(rewritten), resources, stored);
            } else {
                QPDFObjectHandle form = stream.form;
                pdf::store_form_stream(form, pdf::encode_content(rewritten), stored);
                if (resources)
                    form.getDict().replaceKey("/Resources", *resources);
            }
        } catch (const std::exception& e) {
            // A stream that cannot be rewritten would keep its text: the redaction fails.
            std::string where = s == 0 ? std::string("the page's content") : "form XObject " + pdf::object_label(stream.form);
            return io::fail(io::ErrorKind::InvalidDocument, "Cannot rewrite " + where + ": " + e.what());
        }
    }
    if (!rewrite[0])
        result.ops = ops;
    return result;
}

}  // namespace redact

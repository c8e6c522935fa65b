/*
 * Removes text under redaction rectangles from a list of content operations. Walker goes through
 * the operations once, tracking the text state; each text-showing operation is tested against the
 * rectangles, and a hit one is replaced while the others are copied. rect_hits decides whether a
 * rectangle claims an operation, governing_hit which one leads, and hit_extent whether all or part
 * of the string goes. The replacement comes from a chain of methods ordered by preference, ending
 * in change_in_place. Positions are those of the unchanged input throughout, so one replacement
 * does not shift the tests for later text.
 */
#include "redact/blanking.h"

#include <cmath>

#include "redact/glyph_runs.h"
#include "redact/replacement.h"
#include "redact/text_bytes.h"

namespace redact {

// Looks at the first operand of Tj and ' and at the string elements of a TJ array, where one
// non-ASCII string is enough. Other operators give false.
bool operation_non_ascii(const pdf::ContentOp& op)
{
    if (op.kind != pdf::OpKind::Operator || op.operands.empty())
        return false;
    const pdf::Object& first = op.operands[0];
    if (op.op == "Tj" || op.op == "'")
        return first.is_string() && is_non_ascii(first.bytes());
    if (op.op == "TJ" && first.is_array())
        for (const auto& item : first.items())
            if (item.is_string() && is_non_ascii(item.bytes()))
                return true;
    return false;
}

// Tells whether some text origin lies in the ordinary band around a selection that has text. For a
// rectangle at (100, 700), 50 wide and 10 high, that band runs from -200 to 155 across and from
// 697 to 711 upwards. rect_hits widens its vertical reach only when this is false.
bool is_anchored(const RedactRect& r, std::span<const TextOrigin> origins)
{
    if (!r.text_to_blank || r.text_to_blank->empty())
        return false;
    for (const auto& o : origins)
        if (o.x >= r.x - 30.0f * r.height && o.x <= r.x + r.width + 0.5f * r.height && o.y <= r.y + 1.1f * r.height &&
            o.y >= r.y - 0.3f * r.height)
            return true;
    return false;
}

bool rect_hits(const RedactRect& r, const OperationFacts& f, bool anchored)
{
    const float h = r.height;
    // Without text_to_blank the rectangle is a drawn area: the origin itself must lie in it, edges
    // included, with no tolerance.
    if (!r.text_to_blank)
        return r.x <= f.x && f.x <= r.x + r.width && r.y <= f.y && f.y <= r.y + h;
    // Selections claim operations that start up to 30 of their heights to their left: a
    // selection may begin in the middle of a long string.
    bool x_inside = r.x - 30.0f * h <= f.x && f.x <= r.x + r.width + 0.5f * h;
    if (r.text_to_blank->empty())
        return x_inside && r.y - 1.5f <= f.y && f.y <= r.y + h + 1.5f;
    // Non-ASCII text gets a full height of tolerance below, but only if no origin lies in the
    // ordinary band. With y 700 and height 10, an origin at 692 is claimed in that case and missed
    // otherwise, since the ordinary band starts at 697.
    bool tall = f.non_ascii && !anchored;
    float below = tall ? h : 0.3f * h;
    float above = tall ? h : 1.1f * h;
    return x_inside && r.y - below <= f.y && f.y <= r.y + above;
}

namespace {

// A narrower test than rect_hits, used only to rank rectangles that already hit: the origin must
// be at most one height left of the rectangle, clear of its right end, and vertically inside it.
bool strict_hit(const RedactRect& r, const OperationFacts& f)
{
    return f.x >= r.x - r.height && f.x < r.x + r.width - 0.4f * r.height && f.y >= r.y && f.y <= r.y + r.height;
}

}  // namespace

// Picks the index of the leading rectangle. A strict hit beats a loose one; between equals the
// left edge nearer to the origin wins, and on a tie the earlier rectangle stays. The span must not
// be empty, because 0 is returned even then; Walker::handle returns before calling this without
// hits.
std::size_t governing_hit(std::span<const RedactRect> hits, const OperationFacts& f)
{
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < hits.size(); ++i) {
        bool a_strict = strict_hit(hits[chosen], f);
        bool b_strict = strict_hit(hits[i], f);
        if (a_strict != b_strict) {
            if (b_strict)
                chosen = i;
        } else if (std::fabs(f.x - hits[i].x) < std::fabs(f.x - hits[chosen].x)) {
            chosen = i;
        }
    }
    return chosen;
}

// Judges from the origin alone whether the operation starts inside the rectangle (Whole) or merely
// reaches it (Partial). For ASCII text and a rectangle at x 100, 50 wide and 10 high, origins from
// 96 up to but not including 146 are Whole when the height fits.
HitExtent hit_extent(const RedactRect& r, const OperationFacts& f)
{
    const float h = r.height;
    const bool select_all = r.text_to_blank && r.text_to_blank->empty();
    const float fc = f.non_ascii ? h : 0.4f * h;
    const float fa = select_all ? 1.5f : (f.non_ascii ? h : 0.0f);
    const float fb = select_all ? 1.5f : 0.0f;
    const bool y_inside = f.y >= r.y - fa && f.y <= r.y + h + fb;
    if (f.x >= r.x - fc && f.x < r.x + r.width - 0.4f * h && y_inside)
        return HitExtent::Whole;
    // At the rectangle's right end: whole when the next text starts soon after and the
    // rectangle reaches past the midpoint towards it.
    if (f.x < r.x + r.width && f.x >= r.x + r.width - 0.4f * h && y_inside && f.next_origin) {
        float n = *f.next_origin;
        // With a right end of 150 and height 10, text at 147 followed by text at 152 is Whole: the
        // gap of 5 is within 6 and the midpoint 149.5 lies before 150. With the next text at 153
        // the midpoint is 150 and the hit stays Partial.
        if (n - f.x > 0.0f && n - f.x <= 0.6f * h && r.x + r.width > (f.x + n) / 2.0f)
            return HitExtent::Whole;
    }
    return HitExtent::Partial;
}

namespace {

bool is_tj_family(const pdf::ContentOp& op) { return op.op == "Tj" || op.op == "'" || op.op == "\""; }

const pdf::Object* first_operand(const pdf::ContentOp& op)
{
    return op.operands.empty() ? nullptr : &op.operands[0];
}

// Estimated byte starts of a single string: equally wide up to the next origin when known,
// else half an em each.
ByteStarts tj_starts(const OperationFacts& f, std::size_t length)
{
    // Text at 100 with 12 bytes and the next origin at 160 gets 5 per byte, so byte 3 starts at
    // 115. A next origin at or behind the start would give zero or negative widths, hence the 0.1
    // margin.
    float width = f.next_origin && *f.next_origin > f.x + 0.1f && length > 0
                      ? (*f.next_origin - f.x) / static_cast<float>(length)
                      : 500.0f * f.scale;
    float x = f.x;
    return [x, width](std::size_t p) { return x + static_cast<float>(p) * width; };
}

// The returned function refers to the caller's vector, which must outlive it. Positions past the
// end give NaN, which fails every ordered comparison.
ByteStarts array_starts(const std::vector<float>& starts)
{
    return [&starts](std::size_t p) { return p < starts.size() ? starts[p] : std::nanf(""); };
}

// Ranges for several text selections over one operation; empty when none apply.
std::vector<BlankRange> several_selection_ranges(const pdf::ContentOp& op, std::span<const RedactRect> hits,
                                                 const OperationFacts& f)
{
    const pdf::Object* first = first_operand(op);
    if (!first)
        return {};
    if ((op.op == "Tj" || op.op == "'") && first->is_string()) {
        const std::string& s = first->bytes();
        // Non-ASCII strings of two or more bytes without a UTF-16 mark are matched by glyph runs
        // instead of by their bytes as text.
        if (is_non_ascii(s) && s.size() >= 2 && !is_utf16_marked(s))
            return glyph_run_ranges(op, hits, f.x, f.scale);
        return selection_ranges(hits, s, f.scale, tj_starts(f, s.size()));
    }
    if (op.op == "TJ" && first->is_array()) {
        std::string joined;
        bool two_byte = false;
        for (const auto& item : first->items()) {
            if (!item.is_string())
                continue;
            // One such string switches the whole array to glyph runs, since the ranges have to
            // cover all its strings together.
            if (is_non_ascii(item.bytes()) && !is_utf16_marked(item.bytes()))
                two_byte = true;
            joined += item.bytes();
        }
        if (two_byte)
            return glyph_run_ranges(op, hits, f.x, f.scale);
        if (joined.empty())
            return {};
        // Ranges count bytes across the joined strings, so a selection may span several elements;
        // the numbers between them take up no position.
        std::vector<float> starts = tj_byte_starts(first->items(), f.x, f.scale);
        return selection_ranges(hits, joined, f.scale, array_starts(starts));
    }
    return {};
}

pdf::Object emptied(const pdf::Object& string) { return pdf::Object::string({}, string.string_form()); }

pdf::Object with_strings_emptied(const pdf::Object& array)
{
    pdf::Array items = array.items();
    // Numbers in the array are kept, so their adjustments still move the text position.
    for (auto& item : items)
        if (item.is_string())
            item = emptied(item);
    return pdf::Object::array(std::move(items));
}

// Last resort: the operation keeps its operator and operands; only its strings change.
// Emptied strings leave no displacement, so later text of the same line moves left.
pdf::ContentOp change_in_place(const pdf::ContentOp& op, const std::optional<std::string>& text, HitExtent extent,
                               const RedactRect& governing, float right, float scale)
{
    pdf::ContentOp out = op;
    // The three cases below turn on this value. Absent, for a drawn area, strings are emptied
    // whatever the extent. Empty after trimming, they are emptied on a Whole hit. Otherwise the
    // text is overwritten first, and emptying is the fallback on a Whole hit.
    std::optional<std::string> trimmed;
    if (text)
        trimmed = trim_text(*text);
    const bool whole = extent == HitExtent::Whole;
    if (is_tj_family(op)) {
        for (std::size_t i = 0; i < out.operands.size(); ++i) {
            // The operator " takes word spacing, character spacing and then the string, so only
            // its third operand is text.
            if (op.op == "\"" && i != 2)
                continue;
            pdf::Object& operand = out.operands[i];
            if (!operand.is_string())
                continue;
            if (!trimmed) {
                operand = emptied(operand);
            } else if (trimmed->empty()) {
                if (whole)
                    operand = emptied(operand);
            } else if (!overwrite_string_in_place(operand, *trimmed, extent) && whole) {
                operand = emptied(operand);
            }
        }
    } else if (op.op == "TJ") {
        for (auto& operand : out.operands) {
            if (!operand.is_array())
                continue;
            if (!trimmed) {
                operand = with_strings_emptied(operand);
            } else if (trimmed->empty()) {
                if (whole)
                    operand = with_strings_emptied(operand);
            } else if (!overwrite_array_in_place(operand, *trimmed, extent, governing, right, scale) && whole) {
                operand = with_strings_emptied(operand);
            }
        }
    }
    return out;
}

// One pass over one operation list. The spans and the font map are borrowed and must outlive the
// object. run may be called once, because it moves the result out and leaves the text state at the
// end of the list.
class Walker {
public:
    Walker(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects, const FontWidthMap& fonts)
        : m_ops(ops), m_rects(rects), m_fonts(fonts), m_scan(scan_text_origins(ops)), m_anchored(rects.size())
    {
        // Anchoring is settled before the pass because it needs the origins of the whole list,
        // including those after the current operation.
        for (std::size_t i = 0; i < rects.size(); ++i)
            m_anchored[i] = is_anchored(rects[i], m_scan.origins);
    }

    BlankingResult run()
    {
        m_result.ops.reserve(m_ops.size());
        for (std::size_t i = 0; i < m_ops.size(); ++i) {
            const pdf::ContentOp& op = m_ops[i];
            if (!is_text_showing(op)) {
                if (op.kind == pdf::OpKind::Operator && op.op == "BT")
                    ++m_result.bt_blocks;
                step_text_state(m_state, op, WalkMode::Main, &m_fonts);
                m_result.ops.push_back(op);
                continue;
            }
            // The order of these three calls matters: the state is stepped first so that handle
            // sees the operation's true start, and the position advances only afterwards.
            step_text_state(m_state, op, WalkMode::Main, &m_fonts);  // the implicit T* of ' and "
            handle(i, op);
            advance_text_position(m_state, op);  // from the operation as it was
        }
        return std::move(m_result);
    }

private:
    void append(Replacement replacement)
    {
        for (auto& r : replacement)
            m_result.ops.push_back(std::move(r));
    }

    void handle(std::size_t index, const pdf::ContentOp& op)
    {
        Point origin = text_origin(m_state);
        OperationFacts facts{origin.x, origin.y, unit_scale(m_state), operation_non_ascii(op), m_scan.next_of(index)};

        std::vector<std::size_t> hit_index;
        std::vector<RedactRect> hits;
        for (std::size_t r = 0; r < m_rects.size(); ++r)
            if (rect_hits(m_rects[r], facts, m_anchored[r])) {
                // hits holds copies, so the index is kept as well: join_chained_selections needs
                // the rectangle's place in the full list.
                hit_index.push_back(r);
                hits.push_back(m_rects[r]);
            }
        if (hits.empty()) {
            m_result.ops.push_back(op);
            return;
        }
        // Counts operations claimed, once each however many rectangles hit, and before it is known
        // how they will be replaced.
        ++m_result.blanked_ops;

        // Several selections on one operation are cut out together, not one after another.
        bool all_text = hits.size() >= 2;
        // One drawn area or empty text among the hits sends the operation to the single-rectangle
        // path below.
        for (const auto& h : hits)
            all_text = all_text && h.text_to_blank && !h.text_to_blank->empty();
        if (all_text) {
            std::vector<BlankRange> ranges = several_selection_ranges(op, hits, facts);
            if (!ranges.empty()) {
                std::vector<BlankRange> merged = merge_ranges(std::move(ranges));
                // Reading operand 0 as an array holds here: for TJ, several_selection_ranges gives
                // ranges only when the first operand is one.
                if (op.op == "TJ")
                    append(rebuild_tj_array(op.operands[0].items(), merged));
                else
                    append(build_from_ranges(op, merged));
                return;
            }
        }

        std::size_t g = governing_hit(hits, facts);
        const RedactRect& governing = hits[g];
        HitExtent extent = hit_extent(governing, facts);
        // Stays empty for a drawn area, becomes an empty string when the rectangle's text is
        // empty, and otherwise holds the joined text of the chained selections, whose right end
        // then replaces the rectangle's own.
        std::optional<std::string> text;
        float right = governing.x + governing.width;
        if (governing.text_to_blank) {
            if (governing.text_to_blank->empty()) {
                text = std::string();
            } else {
                JoinedSelection joined = join_chained_selections(m_rects, hit_index[g]);
                text = std::move(joined.text);
                right = joined.right;
            }
        }
        if (auto replacement = choose_replacement(op, facts, governing, extent, text, right)) {
            append(std::move(*replacement));
            return;
        }
        m_result.ops.push_back(change_in_place(op, text, extent, governing, right, facts.scale));
    }

    // Tries the methods in order and takes the first that gives a replacement. Those using a width
    // table or glyph widths come before those that estimate, so moving one up changes which result
    // wins. No result sends the caller to change_in_place.
    std::optional<Replacement> choose_replacement(const pdf::ContentOp& op, const OperationFacts& f,
                                                  const RedactRect& governing, HitExtent extent,
                                                  const std::optional<std::string>& text, float right) const
    {
        const CidWidthTable* table = m_state.width_table;
        const float em = 1000.0f * f.scale;
        const float left = governing.x;
        const bool whole = extent == HitExtent::Whole;
        // Holds what every byte-based attempt shares. Each attempt fills in a copy with its own
        // right end, next origin and text, so nothing leaks from one attempt into the next.
        BytePartialInput bytes;
        bytes.font_size = m_state.font_size;
        bytes.origin_x = f.x;
        bytes.left = left;
        bytes.line_a = m_state.line.a;
        bytes.ctm_a = m_state.ctm().a;

        if (!whole) {
            if (table)
                if (auto r = width_table_run(op, *table, f.x, f.scale, left, right))
                    return r;
            if (auto r = em_run(op, f.x, em, left, right))
                return r;
            BytePartialInput in = bytes;
            in.right = right;
            in.next_origin = f.next_origin;
            in.text = text;
            if (auto r = byte_partial_blank(op, in))
                return r;
        }
        // On a Whole hit the string starts inside the rectangle, so only its right end is needed
        // to find where the removed run stops.
        if (whole && table)
            if (auto r = leading_run(op, *table, f.x, f.scale, right))
                return r;
        if (whole && !table && is_tj_family(op)) {
            BytePartialInput in = bytes;
            if (text) {
                in.right = right;
                in.text = text;
                if (auto r = byte_partial_blank(op, in))
                    return r;
            } else if (f.next_origin && *f.next_origin > f.x + 0.1f) {
                // A drawn area over the start of a line: everything from the first byte inside
                // it up to the next text on the line goes.
                in.next_origin = f.next_origin;
                if (auto r = byte_partial_blank(op, in))
                    return r;
            }
        }
        const pdf::Object* first = first_operand(op);
        if (text && op.op == "TJ" && first && first->is_array()) {
            std::vector<float> starts = tj_byte_starts(first->items(), f.x, f.scale);
            if (auto r = tj_text_blank(op, *text, governing, right, f.scale, array_starts(starts)))
                return r;
        }
        // A string that ends its line has no next origin to measure against, so its end is
        // estimated at half an em per byte. Text at 100 with an em of 10 and 20 bytes ends near
        // 200; a selection from 150 to 260 then uses 200 as the next origin.
        if (!whole && !f.next_origin && text && is_tj_family(op) && first && first->is_string() &&
            !first->bytes().empty()) {
            const std::string& s = first->bytes();
            // When the selected text does occur in the string, this estimate is skipped and the
            // hit is left to the steps after it.
            bool occurs = text->size() <= s.size() && find_bytes(s, *text);
            if (!occurs) {
                float estimated_end = f.x + 0.5f * em * static_cast<float>(s.size());
                // A string estimated to end more than one unit before the selection is not cut by
                // this estimate.
                if (estimated_end >= left - 1.0f) {
                    BytePartialInput in = bytes;
                    in.right = right;
                    in.next_origin = std::isnan(estimated_end) ? right : std::fmin(right, estimated_end);
                    in.text = text;
                    if (auto r = byte_partial_blank(op, in))
                        return r;
                }
            }
        }
        // The last attempt for a partly hit array, reached only after tj_text_blank gave no
        // replacement.
        if (!whole && text && op.op == "TJ" && first && first->is_array())
            if (auto r = tj_estimate_blank(op, *text, governing, right, TjEstimateInput{f.x, f.scale, em, f.next_origin}))
                return r;
        return std::nullopt;
    }

    std::span<const pdf::ContentOp> m_ops;
    std::span<const RedactRect> m_rects;
    const FontWidthMap& m_fonts;
    // Origins taken from the unchanged operations: they feed the anchoring test and give each
    // operation its next origin.
    OriginScan m_scan;
    std::vector<bool> m_anchored;
    TextWalkState m_state;
    BlankingResult m_result;
};

}  // namespace

BlankingResult blank_text_operations(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects,
                                     const FontWidthMap& fonts)
{
    return Walker(ops, rects, fonts).run();
}

std::ostream& operator<<(std::ostream& out, const BlankingResult& result)
{
    out << "blanked " << result.blanked_ops << ", BT " << result.bt_blocks << ":";
    for (std::size_t i = 0; i < result.ops.size(); ++i)
        out << "\n  " << i << ": " << result.ops[i];
    return out;
}

void PrintTo(const RedactRect& r, std::ostream* out)
{
    *out << "rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height;
    // An empty text prints as "" and so stays distinct from a drawn area, which prints no text at
    // all.
    if (r.text_to_blank)
        *out << ", \"" << *r.text_to_blank << '"';
    *out << ')';
}

}  // namespace redact

/*
 * Picks out the two-byte codes of one text-showing operation that lie under a horizontal extent,
 * by walking a position from origin_x glyph by glyph. The functions that return a Replacement
 * first pass the operation through two_byte_operand and give nothing when it refuses; they differ
 * in where a glyph's width comes from and in whether the run must begin at the string's first
 * code. glyph_run_ranges returns byte ranges instead, also for TJ arrays, and skips the walk when
 * selections_chained joins the marks. Edges are compared in page units, while the width handed on
 * for the removed codes is in thousandths.
 */
#include "redact/glyph_runs.h"

#include <algorithm>
#include <functional>

#include "redact/text_bytes.h"

namespace redact {

namespace {

struct GlyphWidth {
    float page = 0;        // width in page units
    float thousandths = 0; // width in thousandths of text space (the displacement it needs)
};

using WidthOf = std::function<GlyphWidth(std::size_t glyph)>;

// The run under [left, right] walked from origin_x, shared by the width-table and em runs.
std::optional<Replacement> run_under(const pdf::ContentOp& op, const std::string& s, const WidthOf& width_of,
                                     float origin_x, float left, float right)
{
    // An odd last byte makes no glyph: m counts whole codes only, and first == m means that no
    // glyph ends past the left edge.
    std::size_t n = s.size();
    std::size_t m = n / 2;
    std::size_t first = m;
    float position = origin_x;
    std::vector<float> ends(m);
    for (std::size_t k = 0; k < m; ++k) {
        position = position + width_of(k).page;
        ends[k] = position;
    }
    // With origin_x 100, four glyphs 10 wide and an extent of 110 to 129, the ends are 110, 120,
    // 130 and 140. The first does not pass 110.3, so first is 1; 120 and 130 are within 131, so
    // count is 2. Bytes 0 to 1 and those from 6 on stay.
    for (std::size_t k = 0; k < m; ++k)
        if (ends[k] > left + 0.3f) {
            first = k;
            break;
        }
    std::size_t count = 0;
    float sum = 0;
    for (std::size_t k = first; k < m && ends[k] <= right + 2.0f; ++k) {
        ++count;
        sum += width_of(k).thousandths;
    }
    // A lone glyph that ends before the extent still goes when the gap is at most 5 units. Ending
    // at 110, it goes for a left edge of 114 and stays for 116.
    if (m == 1 && first == 1) {
        GlyphWidth w0 = width_of(0);
        if (left - 5.0f <= origin_x + w0.page)
            return replace_span(op, {}, w0.thousandths, {});
        return std::nullopt;
    }
    if (count > 0)
        return replace_span(op, slice(s, 0, 2 * first), sum, slice(s, 2 * (first + count)));
    return std::nullopt;
}

}  // namespace

// The pointer returned points into op, so it is good only while op lives unchanged. The size test
// guarantees callers at least one whole code.
const pdf::Object* two_byte_operand(const pdf::ContentOp& op)
{
    if (op.kind != pdf::OpKind::Operator || (op.op != "Tj" && op.op != "'" && op.op != "\""))
        return nullptr;
    if (op.operands.empty() || !op.operands[0].is_string())
        return nullptr;
    const std::string& s = op.operands[0].bytes();
    if (s.size() < 2 || !is_two_byte(s))
        return nullptr;
    return &op.operands[0];
}

std::optional<Replacement> width_table_run(const pdf::ContentOp& op, const CidWidthTable& table, float origin_x,
                                           float scale, float left, float right)
{
    const pdf::Object* operand = two_byte_operand(op);
    if (!operand)
        return std::nullopt;
    const std::string& s = operand->bytes();
    WidthOf width_of = [&](std::size_t k) {
        float w = glyph_width(table, two_byte_code(s, k));
        return GlyphWidth{w * scale, w};
    };
    return run_under(op, s, width_of, origin_x, left, right);
}

// Needs no width table: each code counts as 1000 thousandths and moves the walk by em.
std::optional<Replacement> em_run(const pdf::ContentOp& op, float origin_x, float em, float left, float right)
{
    const pdf::Object* operand = two_byte_operand(op);
    if (!operand)
        return std::nullopt;
    WidthOf width_of = [em](std::size_t) { return GlyphWidth{em, 1000.0f}; };
    return run_under(op, operand->bytes(), width_of, origin_x, left, right);
}

// There is no left edge here: the run starts at the first code, whatever lies to the left of the
// selection.
std::optional<Replacement> leading_run(const pdf::ContentOp& op, const CidWidthTable& table, float origin_x,
                                       float scale, float right)
{
    const pdf::Object* operand = two_byte_operand(op);
    if (!operand)
        return std::nullopt;
    const std::string& s = operand->bytes();
    std::size_t m = s.size() / 2;
    auto thousandths = [&](std::size_t k) { return glyph_width(table, two_byte_code(s, k)); };
    std::size_t a = 0;
    float total = 0;
    float p = origin_x;
    float position = origin_x;
    for (std::size_t k = 0; k < m; ++k) {
        float page = thousandths(k) * scale;
        float end = position + page;
        // A glyph may pass the edge by one unit plus a fifth of its own width. Written as a
        // negated <= so that a NaN width ends the walk.
        if (!(end <= 1.0f + right + 0.2f * page))
            break;
        ++a;
        total += thousandths(k);
        p = end;
        position = end;
    }
    if (a == 0)
        return std::nullopt;
    if (a < m) {
        // Run on past the edge by about one average glyph: a glyph cut by the edge goes too.
        float limit = right + (p - origin_x) / static_cast<float>(a);
        // From here a glyph goes when it starts at or before limit, wherever it ends. With
        // origin_x 0, glyphs 10 wide and right 25, the first loop takes two and limit is 35; the
        // glyphs starting at 20 and 30 follow, and the walk stops at 40.
        if (p <= limit) {
            for (;;) {
                float w = thousandths(a);
                total += w;
                ++a;
                if (a == m)
                    break;
                p = p + w * scale;
                if (!(p <= limit))
                    break;
            }
        }
    }
    // An odd last byte is no glyph: it stays.
    return replace_span(op, {}, total, slice(s, 2 * a));
}

// Compares neighbours by x alone, never by y. A mark from 10 to 40 with height 12 lets the next
// start as far as 64. With fewer than two marks the answer is true.
bool selections_chained(std::span<const RedactRect> hits)
{
    std::vector<RedactRect> sorted(hits.begin(), hits.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const RedactRect& a, const RedactRect& b) { return a.x < b.x; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const RedactRect& prev = sorted[i - 1];
        if (!(sorted[i].x <= prev.x + prev.width + 2.0f * prev.height))
            return false;
    }
    return true;
}

// Offsets count bytes, for a TJ across its strings laid end to end. Ranges come in the order of
// hits and can overlap when two marks reach the same glyph.
std::vector<BlankRange> glyph_run_ranges(const pdf::ContentOp& op, std::span<const RedactRect> hits, float origin_x,
                                         float scale)
{
    std::vector<BlankRange> ranges;
    if (op.kind != pdf::OpKind::Operator || op.operands.empty())
        return ranges;
    const pdf::Object& operand = op.operands[0];
    float em = 1000.0f * scale;
    bool chained = selections_chained(hits);
    if ((op.op == "Tj" || op.op == "'") && operand.is_string()) {
        std::size_t n = operand.bytes().size();
        if (chained) {
            // Chained marks take every whole code without looking at positions: 5 bytes give the
            // range 0 to 4 and 2000 thousandths.
            ranges.push_back(BlankRange{0, n / 2 * 2, static_cast<float>(n / 2) * 1000.0f});
            return ranges;
        }
        if (em <= 0.0f)
            return ranges;
        std::size_t m = n / 2;
        for (const auto& rect : hits) {
            float x0 = rect.x;
            float x1 = rect.x + rect.width;
            auto end_of = [&](std::size_t k) { return origin_x + static_cast<float>(k + 1) * em; };
            std::size_t first = m;
            for (std::size_t k = 0; k < m; ++k)
                if (end_of(k) > x0 + 0.3f) {
                    first = k;
                    break;
                }
            if (first == m)
                continue;
            std::size_t count = 0;
            for (std::size_t k = first; k < m && end_of(k) <= x1 + 2.0f; ++k)
                ++count;
            if (count > 0)
                ranges.push_back(BlankRange{2 * first, 2 * (first + count), static_cast<float>(count) * 1000.0f});
        }
        return ranges;
    }
    if (op.op == "TJ" && operand.is_array()) {
        std::size_t total = 0;
        for (const auto& item : operand.items())
            if (item.is_string())
                total += item.bytes().size();
        if (chained) {
            if (total > 0)
                ranges.push_back(BlankRange{0, total, static_cast<float>(total / 2) * 1000.0f});
            return ranges;
        }
        if (em <= 0.0f)
            return ranges;
        struct Glyph {
            std::size_t offset;
            float start;
        };
        std::vector<Glyph> glyphs;
        float p = origin_x;
        std::size_t o = 0;
        for (const auto& item : operand.items()) {
            if (item.is_number()) {
                // A TJ number is subtracted, so a positive one moves the next glyph left: 250 at
                // scale 0.01 is 2.5 units.
                p = p - item.number() * scale;
            } else if (item.is_string()) {
                std::size_t len = item.bytes().size();
                for (std::size_t j = 0; j < len / 2; ++j) {
                    glyphs.push_back(Glyph{o + 2 * j, p});
                    p = p + em;
                }
                // Counts an odd last byte too, or the offsets in later strings would slip.
                o += len;
            }
        }
        for (const auto& rect : hits) {
            float x0 = rect.x;
            float x1 = rect.x + rect.width;
            const Glyph* first = nullptr;
            const Glyph* last = nullptr;
            for (const auto& glyph : glyphs)
                if (glyph.start < x1 + 2.0f && glyph.start + em > x0 + 0.3f) {
                    if (!first)
                        first = &glyph;
                    last = &glyph;
                }
            if (first) {
                std::size_t start = first->offset;
                std::size_t end = last->offset + 2;
                ranges.push_back(BlankRange{start, end, static_cast<float>((end - start) / 2) * 1000.0f});
            }
        }
    }
    return ranges;
}

}  // namespace redact

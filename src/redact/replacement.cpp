/*
 * Assembles the TJ operations that stand in for a text-showing operation once some of its bytes
 * are gone. merge_ranges comes first: both rebuild functions walk their ranges once, left to
 * right, and count on them being sorted and disjoint. replace_span needs no ranges, since its
 * caller has already cut the string into what stays before and after. Each builder collects array
 * items and emits a TJ only when there is at least one, so an empty result is a valid outcome.
 */
#include "redact/replacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "redact/text_bytes.h"

namespace redact {

namespace {

pdf::Object piece(std::string_view bytes, pdf::StringForm form)
{
    return pdf::Object::string(std::string(bytes), form);
}

// The comparison is strict, so exactly 0.5 is dropped, and NaN is dropped too because it compares
// false.
bool keeps_displacement(float d) { return d > k_min_displacement; }

pdf::ContentOp tj_of(pdf::Array items)
{
    return pdf::ContentOp("TJ", {pdf::Object::array(std::move(items))});
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const BlankRange& range)
{
    return out << '(' << range.start << ", " << range.end << ", " << range.displacement << ')';
}

Replacement replace_span(const pdf::ContentOp& op, std::string_view prefix, float displacement,
                         std::string_view suffix)
{
    Replacement out;
    if (op.op == "'")
        out.emplace_back("T*");
    pdf::StringForm form = !op.operands.empty() && op.operands[0].is_string() ? op.operands[0].string_form()
                                                                               : pdf::StringForm::Literal;
    pdf::Array items;
    if (!prefix.empty())
        items.push_back(piece(prefix, form));
    // A TJ number is subtracted from the text position, so the gap is written negative to move
    // what follows to the right: "ab", 1500 and "d" become [(ab) -1500 (d)].
    if (keeps_displacement(displacement))
        items.push_back(pdf::Object::real(-displacement));
    if (!suffix.empty())
        items.push_back(piece(suffix, form));
    if (!items.empty())
        out.push_back(tj_of(std::move(items)));
    return out;
}

std::vector<BlankRange> merge_ranges(std::vector<BlankRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const BlankRange& a, const BlankRange& b) { return a.start < b.start; });
    std::vector<BlankRange> merged;
    for (const auto& range : ranges) {
        // [0, 3) with 1500 and [3, 5) with 1000 touch and give [0, 5) with 2500. Had the second
        // been [2, 5), they would overlap and the larger 1500 would stand for both.
        if (!merged.empty() && range.start <= merged.back().end) {
            BlankRange& last = merged.back();
            if (range.start < last.end) {
                // A NaN displacement gives way to that of the overlapping range.
                if (std::isnan(last.displacement) || range.displacement > last.displacement)
                    last.displacement = range.displacement;
            } else {
                last.displacement += range.displacement;
            }
            last.end = std::max(last.end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

Replacement build_from_ranges(const pdf::ContentOp& op, std::span<const BlankRange> merged)
{
    Replacement out;
    if (op.op == "'")
        out.emplace_back("T*");
    if (op.operands.empty() || !op.operands[0].is_string())
        return out;
    const std::string& s = op.operands[0].bytes();
    pdf::StringForm form = op.operands[0].string_form();
    pdf::Array items;
    std::size_t cursor = 0;
    for (const auto& range : merged) {
        if (cursor < range.start)
            items.push_back(piece(slice(s, cursor, range.start), form));
        if (keeps_displacement(range.displacement))
            items.push_back(pdf::Object::real(-range.displacement));
        cursor = std::max(cursor, range.end);
    }
    if (cursor < s.size())
        items.push_back(piece(slice(s, cursor), form));
    if (!items.empty())
        out.push_back(tj_of(std::move(items)));
    return out;
}

// For (abc)(def) and the range [2, 4) with 1000, the first string leaves (ab) and -1000, the
// second leaves (ef).
Replacement rebuild_tj_array(const pdf::Array& array, std::span<const BlankRange> merged)
{
    pdf::Array items;
    std::size_t f = 0;  // offset of the current string in the concatenation
    std::size_t k = 0;  // next range
    for (const auto& element : array) {
        if (!element.is_string()) {
            items.push_back(element);
            continue;
        }
        const std::string& bytes = element.bytes();
        std::size_t n = bytes.size();
        std::size_t g = f + n;
        std::size_t o = 0;
        while (k < merged.size() && merged[k].start < g) {
            const BlankRange& range = merged[k];
            std::size_t t = range.start > f ? range.start - f : 0;
            std::size_t v = std::min(range.end, g) > f ? std::min(range.end, g) - f : 0;
            if (o < t)
                items.push_back(piece(slice(bytes, o, t), element.string_form()));
            // A range over several strings gets its displacement once, in the string that holds
            // its start.
            if (keeps_displacement(range.displacement) && range.start >= f && t < v)
                items.push_back(pdf::Object::real(-range.displacement));
            o = std::max(o, v);
            // k stays on this range, so the next string drops its share of the bytes too.
            if (range.end > g)
                break;  // the range goes on in a later string
            ++k;
        }
        if (o < n)
            items.push_back(piece(slice(bytes, o), element.string_form()));
        f = g;
    }
    Replacement out;
    if (!items.empty())
        out.push_back(tj_of(std::move(items)));
    return out;
}

}  // namespace redact

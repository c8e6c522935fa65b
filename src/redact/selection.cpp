/*
 * Finds the bytes of a text-showing operation that belong to a selection rectangle and takes them
 * out, by text where the text can be matched and by estimated glyph positions otherwise. Functions
 * that return an optional give nullopt when their method does not apply, leaving the operation as
 * it was; the in-place ones change the object passed to them. Positions are horizontal only, and a
 * width divided by the scale gives the thousandths used in TJ numbers. Joined offsets tie the TJ
 * helpers together: a match found in the concatenation is mapped back to the array's elements by
 * the same running count.
 */
#include "redact/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "redact/text_bytes.h"
#include "redact/text_state.h"

namespace redact {

namespace {

// An operation of another kind is refused even if its name matches.
bool is_tj_family(const pdf::ContentOp& op)
{
    return op.kind == pdf::OpKind::Operator && (op.op == "Tj" || op.op == "'" || op.op == "\"");
}

// Single-byte in the strict sense: not empty, no zero byte, not UTF-16 marked.
bool strict_single_byte(std::string_view s)
{
    return !s.empty() && !has_zero_byte(s) && !is_utf16_marked(s);
}

// Where a TJ array's string elements sit in their concatenation.
struct Piece {
    std::size_t element;  // index in the array
    std::size_t start;    // in the concatenation
    // Exclusive; end - start is the element's size less skip.
    std::size_t end;
    std::size_t skip;     // leading bytes of the element left out of the concatenation
};

// The pieces follow array order and cover bytes without gaps, so each joined offset belongs to one
// piece.
struct Joined {
    std::string bytes;
    std::vector<Piece> pieces;
};

Joined join_strings(const pdf::Array& array, bool drop_utf16_mark)
{
    Joined joined;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_string())
            continue;
        std::string_view s = array[i].bytes();
        // A mark left inside the concatenation would break a match that runs from one element into
        // the next. When the marks are kept, offsets count the raw bytes, which is what
        // rebuild_around_match and tj_byte_starts count as well.
        std::size_t skip = drop_utf16_mark && is_utf16_marked(s) ? 2 : 0;
        std::size_t start = joined.bytes.size();
        joined.bytes.append(s.substr(skip));
        joined.pieces.push_back(Piece{i, start, joined.bytes.size(), skip});
    }
    return joined;
}

// The array with the bytes [m, mend) of its strings' concatenation dropped and one
// displacement −d (when d > 0.5) placed where the match ends.
pdf::Array rebuild_around_match(const pdf::Array& array, std::size_t m, std::size_t mend, float d)
{
    pdf::Array out;
    bool inserted = false;
    bool keep_d = d > k_min_displacement;
    std::size_t offset = 0;
    // With [(ab) -50 (cd)], m = 1, mend = 3 and d = 1000, the result is [(a) -50 -1000 (d)]:
    // numbers inside the match survive, and the displacement waits for the string in which the
    // match ends.
    for (const auto& element : array) {
        if (!element.is_string()) {
            out.push_back(element);
            continue;
        }
        const std::string& bytes = element.bytes();
        std::size_t a = offset;
        std::size_t b = offset + bytes.size();
        offset = b;
        if (b <= m) {
            out.push_back(element);
        } else if (a >= mend) {
            if (!inserted && keep_d)
                out.push_back(pdf::Object::real(-d));
            out.push_back(element);
            // Set even when the displacement was too small to write, so that it is considered once
            // only.
            inserted = true;
        } else {
            if (a < m)
                out.push_back(pdf::Object::string(std::string(slice(bytes, 0, m - a)), element.string_form()));
            if (b >= mend && !inserted) {
                inserted = true;
                if (keep_d)
                    out.push_back(pdf::Object::real(-d));
            }
            if (mend < b)
                out.push_back(pdf::Object::string(std::string(slice(bytes, mend - a)), element.string_form()));
        }
    }
    if (keep_d && !inserted)
        out.push_back(pdf::Object::real(-d));
    return out;
}

pdf::ContentOp with_array(const pdf::ContentOp& op, pdf::Array items)
{
    pdf::ContentOp out(op.op, {pdf::Object::array(std::move(items))});
    return out;
}

// Saturating conversions of float counts: negative and NaN give 0.
std::size_t count_of(float value)
{
    // Written as a negation so that NaN also ends here; converting NaN or a negative float to an
    // unsigned integer is undefined.
    if (!(value > 0.0f))
        return 0;
    // The limit lies a little under 2^64, so whatever passes fits a 64-bit size_t.
    if (value >= 1.8e19f)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

std::int64_t rounded_integer(double value)
{
    if (std::isnan(value))
        return 0;
    double r = std::round(value);  // half away from zero
    // The bound is 2^63, one more than the largest int64_t, so it has to saturate already when
    // equal.
    if (r >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Writes the UTF-16 space 00 20 over each complete byte pair of [from, to).
void overwrite_pairs(std::string& bytes, std::size_t from, std::size_t to)
{
    to = std::min(to, bytes.size());
    // An odd last byte is left alone: for [0, 5) the pairs at 0 and 2 are written and byte 4
    // stays.
    for (std::size_t k = from; k + 2 <= to; k += 2) {
        bytes[k] = '\0';
        bytes[k + 1] = ' ';
    }
}

}  // namespace

// Extends the governing selection with those that continue it on the same line, giving the
// combined text and right edge. governing must be a valid index into rects.
JoinedSelection join_chained_selections(std::span<const RedactRect> rects, std::size_t governing)
{
    const RedactRect& r = rects[governing];
    JoinedSelection joined{r.text_to_blank.value_or(std::string()), r.x + r.width};
    std::vector<const RedactRect*> candidates;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (i == governing || !rects[i].text_to_blank)
            continue;
        const RedactRect& c = rects[i];
        // Same line means lower edges at most 0.6 of the governing height apart. Rectangles
        // starting at or left of the governing one are not continuations.
        if (std::fabs(c.y - r.y) <= 0.6f * r.height && c.x > r.x)
            candidates.push_back(&c);
    }
    // The loop below stops at the first wide gap, which is right only if the candidates come from
    // left to right.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RedactRect* a, const RedactRect* b) { return a->x < b->x; });
    std::size_t pieces = 1;
    for (const RedactRect* c : candidates) {
        // The gap is measured from the edge reached so far. With height 10 and an edge at 30, a
        // rectangle from 45 to 60 joins and moves the edge to 60; one starting at 81 then ends the
        // chain, being past 80.
        if (c->x > joined.right + 2.0f * r.height)
            break;
        // fmax keeps the edge from moving back when a later rectangle ends inside an earlier one.
        joined.right = std::fmax(joined.right, c->x + c->width);
        joined.text += ' ';
        joined.text += *c->text_to_blank;
        ++pieces;
    }
    if (pieces < 2)
        joined.text = r.text_to_blank.value_or(std::string());
    return joined;
}

// Tries the text first, from the strictest match to the loosest, and falls back on geometry. The
// first method that succeeds decides, so their order matters.
std::optional<Replacement> byte_partial_blank(const pdf::ContentOp& op, const BytePartialInput& in)
{
    if (!is_tj_family(op) || op.operands.empty() || !op.operands[0].is_string())
        return std::nullopt;
    const std::string& s = op.operands[0].bytes();
    if (!strict_single_byte(s))
        return std::nullopt;
    const std::size_t n = s.size();
    // User space per thousandth of text space: a font size of 12 under unit matrices gives 0.012,
    // so a width of 30 becomes 2500 thousandths.
    const float v = std::fmax(std::fabs(in.line_a * in.ctm_a), 0.000001f) * in.font_size / 1000.0f;
    // Holds for a zero, negative or NaN font size. Division by v would be meaningless, so a
    // removed byte then counts as 1000 thousandths.
    const bool degenerate = !(v > 0.000001f);
    const float left = in.left;
    // Without a right edge the width is zero, which the 0.1 minimum below replaces. The geometry
    // step instead reads the missing edge as reaching to the end of the string.
    const float right = in.right.value_or(left);

    if (in.text && !in.text->empty()) {
        const std::string& t = *in.text;
        const std::size_t length = t.size();
        auto text_d = [&] {
            return degenerate ? static_cast<float>(length) * 1000.0f : std::fmax(right - left, 0.1f) / v;
        };
        if (!has_zero_byte(t)) {
            // 1. The whole selection.
            // Bytes taken as equally wide: up to the next origin when known, else the advance
            // estimate's half em.
            float byte_width = in.next_origin && *in.next_origin > in.origin_x + 0.1f
                                   ? (*in.next_origin - in.origin_x) / static_cast<float>(n)
                                   : 500.0f * v;
            // Estimated position of the byte at p: with origin 100 and width 6, byte 3 starts at
            // 118.
            ByteStarts starts = [&](std::size_t p) { return in.origin_x + static_cast<float>(p) * byte_width; };
            if (length <= n)
                if (auto p = find_nearest(s, t, starts, left))
                    return replace_span(op, slice(s, 0, *p), text_d(), slice(s, *p + length));
            // 2. Its words in order, with anything between them.
            std::vector<std::string> words = split_words(t);
            // Each search starts where the previous word ended, so words must follow in order
            // without overlap. For "ab cd" in "xab--cdy" the cut runs from 1 to 7, taking the "--"
            // along and keeping "x" and "y".
            if (words.size() >= 2) {
                std::optional<std::size_t> first = find_bytes(s, words[0]);
                std::size_t end = first ? *first + words[0].size() : 0;
                bool all = first.has_value();
                for (std::size_t w = 1; all && w < words.size(); ++w) {
                    auto at = find_bytes(s, words[w], end);
                    if (!at)
                        all = false;
                    else
                        end = *at + words[w].size();
                }
                if (all)
                    return replace_span(op, slice(s, 0, *first), text_d(), slice(s, end));
            }
            // 3. The selection's tail opening this string (a selection that began on an
            //    earlier operation).
            if (length != 1 && left - 2.0f <= in.origin_x && in.origin_x <= right + 2.0f) {
                // Longest tail first, so that no more of the selection is left visible than
                // needed. For "hello world" and a string "world!", j = 5 matches and "!" stays.
                // The whole text was tried in step 1, and a single byte is too weak a match.
                for (std::size_t j = length - 1; j >= 2; --j) {
                    if (n >= j && std::string_view(s).substr(0, j) == std::string_view(t).substr(length - j)) {
                        // Measured from the string's origin, because the selection's earlier part
                        // was shown by another operation.
                        float d = std::fmax(right - in.origin_x, 0.1f) / std::fmax(v, 0.000001f);
                        return replace_span(op, {}, d, slice(s, j));
                    }
                }
            }
        }
        // 4. A string that holds nothing of the selection is not this selection's text.
        bool relevant = false;
        for (const auto& word : split_words(t))
            if (word.size() >= 2 && !has_zero_byte(word) && find_bytes(s, word)) {
                relevant = true;
                break;
            }
        // The string may also end with the selection's opening bytes; here even one byte is enough
        // to go on to geometry.
        for (std::size_t i = 1; !relevant && i <= std::min(length, n); ++i)
            if (std::string_view(s).substr(n - i) == std::string_view(t).substr(0, i))
                relevant = true;
        if (!relevant)
            return std::nullopt;
    }

    // 5. Geometry: bytes taken as equally wide up to the next origin.
    if (!in.next_origin || !(*in.next_origin > in.origin_x + 0.1f))
        return std::nullopt;
    // Average width per byte; n is not zero because strict_single_byte refuses empty strings.
    const float w = (*in.next_origin - in.origin_x) / static_cast<float>(n);
    if (!(w > 0.0f))
        return std::nullopt;
    std::size_t j = 0;
    // Skips bytes that end at or before the left edge, with 0.3 of tolerance. With origin 100, w =
    // 6, left 112 and right 130, j becomes 2 and the loop below takes the three bytes starting at
    // 112, 118 and 124.
    while (j < n && in.origin_x + static_cast<float>(j + 1) * w <= left + 0.3f)
        ++j;
    if (j < n) {
        std::size_t k = 0;
        if (!in.right) {
            k = n - j;
        } else {
            for (std::size_t i = j; i < n; ++i) {
                float start = in.origin_x + static_cast<float>(i) * w;
                // A byte that starts within the last unit before the right edge, or after it, is
                // still taken if it ends no more than 1 + 0.2w past that edge, which lets narrow
                // bytes in.
                if (start < right - 1.0f || start + w <= right + 1.0f + 0.2f * w)
                    ++k;
                else
                    break;
            }
        }
        if (k == 0)
            return std::nullopt;
        float d = degenerate ? static_cast<float>(k) * 1000.0f : w * static_cast<float>(k) / v;
        return replace_span(op, slice(s, 0, j), d, slice(s, j + k));
    }
    // All bytes end left of the selection by this estimate. If the string stops within 5 units of
    // it, the estimate is taken to be slightly short and the last byte goes.
    if (in.origin_x + static_cast<float>(n) * w >= left - 5.0f) {
        float d = degenerate ? 1000.0f : w / v;
        return replace_span(op, slice(s, 0, n - 1), d, {});
    }
    return std::nullopt;
}

// Looks up each hit on its own and returns the ranges in hit order. They may overlap or be
// unsorted, so they need merge_ranges before a rebuild.
std::vector<BlankRange> selection_ranges(std::span<const RedactRect> hits, std::string_view search, float scale,
                                         const ByteStarts& starts)
{
    std::vector<BlankRange> ranges;
    for (const auto& rect : hits) {
        if (!rect.text_to_blank)
            continue;
        const std::string& pattern = *rect.text_to_blank;
        if (has_zero_byte(pattern) || pattern.size() > search.size())
            continue;
        auto p = find_nearest(search, pattern, starts, rect.x);
        if (!p)
            continue;
        // A width of 18 at scale 0.012 gives 1500. A scale too small to divide by, or NaN, counts
        // 1000 for each byte of the pattern.
        float d = scale > 0.000001f ? std::fmax((rect.x + rect.width) - rect.x, 0.1f) / scale
                                    : static_cast<float>(pattern.size()) * 1000.0f;
        ranges.push_back(BlankRange{*p, *p + pattern.size(), d});
    }
    return ranges;
}

// Estimates where each string byte begins, taking half an em per byte. For [(ab) -500 (c)] with
// origin 100 and scale 0.01 the result is 100, 105, 115. The indexes match the concatenation made
// with marks kept.
std::vector<float> tj_byte_starts(const pdf::Array& array, float origin_x, float scale)
{
    std::vector<float> starts;
    const float half_em = 500.0f * scale;
    float p = origin_x;
    for (const auto& element : array) {
        if (element.is_number()) {
            p = p - element.number() * scale;
        } else if (element.is_string()) {
            for (std::size_t j = 0; j < element.bytes().size(); ++j) {
                starts.push_back(p);
                p = p + half_em;
            }
        }
    }
    return starts;
}

// Removes the first-choice match of the trimmed text from a TJ array, even when it runs over
// several strings. starts must give positions for offsets in the concatenation of all the array's
// strings.
std::optional<Replacement> tj_text_blank(const pdf::ContentOp& op, const std::string& text, const RedactRect& governing,
                                         float right, float scale, const ByteStarts& starts)
{
    if (op.kind != pdf::OpKind::Operator || op.op != "TJ" || op.operands.empty() || !op.operands[0].is_array())
        return std::nullopt;
    const pdf::Array& array = op.operands[0].items();
    std::string trimmed = trim_text(text);
    if (trimmed.empty() || has_zero_byte(trimmed))
        return std::nullopt;
    for (const auto& element : array)
        if (element.is_string() && is_utf16_marked(element.bytes()))
            return std::nullopt;
    Joined joined = join_strings(array, false);
    if (joined.bytes.empty())
        return std::nullopt;
    // Bytes outside printable ASCII, tab and line breaks suggest glyph codes rather than text,
    // where a byte match would mean nothing.
    for (char ch : joined.bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r'))
            return std::nullopt;
    }
    auto m = find_nearest(joined.bytes, trimmed, starts, governing.x);
    if (!m)
        return std::nullopt;
    float d = std::fmax(right - governing.x, 0.1f) / std::fmax(scale, 0.000001f);
    return Replacement{with_array(op, rebuild_around_match(array, *m, *m + trimmed.size(), d))};
}

// Cuts by estimated glyph positions when the text cannot be found in any single string, as with
// multi-byte glyph codes.
std::optional<Replacement> tj_estimate_blank(const pdf::ContentOp& op, const std::string& text,
                                             const RedactRect& governing, float right, const TjEstimateInput& in)
{
    if (op.kind != pdf::OpKind::Operator || op.op != "TJ" || op.operands.empty() || !op.operands[0].is_array())
        return std::nullopt;
    const pdf::Array& array = op.operands[0].items();
    // 1. Text that one string holds whole is left to the text searches.
    if (!text.empty())
        for (const auto& element : array)
            if (element.is_string() && find_bytes(element.bytes(), text))
                return std::nullopt;
    // 2. Bytes per glyph.
    std::size_t g = 1;
    // One such string switches the whole array to two bytes per glyph, so that cuts fall between
    // codes and do not split them.
    for (const auto& element : array)
        if (element.is_string() && element.bytes().size() >= 2 && is_non_ascii(element.bytes()) &&
            !is_utf16_marked(element.bytes()))
            g = 2;
    // 3. Estimated glyph width, total glyphs, total displacement.
    float q = 0.5f * in.em;
    std::size_t total_bytes = 0;
    float displacement = 0;
    for (const auto& element : array) {
        if (element.is_string())
            total_bytes += element.bytes().size();
        else if (element.is_number())
            displacement += -element.number() * in.scale;
    }
    std::size_t glyphs = total_bytes / g;
    // 4. A known next origin gives a better width, when it is plausible.
    if (in.next_origin && glyphs > 0) {
        // Numbers already account for part of the advance, so they are taken off before sharing
        // the rest among the glyphs. With an em of 12, q starts at 6 and a measured width must lie
        // between 1.2 and 18 to replace it.
        float t = (*in.next_origin - in.origin_x - displacement) / static_cast<float>(glyphs);
        if (0.2f * q < t && t < 3.0f * q)
            q = t;
    }
    // 5. The whole array ends left of the rectangle.
    if (in.origin_x + displacement + static_cast<float>(glyphs) * q < governing.x - q)
        return std::nullopt;
    // 6. Cut the glyphs under the rectangle out of each string.
    pdf::Array out;
    bool changed = false;
    float p = in.origin_x;
    for (const auto& element : array) {
        if (element.is_number()) {
            out.push_back(element);
            p = p - element.number() * in.scale;
            continue;
        }
        if (!element.is_string()) {
            out.push_back(element);
            continue;
        }
        const std::string& bytes = element.bytes();
        std::size_t length = bytes.size();
        std::size_t k = length / g;
        float p_end = p + static_cast<float>(k) * q;
        auto copy = [&] { out.push_back(element); };
        // Strings clear of the rectangle are copied unchanged, with a margin of one glyph on the
        // left and one unit on the right.
        if (p_end <= governing.x - q || p >= right + 1.0f) {
            copy();
        } else {
            std::size_t before = governing.x > p ? count_of(std::floor((governing.x - p) / q)) : 0;
            // Keeps one glyph fewer than fit before the rectangle, as the width is an estimate.
            // With p = 100, q = 6, k = 10 and the rectangle from 121 to 133, before is 3, keep is
            // 2 and start is 112; the cut is then 4 glyphs, up to 136.
            std::size_t keep = before >= 1 && before < k ? before - 1 : 0;
            std::size_t remaining = k - keep;
            // Happens when the string is shorter than one glyph, such as a single byte in two-byte
            // mode.
            if (remaining == 0) {
                copy();
            } else {
                float start = p + static_cast<float>(keep) * q;
                if (right <= start) {
                    copy();
                } else {
                    // Rounded up so that a glyph partly under the rectangle goes too, and limited
                    // to what the string still has.
                    std::size_t cut = std::min(remaining, count_of(std::ceil((right - start) / q)));
                    if (cut == 0) {
                        copy();
                    } else {
                        if (keep > 0)
                            out.push_back(pdf::Object::string(std::string(slice(bytes, 0, keep * g)),
                                                              element.string_form()));
                        double amount = static_cast<double>(static_cast<float>(cut) * q) /
                                        static_cast<double>(std::fmax(in.scale, 0.000000001f));
                        // Written as an integer and without the 0.5 threshold used elsewhere: 4
                        // glyphs of width 6 at scale 0.012 give -2000.
                        out.push_back(pdf::Object::integer(-rounded_integer(amount)));
                        // Compared in bytes, so an odd byte after the last whole glyph is kept
                        // with the tail.
                        if ((keep + cut) * g < length)
                            out.push_back(pdf::Object::string(std::string(slice(bytes, (keep + cut) * g)),
                                                              element.string_form()));
                        changed = true;
                    }
                }
            }
        }
        // Moves on by the string's original width, cut or not, because later elements are compared
        // with the rectangle at their original places.
        p = p_end;
    }
    if (!changed)
        return std::nullopt;
    return Replacement{with_array(op, std::move(out))};
}

// Overwrites the text without changing the string's length. True means the whole text was found;
// false does not mean the string is unchanged, since a partial tail may have been overwritten.
bool overwrite_string_in_place(pdf::Object& string, const std::string& trimmed, HitExtent extent)
{
    if (!string.is_string() || trimmed.empty())
        return false;
    std::string bytes = string.bytes();
    const bool utf16 = is_utf16_marked(bytes);
    const std::size_t region_start = utf16 ? 2 : 0;
    // A view into bytes, valid as long as bytes is only written in place and not resized or moved
    // from.
    std::string_view region = std::string_view(bytes).substr(region_start);
    std::string pattern = utf16 ? utf16_form(trimmed) : trimmed;

    std::optional<std::size_t> found = find_bytes(region, pattern);
    std::size_t length = pattern.size();
    if (!found && !utf16) {
        if (auto single = single_byte_form(trimmed)) {
            found = find_bytes(region, *single);
            // The other form can have a different length, and the overwrite has to cover the form
            // that matched.
            length = single->size();
        }
    }
    auto overwrite = [&](std::size_t from, std::size_t to) {
        // Searches run on the region after the mark, so its two bytes are added back here.
        from += region_start;
        to = std::min(to + region_start, bytes.size());
        if (utf16) {
            overwrite_pairs(bytes, from, to);
        } else {
            for (std::size_t k = from; k < to; ++k)
                bytes[k] = '\0';
        }
    };
    if (found) {
        overwrite(*found, *found + length);
        string = pdf::Object::string(std::move(bytes), string.string_form());
        return true;
    }
    if (extent == HitExtent::Partial) {
        // The selection may begin at the end of this string and go on in the next operation.
        if (auto p = find_partial_tail(region, pattern)) {
            std::size_t rest = region.size() - *p;
            // A one-byte tail is accepted only when it is the entire region; at the end of a
            // longer string it could easily be chance.
            if (*p == 0 || rest >= 2) {
                overwrite(*p, region.size());
                string = pdf::Object::string(std::move(bytes), string.string_form());
            }
        }
    }
    return false;
}

// Array counterpart of overwrite_string_in_place, searching across elements. The return value has
// the same meaning: false can follow a partial overwrite.
bool overwrite_array_in_place(pdf::Object& array, const std::string& trimmed, HitExtent extent,
                              const RedactRect& governing, float right, float scale)
{
    if (!array.is_array() || trimmed.empty())
        return false;
    const pdf::Array& items = array.items();
    // One marked element puts the whole array in UTF-16 mode, so the pattern and every string are
    // handled as two-byte units.
    bool utf16 = false;
    for (const auto& element : items)
        if (element.is_string() && is_utf16_marked(element.bytes()))
            utf16 = true;
    Joined joined = join_strings(items, utf16);
    std::string pattern = utf16 ? utf16_form(trimmed) : trimmed;

    std::optional<std::size_t> found = find_bytes(joined.bytes, pattern);
    std::size_t length = pattern.size();
    if (!found && !utf16) {
        if (auto single = single_byte_form(trimmed)) {
            found = find_bytes(joined.bytes, *single);
            length = single->size();
        }
    }

    // Overwrites the concatenation's bytes [from, to) in their elements: spaces in single-byte
    // strings, whole UTF-16 code units (00 20) in UTF-16 mode.
    auto overwrite = [&](std::size_t from, std::size_t to) {
        // items refers into array, so the changes go into a copy that replaces array at the end.
        pdf::Array rewritten = items;
        for (const auto& piece : joined.pieces) {
            if (piece.end <= from || piece.start >= to)
                continue;
            std::string bytes = rewritten[piece.element].bytes();
            if (utf16) {
                // Every code unit that the span touches becomes a space.
                for (std::size_t unit = piece.start; unit + 2 <= piece.end; unit += 2) {
                    // Units are counted from the piece's start: a span [1, 3) touches the units at
                    // 0 and 2, and both are overwritten whole.
                    if (unit + 2 <= from || unit >= to)
                        continue;
                    std::size_t at = piece.skip + (unit - piece.start);
                    bytes[at] = '\0';
                    bytes[at + 1] = ' ';
                }
            } else {
                // Clips the span to the piece and turns it into offsets in the element. For a
                // piece [3, 6) and a span [2, 5) that is [0, 2).
                std::size_t a = std::max(from, piece.start) - piece.start + piece.skip;
                std::size_t b = std::min(to, piece.end) - piece.start + piece.skip;
                for (std::size_t k = a; k < b && k < bytes.size(); ++k)
                    bytes[k] = ' ';
            }
            rewritten[piece.element] = pdf::Object::string(std::move(bytes), rewritten[piece.element].string_form());
        }
        array = pdf::Object::array(std::move(rewritten));
    };

    if (found) {
        std::size_t mend = *found + length;
        // UTF-16 text is replaced by spaces of equal byte length; other text is removed and its
        // width kept by a displacement. That rebuild counts raw bytes, which agrees with the
        // joined offsets because no mark was skipped.
        if (utf16) {
            overwrite(*found, mend);
        } else {
            float d = std::fmax(right - governing.x, 0.1f) / std::fmax(scale, 0.000001f);
            array = pdf::Object::array(rebuild_around_match(items, *found, mend, d));
        }
        return true;
    }
    if (extent == HitExtent::Partial) {
        if (auto p = find_partial_tail(joined.bytes, pattern)) {
            // At least two bytes must match, which in UTF-16 mode is one code unit.
            if (joined.bytes.size() - *p >= 2)
                overwrite(*p, joined.bytes.size());
        }
    }
    return false;
}

}  // namespace redact

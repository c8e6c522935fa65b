#include "inspect/kept_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "pdf/unicode.h"

namespace inspect {

namespace {

using Bounds = std::array<double, 4>;  // x0, y0, x1, y1

// How much of an occurrence must lie under a mark for text drawn there again to count as marked.
constexpr double k_same_place = 0.5;

// White space as JavaScript's \s takes it, which the window's own comparison uses.
bool is_white_space(std::uint32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A)
           || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// The letters of the ligature characters U+FB00 to U+FB06; null for any other.
const char* ligature_letters(std::uint32_t cp)
{
    static constexpr std::array<const char*, 7> k_letters = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    return cp >= 0xFB00 && cp < 0xFB00 + k_letters.size() ? k_letters[cp - 0xFB00] : nullptr;
}

// The compared form of `text`, and for each of its bytes the byte of `text` it comes from.
std::string compared(std::string_view text, std::vector<std::size_t>* source)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        auto decoded = pdf::next_code_point(text, i);
        // A stray byte reads as itself.
        std::uint32_t cp = decoded ? *decoded : static_cast<unsigned char>(text[i++]);
        std::size_t length = i - start;
        if (!is_white_space(cp)) {
            const char* letters = ligature_letters(cp);
            std::string_view piece = letters ? std::string_view(letters) : text.substr(start, length);
            out += piece;
            if (source)
                source->insert(source->end(), piece.size(), start);
        }
    }
    return out;
}

Bounds joined(const Bounds& a, const Bounds& b)
{
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

double overlap_area(const Bounds& a, const std::array<double, 4>& rect)
{
    double w = std::min(a[2], rect[0] + rect[2]) - std::max(a[0], rect[0]);
    double h = std::min(a[3], rect[1] + rect[3]) - std::max(a[1], rect[1]);
    return w > 0 && h > 0 ? w * h : 0;
}

struct Occurrence {
    std::size_t at = 0;
    Bounds bounds{};
};

// The reading text in its compared form, each character with the box of the glyphs that give
// it, and which characters the marks have taken so far.
class Taking {
public:
    Taking(std::span<const pdf::Glyph> glyphs, const pdf::ReadingText& reading)
        : m_boxes(reading.text.size()), m_chars(compared(reading.text, &m_source)), m_taken(m_chars.size(), false)
    {
        for (std::size_t g = 0; g < glyphs.size() && g < reading.spans.size(); ++g) {
            Bounds b = glyphs[g].box.bounds();
            if (!std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
                continue;
            for (std::size_t i = reading.spans[g].byte_begin; i < reading.spans[g].byte_end && i < m_boxes.size(); ++i)
                m_boxes[i] = m_boxes[i] ? joined(*m_boxes[i], b) : b;
        }
    }

    // Every place the text is found, with the bounds of its characters that have a box.
    std::vector<Occurrence> occurrences(const std::string& wanted) const
    {
        std::vector<Occurrence> found;
        for (auto at = m_chars.find(wanted); at != std::string::npos; at = m_chars.find(wanted, at + 1)) {
            std::optional<Bounds> bounds;
            for (std::size_t k = at; k < at + wanted.size(); ++k)
                if (const auto& box = box_of(k))
                    bounds = bounds ? joined(*bounds, *box) : *box;
            if (bounds)
                found.push_back({at, *bounds});
        }
        return found;
    }

    // A run of text marked inside its rectangle: the first occurrence whose every character lies
    // mostly under it.
    void take_inside(const std::vector<Occurrence>& found, std::size_t length, const std::array<double, 4>& rect)
    {
        auto box_inside = [&](std::size_t k) {
            const auto& box = box_of(k);
            double area = box ? ((*box)[2] - (*box)[0]) * ((*box)[3] - (*box)[1]) : 0;
            return box && overlap_area(*box, rect) >= k_same_place * area;
        };
        for (const Occurrence& o : found) {
            bool whole = true;
            for (std::size_t k = o.at; k < o.at + length && whole; ++k)
                whole = box_inside(k);
            if (whole && take(o.at, length))
                return;
        }
    }

    // A run marked by a selection: the occurrence the rectangle overlaps most (or the nearest),
    // and any other drawn mostly under it. False when the text is nowhere.
    bool take_selected(const std::vector<Occurrence>& found, std::size_t length, const std::array<double, 4>& rect)
    {
        const Occurrence* best = nullptr;
        double best_overlap = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        double cx = rect[0] + rect[2] / 2;
        double cy = rect[1] + rect[3] / 2;
        for (const Occurrence& o : found) {
            double overlap = overlap_area(o.bounds, rect);
            double distance = std::hypot((o.bounds[0] + o.bounds[2]) / 2 - cx, (o.bounds[1] + o.bounds[3]) / 2 - cy);
            if (overlap > best_overlap || (best_overlap == 0 && overlap == 0 && distance < best_distance)) {
                best = &o;
                best_overlap = overlap;
                best_distance = distance;
            }
        }
        if (!best)
            return false;
        if (!free_at(best->at, length))
            return true;
        for (const Occurrence& o : found) {
            double area = (o.bounds[2] - o.bounds[0]) * (o.bounds[3] - o.bounds[1]);
            bool under = &o == best || (area > 0 && overlap_area(o.bounds, rect) >= k_same_place * area);
            if (under)
                take(o.at, length);
        }
        return true;
    }

    std::string kept() const
    {
        std::string text;
        text.reserve(m_chars.size());
        for (std::size_t k = 0; k < m_chars.size(); ++k)
            if (!m_taken[k])
                text += m_chars[k];
        return text;
    }

private:
    const std::optional<Bounds>& box_of(std::size_t k) const { return m_boxes[m_source[k]]; }

    bool free_at(std::size_t at, std::size_t length) const
    {
        return std::none_of(m_taken.begin() + static_cast<std::ptrdiff_t>(at),
                            m_taken.begin() + static_cast<std::ptrdiff_t>(at + length), [](bool t) { return t; });
    }

    // Takes the characters unless one of them is taken already.
    bool take(std::size_t at, std::size_t length)
    {
        if (!free_at(at, length))
            return false;
        std::fill(m_taken.begin() + static_cast<std::ptrdiff_t>(at),
                  m_taken.begin() + static_cast<std::ptrdiff_t>(at + length), true);
        return true;
    }

    std::vector<std::optional<Bounds>> m_boxes;  // per byte of the reading text
    std::vector<std::size_t> m_source;           // per compared byte, its byte in the reading text
    std::string m_chars;
    std::vector<bool> m_taken;
};

}  // namespace

std::string compared_form(std::string_view text) { return compared(text, nullptr); }

KeptText kept_text(std::span<const pdf::Glyph> glyphs, const pdf::ReadingText& reading,
                   std::span<const MarkedRun> runs)
{
    Taking taking(glyphs, reading);
    KeptText out;
    for (const MarkedRun& run : runs) {
        std::string wanted = compared_form(run.text);
        if (wanted.empty())
            continue;
        std::vector<Occurrence> found = taking.occurrences(wanted);
        if (run.inside)
            taking.take_inside(found, wanted.size(), run.rect);
        else if (!taking.take_selected(found, wanted.size(), run.rect))
            ++out.unmatched;
    }
    out.text = taking.kept();
    return out;
}

}  // namespace inspect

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

}  // namespace

std::string compared_form(std::string_view text) { return compared(text, nullptr); }

KeptText kept_text(std::span<const pdf::Glyph> glyphs, const pdf::ReadingText& reading,
                   std::span<const MarkedRun> runs)
{
    // Each byte of the reading text has the box of the glyphs that give it.
    std::vector<std::optional<Bounds>> byte_boxes(reading.text.size());
    for (std::size_t g = 0; g < glyphs.size() && g < reading.spans.size(); ++g) {
        Bounds b = glyphs[g].box.bounds();
        if (!std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
            continue;
        for (std::size_t i = reading.spans[g].byte_begin; i < reading.spans[g].byte_end && i < byte_boxes.size(); ++i)
            byte_boxes[i] = byte_boxes[i] ? joined(*byte_boxes[i], b) : b;
    }
    std::vector<std::size_t> source;
    std::string chars = compared(reading.text, &source);

    KeptText out;
    std::vector<bool> taken(chars.size(), false);
    auto free_at = [&](std::size_t at, std::size_t length) {
        return std::none_of(taken.begin() + static_cast<std::ptrdiff_t>(at),
                            taken.begin() + static_cast<std::ptrdiff_t>(at + length), [](bool t) { return t; });
    };
    for (const MarkedRun& run : runs) {
        std::string wanted = compared_form(run.text);
        if (wanted.empty())
            continue;
        std::vector<Occurrence> found;
        for (auto at = chars.find(wanted); at != std::string::npos; at = chars.find(wanted, at + 1)) {
            std::optional<Bounds> bounds;
            for (std::size_t k = at; k < at + wanted.size(); ++k)
                if (const auto& box = byte_boxes[source[k]])
                    bounds = bounds ? joined(*bounds, *box) : *box;
            if (bounds)
                found.push_back({at, *bounds});
        }
        if (run.inside) {
            auto box_inside = [&](std::size_t k) {
                const auto& box = byte_boxes[source[k]];
                double area = box ? ((*box)[2] - (*box)[0]) * ((*box)[3] - (*box)[1]) : 0;
                return box && overlap_area(*box, run.rect) >= k_same_place * area;
            };
            for (const Occurrence& o : found) {
                bool whole = true;
                for (std::size_t k = o.at; k < o.at + wanted.size() && whole; ++k)
                    whole = box_inside(k);
                if (whole && free_at(o.at, wanted.size())) {
                    std::fill(taken.begin() + static_cast<std::ptrdiff_t>(o.at),
                              taken.begin() + static_cast<std::ptrdiff_t>(o.at + wanted.size()), true);
                    break;
                }
            }
            continue;
        }
        const Occurrence* best = nullptr;
        double best_overlap = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        double cx = run.rect[0] + run.rect[2] / 2;
        double cy = run.rect[1] + run.rect[3] / 2;
        for (const Occurrence& o : found) {
            double overlap = overlap_area(o.bounds, run.rect);
            double distance = std::hypot((o.bounds[0] + o.bounds[2]) / 2 - cx, (o.bounds[1] + o.bounds[3]) / 2 - cy);
            if (overlap > best_overlap || (best_overlap == 0 && overlap == 0 && distance < best_distance)) {
                best = &o;
                best_overlap = overlap;
                best_distance = distance;
            }
        }
        if (!best) {
            ++out.unmatched;
            continue;
        }
        if (!free_at(best->at, wanted.size()))
            continue;
        for (const Occurrence& o : found) {
            double area = (o.bounds[2] - o.bounds[0]) * (o.bounds[3] - o.bounds[1]);
            bool under = &o == best || (area > 0 && overlap_area(o.bounds, run.rect) >= k_same_place * area);
            if (under && free_at(o.at, wanted.size()))
                std::fill(taken.begin() + static_cast<std::ptrdiff_t>(o.at),
                          taken.begin() + static_cast<std::ptrdiff_t>(o.at + wanted.size()), true);
        }
    }
    out.text.reserve(chars.size());
    for (std::size_t k = 0; k < chars.size(); ++k)
        if (!taken[k])
            out.text += chars[k];
    return out;
}

}  // namespace inspect

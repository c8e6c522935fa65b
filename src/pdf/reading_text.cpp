#include "pdf/reading_text.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Glyphs whose up directions differ by more than about 10 degrees run different ways.
constexpr double k_same_direction = 0.985;
// The second glyph's start may sit this share of the glyph height off the first's baseline
// (superscripts, subscripts, rounding) and still be on its line.
constexpr double k_line_offset = 0.5;
// A step back along the line larger than this share of the height starts a new line (a line
// drawn again, or text placed out of order); smaller ones are kerning.
constexpr double k_step_back = 0.5;
// A gap along the line wider than this share of the height is a word break.
constexpr double k_word_gap = 0.12;

Point minus(Point a, Point b)
{
    return {a.x - b.x, a.y - b.y};
}

double dot(Point a, Point b)
{
    return a.x * b.x + a.y * b.y;
}

double length(Point a)
{
    return std::hypot(a.x, a.y);
}

bool finite(const Quad& quad)
{
    return std::all_of(quad.corners.begin(), quad.corners.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

bool is_space(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    });
}

Break break_between(const Glyph& before, const Glyph& after)
{
    const Quad& p = before.box;
    const Quad& q = after.box;
    if (!finite(p) || !finite(q))
        return Break::Line;
    Point up_p = minus(p.corners[3], p.corners[0]);
    Point up_q = minus(q.corners[3], q.corners[0]);
    double h_p = length(up_p), h_q = length(up_q);
    double height = std::max({h_p, h_q, 0.01});
    Point up = h_p > 0 ? Point{up_p.x / h_p, up_p.y / h_p} : Point{0, 1};
    if (h_p > 0 && h_q > 0 && dot(up_p, up_q) / (h_p * h_q) < k_same_direction)
        return Break::Line;
    // Along the line: up turned a quarter clockwise.
    Point along{up.y, -up.x};
    Point step = minus(q.corners[0], p.corners[1]);
    if (std::fabs(dot(step, up)) > k_line_offset * height)
        return Break::Line;
    double gap = dot(step, along);
    if (gap < -k_step_back * height)
        return Break::Line;
    return gap > k_word_gap * height ? Break::Word : Break::None;
}

std::size_t utf16_units(const std::string& utf8)
{
    std::size_t units = 0;
    for (char byte : utf8) {
        auto c = static_cast<unsigned char>(byte);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

std::vector<Break> glyph_breaks(std::span<const Glyph> glyphs)
{
    std::vector<Break> breaks(glyphs.size(), Break::None);
    for (std::size_t i = 1; i < glyphs.size(); ++i)
        breaks[i] = break_between(glyphs[i - 1], glyphs[i]);
    return breaks;
}

ReadingText reading_text(std::span<const Glyph> glyphs)
{
    ReadingText out;
    out.spans.reserve(glyphs.size());
    std::vector<Break> breaks = glyph_breaks(glyphs);
    std::size_t units = 0;
    bool space_before = true;  // nothing to separate at the start
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::string& text = glyphs[i].text;
        if (breaks[i] == Break::Line && !out.text.empty()) {
            out.text += '\n';
            ++units;
            space_before = true;
        } else if (breaks[i] == Break::Word && !space_before && !is_space(text)) {
            out.text += ' ';
            ++units;
        }
        ReadingSpan span{units, units, out.text.size(), out.text.size()};
        if (!text.empty()) {
            out.text += text;
            units += utf16_units(text);
            span.end = units;
            span.byte_end = out.text.size();
            space_before = is_space(text);
        }
        out.spans.push_back(span);
    }
    return out;
}

bool upright(const Quad& quad)
{
    auto b = quad.bounds();
    double bounds_area = (b[2] - b[0]) * (b[3] - b[1]);
    return bounds_area <= 0 || quad.area() >= 0.99 * bounds_area;
}

std::vector<std::array<double, 4>> run_boxes(std::span<const Glyph> glyphs, std::size_t first, std::size_t last,
                                             double margin)
{
    std::vector<std::array<double, 4>> out;
    if (first > last || last >= glyphs.size())
        return out;
    auto pad = [margin](std::array<double, 4> b) {
        return std::array<double, 4>{b[0] - margin, b[1] - margin, b[2] + margin, b[3] + margin};
    };
    std::array<double, 4> line{};
    bool open = false;
    auto flush = [&] {
        if (open)
            out.push_back(pad(line));
        open = false;
    };
    for (std::size_t i = first; i <= last; ++i) {
        const Quad& quad = glyphs[i].box;
        if (!finite(quad) || !(quad.area() > 0))
            continue;
        if (i > first && break_between(glyphs[i - 1], glyphs[i]) == Break::Line)
            flush();
        auto b = quad.bounds();
        if (!upright(quad)) {
            flush();
            out.push_back(pad(b));
            continue;
        }
        line = open ? std::array<double, 4>{std::min(line[0], b[0]), std::min(line[1], b[1]), std::max(line[2], b[2]),
                                            std::max(line[3], b[3])}
                    : b;
        open = true;
    }
    flush();
    return out;
}

}  // namespace pdf

#include "redact/pattern_tiles.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace redact {

namespace {

// Past this many tiles under the areas of one cell, the areas stand for the whole cell: they
// then span many periods of the pattern each way, which brings every point of the cell under
// them at one tile or another.
constexpr double k_max_tiles = 10'000;

using Box = pdf::Box;

std::optional<double> number(QPDFObjectHandle dict, const std::string& key)
{
    QPDFObjectHandle value = dict.getKey(key);
    if (!value.isNumber() || !std::isfinite(value.getNumericValue()))
        return std::nullopt;
    return value.getNumericValue();
}

// An area over the whole cell at the origin tile, a point wider each way: the page-space bounds
// of its box.
RedactRect whole_cell(const Box& box, const pdf::Matrix& m)
{
    Box seen{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (pdf::Point corner : {pdf::Point{box.x0, box.y0}, pdf::Point{box.x1, box.y0}, pdf::Point{box.x1, box.y1},
                              pdf::Point{box.x0, box.y1}}) {
        pdf::Point p = pdf::apply(m, corner);
        seen = {std::min(seen.x0, p.x), std::min(seen.y0, p.y), std::max(seen.x1, p.x), std::max(seen.y1, p.y)};
    }
    return {static_cast<float>(seen.x0 - 1), static_cast<float>(seen.y0 - 1), static_cast<float>(seen.x1 - seen.x0 + 2),
            static_cast<float>(seen.y1 - seen.y0 + 2), std::nullopt};
}

// The parts of the areas where the cell's tiles are painted: a cell filled into paths only is
// painted within their bounds (a point wider each way, for the rounding of the numbers).
std::vector<RedactRect> within_reach(const pdf::VisitedStream& cell, std::span<const RedactRect> areas)
{
    if (!cell.cell_reach)
        return {areas.begin(), areas.end()};
    const pdf::Box& reach = *cell.cell_reach;
    std::vector<RedactRect> within;
    for (const RedactRect& given : areas) {
        RedactRect r = normalized(given);
        const double x0 = std::max(static_cast<double>(r.x), reach.x0 - 1);
        const double y0 = std::max(static_cast<double>(r.y), reach.y0 - 1);
        const double x1 = std::min(static_cast<double>(r.x) + r.width, reach.x1 + 1);
        const double y1 = std::min(static_cast<double>(r.y) + r.height, reach.y1 + 1);
        if (!(x1 > x0) || !(y1 > y0))
            continue;
        RedactRect part = r;
        part.x = static_cast<float>(x0);
        part.y = static_cast<float>(y0);
        part.width = static_cast<float>(x1 - x0);
        part.height = static_cast<float>(y1 - y0);
        within.push_back(part);
    }
    return within;
}

// The areas a cell's content sees: each area moved by every tile step that brings one of the
// tiles it meets back onto the cell at the origin.
io::Result<std::vector<RedactRect>> tiled(const pdf::VisitedStream& cell, std::span<const RedactRect> areas)
{
    QPDFObjectHandle form = cell.form;
    QPDFObjectHandle dict = form.getDict();
    auto box = pdf::bounding_box(dict);
    auto x_step = number(dict, "/XStep");
    auto y_step = number(dict, "/YStep");
    auto inverse = pdf::invert(cell.matrix);
    const std::vector<RedactRect> reached = within_reach(cell, areas);
    std::vector<RedactRect> out = reached;
    // Without a usable box, steps or placement the cell paints at most one tile that any reader
    // agrees on: the areas stand as they are.
    if (!box || !x_step || !y_step || *x_step == 0 || *y_step == 0 || !inverse)
        return out;
    const double xs = std::fabs(*x_step);
    const double ys = std::fabs(*y_step);
    const pdf::Matrix& m = cell.matrix;
    double tiles = 0;
    for (const RedactRect& given : reached) {
        RedactRect r = normalized(given);
        const double x0 = r.x, y0 = r.y, x1 = x0 + static_cast<double>(r.width), y1 = y0 + static_cast<double>(r.height);
        Box seen{INFINITY, INFINITY, -INFINITY, -INFINITY};  // the area's bounds in pattern space
        for (pdf::Point corner : {pdf::Point{x0, y0}, pdf::Point{x1, y0}, pdf::Point{x1, y1}, pdf::Point{x0, y1}}) {
            pdf::Point p = pdf::apply(*inverse, corner);
            seen = {std::min(seen.x0, p.x), std::min(seen.y0, p.y), std::max(seen.x1, p.x), std::max(seen.y1, p.y)};
        }
        const double i0 = std::ceil((seen.x0 - box->x1) / xs), i1 = std::floor((seen.x1 - box->x0) / xs);
        const double j0 = std::ceil((seen.y0 - box->y1) / ys), j1 = std::floor((seen.y1 - box->y0) / ys);
        if (!(i1 >= i0) || !(j1 >= j0))
            continue;
        tiles += (i1 - i0 + 1) * (j1 - j0 + 1);
        if (!(tiles <= k_max_tiles))
            return std::vector<RedactRect>{whole_cell(*box, m)};
        for (double i = i0; i <= i1; ++i)
            for (double j = j0; j <= j1; ++j) {
                if (i == 0 && j == 0)
                    continue;  // the area as it stands, kept above
                // The tile's step in page space: the linear part of the pattern matrix.
                const double dx = i * xs * m.a + j * ys * m.c;
                const double dy = i * xs * m.b + j * ys * m.d;
                RedactRect moved = r;
                moved.x = static_cast<float>(x0 - dx);
                moved.y = static_cast<float>(y0 - dy);
                out.push_back(moved);
            }
    }
    return out;
}

}  // namespace

std::vector<bool> in_pattern_cell(const pdf::Drawing& drawing)
{
    std::vector<bool> in_cell(drawing.streams.size(), false);
    for (std::size_t s = 1; s < drawing.streams.size(); ++s) {
        const pdf::VisitedStream& stream = drawing.streams[s];
        in_cell[s] = stream.pattern_cell || (stream.parent >= 0 && in_cell[static_cast<std::size_t>(stream.parent)]);
    }
    return in_cell;
}

io::Result<std::vector<std::vector<RedactRect>>> areas_by_stream(const pdf::Drawing& drawing,
                                                                 std::span<const RedactRect> areas)
{
    std::vector<std::vector<RedactRect>> by_stream(drawing.streams.size());
    try {
        for (std::size_t s = 0; s < drawing.streams.size(); ++s) {
            const pdf::VisitedStream& stream = drawing.streams[s];
            std::span<const RedactRect> outer =
                s == 0 || stream.parent < 0 ? areas : std::span<const RedactRect>(by_stream[static_cast<std::size_t>(stream.parent)]);
            if (!stream.pattern_cell) {
                by_stream[s].assign(outer.begin(), outer.end());
                continue;
            }
            auto cell = tiled(stream, outer);
            if (!cell)
                return io::fail(std::move(cell.error()));
            by_stream[s] = std::move(*cell);
        }
    } catch (const std::exception& error) {
        return io::fail(io::ErrorKind::InvalidDocument, std::string("a tiling pattern cannot be read: ") + error.what());
    }
    return by_stream;
}

}  // namespace redact

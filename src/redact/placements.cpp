#include "redact/placements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "pdf/content.h"
#include "pdf/streams.h"

namespace redact::imaging {

namespace {

// Float to unsigned 32-bit with saturation: negative values and NaN give 0.
std::uint32_t saturate(float value)
{
    if (!(value > 0))
        return 0;
    if (value >= 4294967296.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<PixelRect> pixel_rect(const Matrix& placement, const RedactRect& mark, std::uint32_t width,
                                    std::uint32_t height)
{
    struct {
        float a, b, c, d, e, f;
    } m{static_cast<float>(placement.a), static_cast<float>(placement.b), static_cast<float>(placement.c),
        static_cast<float>(placement.d), static_cast<float>(placement.e), static_cast<float>(placement.f)};
    float det = m.a * m.d - m.b * m.c;
    if (!(std::fabs(det) >= 1e-10f))
        return std::nullopt;
    const float xs[2] = {mark.x, mark.x + mark.width};
    const float ys[2] = {mark.y, mark.y + mark.height};
    float umin = std::numeric_limits<float>::infinity(), umax = -umin;
    float vmin = umin, vmax = -umin;
    for (float x : xs)
        for (float y : ys) {
            float u = (m.d * (x - m.e) - m.c * (y - m.f)) / det;
            float v = (m.a * (y - m.f) - m.b * (x - m.e)) / det;
            if (!std::isnan(u)) {
                umin = std::fmin(umin, u);
                umax = std::fmax(umax, u);
            }
            if (!std::isnan(v)) {
                vmin = std::fmin(vmin, v);
                vmax = std::fmax(vmax, v);
            }
        }
    // A corner set that is all NaN leaves max at −∞: treated as missing the image.
    if (umax <= 0 || umin >= 1 || vmax <= 0 || vmin >= 1)
        return std::nullopt;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    PixelRect rect;
    rect.x0 = saturate(std::floor(std::clamp(umin, 0.0f, 1.0f) * w));
    rect.x1 = std::min(width, saturate(std::ceil(std::min(umax, 1.0f) * w)));
    rect.y0 = saturate(std::floor((1 - std::min(vmax, 1.0f)) * h));
    rect.y1 = std::min(height, saturate(std::ceil((1 - std::clamp(vmin, 0.0f, 1.0f)) * h)));
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return std::nullopt;
    return rect;
}

namespace {

// A rotated or skewed image meets a mark in a parallelogram of its grid, whose bounding box can
// hold the whole image while the mark misses it. Such a placement is painted by bands of rows,
// each from the parallelogram's extent within the band. Over this many bands a band holds
// several rows, which keeps the count of rectangles bounded on tall images.
constexpr std::uint32_t k_max_bands = 512;

bool axis_aligned(const Matrix& m)
{
    return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
}

// The extent in u of the convex polygon `corners` (the image's unit square: u right, v up)
// between v = low and v = high, or nothing when it does not reach into that band.
std::optional<std::pair<double, double>> band_extent(const std::array<pdf::Point, 4>& corners, double low, double high)
{
    double v_min = std::numeric_limits<double>::infinity(), v_max = -v_min;
    for (const auto& p : corners) {
        v_min = std::min(v_min, p.y);
        v_max = std::max(v_max, p.y);
    }
    if (!(v_max > low && v_min < high))
        return std::nullopt;  // outside the band, or touching its edge
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto take = [&](double u) {
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    };
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const pdf::Point p = corners[i];
        const pdf::Point q = corners[(i + 1) % corners.size()];
        if (p.y >= low && p.y <= high)
            take(p.x);
        for (double level : {low, high})
            if ((p.y < level && q.y > level) || (p.y > level && q.y < level))
                take(p.x + (level - p.y) / (q.y - p.y) * (q.x - p.x));
    }
    if (!(lo <= hi))
        return std::nullopt;
    return std::pair{lo, hi};
}

// The rows of `box` (the mark's bounding box on the grid) that the mark reaches, band by band,
// with equal neighbours joined. Nothing falls outside the box.
std::vector<PixelRect> banded_rects(const Matrix& placement, const RedactRect& mark, const PixelRect& box,
                                    std::uint32_t width, std::uint32_t height)
{
    auto inverse = pdf::invert(placement);
    if (!inverse)
        return {box};
    const double x0 = mark.x, y0 = mark.y;
    const double x1 = x0 + static_cast<double>(mark.width), y1 = y0 + static_cast<double>(mark.height);
    const std::array<pdf::Point, 4> corners{pdf::apply(*inverse, {x0, y0}), pdf::apply(*inverse, {x1, y0}),
                                            pdf::apply(*inverse, {x1, y1}), pdf::apply(*inverse, {x0, y1})};
    for (const auto& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return {box};
    const std::uint32_t rows = box.y1 - box.y0;
    const std::uint32_t band = rows / k_max_bands + (rows % k_max_bands != 0 ? 1 : 0);
    const double w = width, h = height;
    std::vector<PixelRect> rects;
    for (std::uint32_t top = box.y0; top < box.y1; top += band) {
        const std::uint32_t bottom = std::min(box.y1, top + band);
        // Row 0 is at the top of the image, where v is 1.
        auto extent = band_extent(corners, 1 - bottom / h, 1 - top / h);
        if (!extent || extent->second <= 0 || extent->first >= 1)
            continue;
        PixelRect rect{static_cast<std::uint32_t>(std::floor(std::clamp(extent->first, 0.0, 1.0) * w)), top,
                       static_cast<std::uint32_t>(std::ceil(std::clamp(extent->second, 0.0, 1.0) * w)), bottom};
        rect.x0 = std::max(rect.x0, box.x0);
        rect.x1 = std::min(rect.x1, box.x1);
        if (rect.x0 >= rect.x1)
            continue;
        if (!rects.empty() && rects.back().x0 == rect.x0 && rects.back().x1 == rect.x1 && rects.back().y1 == top)
            rects.back().y1 = bottom;
        else
            rects.push_back(rect);
    }
    return rects;
}

}  // namespace

std::vector<PixelRect> pixel_rects(const Matrix& placement, std::span<const RedactRect> marks, std::uint32_t width,
                                   std::uint32_t height)
{
    std::vector<PixelRect> rects;
    for (const auto& mark : marks) {
        auto box = pixel_rect(placement, mark, width, height);
        if (!box)
            continue;
        if (axis_aligned(placement)) {
            rects.push_back(*box);
            continue;
        }
        auto bands = banded_rects(placement, mark, *box, width, height);
        rects.insert(rects.end(), bands.begin(), bands.end());
    }
    return rects;
}

std::vector<PixelRect> pixel_rects(std::span<const Matrix> placements, std::span<const RedactRect> marks,
                                   std::uint32_t width, std::uint32_t height)
{
    std::vector<PixelRect> rects;
    for (const auto& placement : placements) {
        auto more = pixel_rects(placement, marks, width, height);
        rects.insert(rects.end(), more.begin(), more.end());
    }
    return rects;
}

std::vector<ImagePlacement> find_image_placements(QPDFObjectHandle page, const WalkLimits& limits)
{
    // A page without XObjects draws no image; its content need not be read again.
    if (pdf::xobject_map(page, pdf::ResourceScope::Inherited).empty())
        return {};
    pdf::FontCache fonts;
    // The drawing points into the operations it walked: they must outlive it.
    const pdf::OperationList ops = pdf::page_operations(page);
    pdf::Drawing drawing =
        pdf::interpret_page(ops, page, fonts, {}, limits, pdf::GlyphFilter::none());
    return image_placements(drawing);
}

std::vector<ImagePlacement> image_placements(const pdf::Drawing& drawing)
{
    std::vector<ImagePlacement> placements;
    placements.reserve(drawing.images.size());
    for (const auto& image : drawing.images) {
        std::string name;
        const auto index = static_cast<std::size_t>(image.stream);
        if (index < drawing.streams.size() && drawing.streams[index].ops) {
            const pdf::OperationList& ops = *drawing.streams[index].ops;
            if (image.op < ops.size() && !ops[image.op].operands.empty() && ops[image.op].operands[0].is_name())
                name = ops[image.op].operands[0].bytes();
        }
        placements.push_back({image.image, image.matrix, std::move(name)});
    }
    return placements;
}

std::ostream& operator<<(std::ostream& out, const PixelRect& r)
{
    return out << "columns " << r.x0 << ".." << r.x1 << ", rows " << r.y0 << ".." << r.y1;
}

}  // namespace redact::imaging

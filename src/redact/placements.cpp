#include "redact/placements.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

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

std::vector<PixelRect> pixel_rects(const Matrix& placement, std::span<const RedactRect> marks, std::uint32_t width,
                                   std::uint32_t height)
{
    std::vector<PixelRect> rects;
    for (const auto& mark : marks)
        if (auto rect = pixel_rect(placement, mark, width, height))
            rects.push_back(*rect);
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
        pdf::interpret_page(ops, page, fonts, {}, limits, [](const pdf::Glyph&) { return false; });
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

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

Matrix concat(const Matrix& m, const Matrix& n)
{
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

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

std::optional<PixelRect> pixel_rect(const Matrix& m, const RedactRect& mark, std::uint32_t width,
                                    std::uint32_t height)
{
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

namespace {

using XObjectMap = std::map<std::string, QPDFObjectHandle>;

// The first six operands as a matrix, when there are at least six and all six are numbers.
bool read_matrix(const std::vector<pdf::Object>& operands, Matrix& out)
{
    if (operands.size() < 6)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (!operands[i].is_number())
            return false;
    out = {operands[0].number(), operands[1].number(), operands[2].number(),
           operands[3].number(), operands[4].number(), operands[5].number()};
    return true;
}

// A form's /Matrix: an array whose first six elements are numbers, else the identity
// (ISO 32000-1 Table 95 gives the identity as the default).
Matrix form_matrix(QPDFObjectHandle dict)
{
    QPDFObjectHandle array = dict.getKey("/Matrix");
    if (!array.isArray() || array.getArrayNItems() < 6)
        return {};
    float values[6];
    for (int i = 0; i < 6; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber())
            return {};
        values[i] = static_cast<float>(item.getNumericValue());
    }
    return {values[0], values[1], values[2], values[3], values[4], values[5]};
}

bool has_subtype(QPDFObjectHandle stream, const char* subtype)
{
    return stream.isStream() && stream.getDict().getKey("/Subtype").isNameAndEquals(subtype);
}

class PlacementWalker {
public:
    explicit PlacementWalker(const WalkLimits& limits) : m_limits(limits) {}

    void walk(const pdf::OperationList& ops, const Matrix& start, const XObjectMap& xobjects, int depth)
    {
        std::vector<Matrix> stack{start};
        for (const auto& op : ops) {
            if (m_exhausted)
                return;
            if (++m_operations > m_limits.max_operations) {
                m_exhausted = true;
                return;
            }
            if (op.kind != pdf::OpKind::Operator)
                continue;
            if (op.op == "q") {
                stack.push_back(stack.back());
            } else if (op.op == "Q") {
                if (stack.size() > 1)
                    stack.pop_back();
            } else if (op.op == "cm") {
                Matrix m;
                if (read_matrix(op.operands, m))
                    stack.back() = concat(m, stack.back());
            } else if (op.op == "Do" && !op.operands.empty() && op.operands[0].is_name()) {
                draw(op.operands[0].bytes(), stack.back(), xobjects, depth);
            }
        }
    }

    std::vector<ImagePlacement> take() { return std::move(m_placements); }

private:
    void draw(const std::string& name, const Matrix& ctm, const XObjectMap& xobjects, int depth)
    {
        auto found = xobjects.find(name);
        if (found == xobjects.end())
            return;
        try {
            QPDFObjectHandle xobject = found->second;
            if (has_subtype(xobject, "/Image")) {
                m_placements.push_back({xobject, ctm});
                return;
            }
            if (!has_subtype(xobject, "/Form") || depth >= m_limits.max_form_depth)
                return;
            QPDFObjGen id = xobject.getObjGen();
            if (m_active.contains(id))
                return;  // the form draws itself: its images were found on the way in
            QPDFObjectHandle dict = xobject.getDict();
            Matrix placement = concat(form_matrix(dict), ctm);
            // A form without /Resources draws with the resources of whatever draws it.
            bool own_resources = !dict.getKey("/Resources").isNull();
            XObjectMap own;
            if (own_resources)
                own = pdf::xobject_map(xobject, pdf::ResourceScope::Own);
            const XObjectMap& inner = own_resources ? own : xobjects;
            if (inner.empty())
                return;
            m_active.insert(id);
            walk(form_operations(xobject), placement, inner, depth + 1);
            m_active.erase(id);
        } catch (const std::exception&) {
            // An object QPDF cannot read draws nothing we can find.
        }
    }

    // A form drawn many times is decoded and parsed once.
    const pdf::OperationList& form_operations(QPDFObjectHandle form)
    {
        QPDFObjGen id = form.getObjGen();
        auto cached = m_forms.find(id);
        if (cached == m_forms.end())
            cached = m_forms.emplace(id, read_form(form)).first;
        return cached->second;
    }

    // The content readers undo FlateDecode, ASCII85Decode and ASCIIHexDecode; a form kept behind
    // other general filters (RunLengthDecode, LZWDecode after ASCII85Decode, ...) is decoded by QPDF,
    // so the images it draws are still found.
    static pdf::OperationList read_form(QPDFObjectHandle form)
    {
        pdf::OperationList ops = pdf::decode_content_stream(form);
        if (!ops.empty() || pdf::stream_filters(form).empty())
            return ops;
        try {
            auto data = form.getStreamData(qpdf_dl_specialized);
            return pdf::parse_content(
                std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        } catch (const std::exception&) {
            return {};
        }
    }

    const WalkLimits& m_limits;
    std::vector<ImagePlacement> m_placements;
    std::set<QPDFObjGen> m_active;
    std::map<QPDFObjGen, pdf::OperationList> m_forms;
    std::size_t m_operations = 0;
    bool m_exhausted = false;
};

}  // namespace

std::vector<ImagePlacement> find_image_placements(QPDFObjectHandle page, const WalkLimits& limits)
{
    XObjectMap xobjects = pdf::xobject_map(page, pdf::ResourceScope::Inherited);
    if (xobjects.empty())
        return {};
    PlacementWalker walker(limits);
    walker.walk(pdf::page_operations(page), Matrix{}, xobjects, 0);
    return walker.take();
}

std::ostream& operator<<(std::ostream& out, const Matrix& m)
{
    return out << '[' << m.a << ' ' << m.b << ' ' << m.c << ' ' << m.d << ' ' << m.e << ' ' << m.f << ']';
}

std::ostream& operator<<(std::ostream& out, const PixelRect& r)
{
    return out << "columns " << r.x0 << ".." << r.x1 << ", rows " << r.y0 << ".." << r.y1;
}

}  // namespace redact::imaging

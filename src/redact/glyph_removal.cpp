#include "redact/glyph_removal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace redact {

namespace {

struct Box {
    double x0, y0, x1, y1;
};

// A mark as the box it covers; negative widths and heights reach left and down.
Box box_of(const RedactRect& rect)
{
    double x0 = rect.x, x1 = double(rect.x) + double(rect.width);
    double y0 = rect.y, y1 = double(rect.y) + double(rect.height);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

bool finite(const Box& b)
{
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

using Polygon = std::vector<pdf::Point>;

// Sutherland–Hodgman clipping of a convex polygon by one half-plane of the box.
template <typename Inside, typename Cross>
Polygon clip(const Polygon& in, Inside inside, Cross cross)
{
    Polygon out;
    if (in.empty())
        return out;
    pdf::Point prev = in.back();
    bool prev_in = inside(prev);
    for (const pdf::Point& p : in) {
        bool now_in = inside(p);
        if (now_in != prev_in)
            out.push_back(cross(prev, p));
        if (now_in)
            out.push_back(p);
        prev = p;
        prev_in = now_in;
    }
    return out;
}

double polygon_area(const Polygon& poly)
{
    double sum = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const pdf::Point& p = poly[i];
        const pdf::Point& q = poly[(i + 1) % poly.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return std::fabs(sum) / 2;
}

double overlap_area(const pdf::Quad& quad, const Box& box)
{
    Polygon poly(quad.corners.begin(), quad.corners.end());
    auto at_x = [](const pdf::Point& a, const pdf::Point& b, double x) {
        double t = (x - a.x) / (b.x - a.x);
        return pdf::Point{x, a.y + t * (b.y - a.y)};
    };
    auto at_y = [](const pdf::Point& a, const pdf::Point& b, double y) {
        double t = (y - a.y) / (b.y - a.y);
        return pdf::Point{a.x + t * (b.x - a.x), y};
    };
    poly = clip(poly, [&](const pdf::Point& p) { return p.x >= box.x0; },
                [&](const pdf::Point& a, const pdf::Point& b) { return at_x(a, b, box.x0); });
    poly = clip(poly, [&](const pdf::Point& p) { return p.x <= box.x1; },
                [&](const pdf::Point& a, const pdf::Point& b) { return at_x(a, b, box.x1); });
    poly = clip(poly, [&](const pdf::Point& p) { return p.y >= box.y0; },
                [&](const pdf::Point& a, const pdf::Point& b) { return at_y(a, b, box.y0); });
    poly = clip(poly, [&](const pdf::Point& p) { return p.y <= box.y1; },
                [&](const pdf::Point& a, const pdf::Point& b) { return at_y(a, b, box.y1); });
    return poly.size() < 3 ? 0.0 : polygon_area(poly);
}

pdf::Point middle(const pdf::Quad& quad)
{
    pdf::Point m;
    for (const auto& p : quad.corners) {
        m.x += p.x / 4;
        m.y += p.y / 4;
    }
    return m;
}

bool contains(const Box& box, pdf::Point p)
{
    return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
}

// Boxes smaller than this (in square points) are judged by their middle.
constexpr double k_tiny_area = 1e-6;

double fraction_under(const pdf::Quad& quad, const Box& box, double area)
{
    if (!finite(box))
        return 0;
    if (area < k_tiny_area)
        return contains(box, middle(quad)) ? 1.0 : 0.0;
    return overlap_area(quad, box) / area;
}

// Text compared without white space, and with the Latin ligatures spelled out: the page's
// selection and the glyphs' Unicode differ in spaces (a TJ gap is a space to a viewer, no glyph
// to us), and a viewer may spell out the "ﬁ" that a font's ToUnicode map gives.
std::string comparable(const std::string& text)
{
    static const std::pair<std::string_view, std::string_view> k_ligatures[] = {
        {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"},  {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
        {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x85", "st"}, {"\xEF\xAC\x86", "st"},
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        bool spelled = false;
        for (const auto& [ligature, letters] : k_ligatures) {
            if (std::string_view(text).substr(i, ligature.size()) == ligature) {
                out += letters;
                i += ligature.size() - 1;
                spelled = true;
                break;
            }
        }
        if (!spelled)
            out += c;
    }
    return out;
}

// The selected text settles the edges of a text mark: among the glyphs its rectangle touches
// (in drawing order), the occurrence of the selection that the rectangle covers most.
void settle_selection(std::span<const pdf::Glyph> glyphs, const std::vector<double>& areas, const RedactRect& mark,
                      std::vector<bool>& removed)
{
    std::string wanted = comparable(*mark.text_to_blank);
    if (wanted.empty())
        return;
    Box box = box_of(mark);
    std::vector<std::size_t> touched;
    std::vector<double> cover;
    std::string joined;
    std::vector<std::size_t> owner;  // per byte of `joined`: index into `touched`
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        double f = fraction_under(glyphs[i].box, box, areas[i]);
        if (f <= 0)
            continue;
        std::string text = comparable(glyphs[i].text);
        touched.push_back(i);
        cover.push_back(f);
        for (char c : text) {
            joined += c;
            owner.push_back(touched.size() - 1);
        }
    }
    double best = -1;
    std::size_t best_at = std::string::npos;
    for (std::size_t at = joined.find(wanted); at != std::string::npos; at = joined.find(wanted, at + 1)) {
        double sum = 0;
        for (std::size_t k = owner[at]; k <= owner[at + wanted.size() - 1]; ++k)
            sum += cover[k];
        if (sum > best) {
            best = sum;
            best_at = at;
        }
    }
    if (best_at == std::string::npos)
        return;
    for (std::size_t k = owner[best_at]; k <= owner[best_at + wanted.size() - 1]; ++k)
        removed[touched[k]] = true;
}

}  // namespace

double covered_fraction(const pdf::Quad& box, std::span<const RedactRect> marks)
{
    double area = box.area();
    double sum = 0;
    for (const auto& mark : marks) {
        sum += fraction_under(box, box_of(mark), area);
        if (sum >= 1)
            return 1;
    }
    return sum;
}

pdf::GlyphFilter glyphs_near(std::span<const RedactRect> marks)
{
    std::vector<Box> boxes;
    for (const auto& mark : marks)
        if (Box b = box_of(mark); finite(b))
            boxes.push_back(b);
    return [boxes = std::move(boxes)](const pdf::Glyph& glyph) {
        auto b = glyph.box.bounds();
        for (const auto& m : boxes)
            if (b[0] <= m.x1 && b[2] >= m.x0 && b[1] <= m.y1 && b[3] >= m.y0)
                return true;
        return false;
    };
}

std::vector<bool> glyphs_to_remove(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks)
{
    std::vector<bool> removed(glyphs.size(), false);
    std::vector<double> areas(glyphs.size());
    std::vector<Box> boxes;
    for (const auto& mark : marks)
        boxes.push_back(box_of(mark));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        areas[i] = glyphs[i].box.area();
        auto b = glyphs[i].box.bounds();
        // Most glyphs lie far from every mark: a box test before the clipping.
        bool near = false;
        for (const auto& m : boxes)
            near = near || (b[0] <= m.x1 && b[2] >= m.x0 && b[1] <= m.y1 && b[3] >= m.y0);
        if (!near)
            continue;
        removed[i] = covered_fraction(glyphs[i].box, marks) >= 0.5;
    }
    for (const auto& mark : marks)
        if (mark.text_to_blank && !mark.text_to_blank->empty())
            settle_selection(glyphs, areas, mark, removed);
    return removed;
}

GlyphCut cut_of(const pdf::Glyph& glyph)
{
    return {glyph.op, glyph.operand, glyph.element, glyph.offset, glyph.length, glyph.displacement};
}

namespace {

bool cut_before(const GlyphCut& a, const GlyphCut& b)
{
    if (a.op != b.op)
        return a.op < b.op;
    if (a.operand != b.operand)
        return a.operand < b.operand;
    if (a.element != b.element)
        return a.element < b.element;
    return a.offset < b.offset;
}

// Builds the TJ array of one operation's strings (a Tj's single string is element -1).
class ArrayBuilder {
public:
    void number(double thousandths) { m_pending += thousandths; m_has_pending = true; }
    void removed(double displacement) { number(-displacement); }
    void kept(const pdf::Object& element)
    {
        flush();
        m_items.push_back(element);
    }
    void kept_bytes(std::string bytes, pdf::StringForm form)
    {
        if (bytes.empty())
            return;
        flush();
        m_items.push_back(pdf::Object::string(std::move(bytes), form));
    }
    pdf::Array finish()
    {
        flush();
        return std::move(m_items);
    }

private:
    void flush()
    {
        if (!m_has_pending)
            return;
        double rounded = std::round(m_pending * 1000) / 1000;
        if (rounded != 0 && std::isfinite(rounded)) {
            if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15)
                m_items.push_back(pdf::Object::integer(static_cast<std::int64_t>(rounded)));
            else
                m_items.push_back(pdf::Object::real(static_cast<float>(rounded)));
        }
        m_pending = 0;
        m_has_pending = false;
    }

    pdf::Array m_items;
    double m_pending = 0;
    bool m_has_pending = false;
};

// Adds one string with some of its codes removed.
void add_cut_string(ArrayBuilder& out, const pdf::Object& string, std::span<const GlyphCut> cuts)
{
    if (cuts.empty()) {
        out.kept(string);
        return;
    }
    const std::string& bytes = string.bytes();
    std::size_t at = 0;
    for (const auto& cut : cuts) {
        std::size_t begin = std::min<std::size_t>(cut.offset, bytes.size());
        std::size_t end = std::min<std::size_t>(std::size_t(cut.offset) + cut.length, bytes.size());
        if (begin < at)
            continue;  // the same code twice
        out.kept_bytes(bytes.substr(at, begin - at), string.string_form());
        out.removed(cut.displacement);
        at = end;
    }
    out.kept_bytes(bytes.substr(at), string.string_form());
}

void rewrite_operation(const pdf::ContentOp& op, std::span<const GlyphCut> cuts, pdf::OperationList& out)
{
    ArrayBuilder array;
    std::uint16_t operand = cuts.front().operand;
    if (op.op == "TJ") {
        const pdf::Array& items = op.operands[0].items();
        std::size_t c = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            std::size_t first = c;
            while (c < cuts.size() && cuts[c].element == static_cast<std::int32_t>(k))
                ++c;
            const pdf::Object& item = items[k];
            if (item.is_string())
                add_cut_string(array, item, cuts.subspan(first, c - first));
            else if (item.is_number())
                array.number(item.number());
            else
                array.kept(item);
        }
    } else {
        add_cut_string(array, op.operands[operand], cuts);
    }

    if (op.op == "'") {
        out.emplace_back("T*");
    } else if (op.op == "\"") {
        out.emplace_back("Tw", std::vector<pdf::Object>{op.operands[0]});
        out.emplace_back("Tc", std::vector<pdf::Object>{op.operands[1]});
        out.emplace_back("T*");
    }
    out.emplace_back("TJ", std::vector<pdf::Object>{pdf::Object::array(array.finish())});
}

}  // namespace

pdf::OperationList cut_glyphs(std::span<const pdf::ContentOp> ops, std::vector<GlyphCut> cuts)
{
    std::sort(cuts.begin(), cuts.end(), cut_before);
    pdf::OperationList out;
    out.reserve(ops.size() + 8);
    std::size_t c = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::size_t first = c;
        while (c < cuts.size() && cuts[c].op == i)
            ++c;
        if (first == c) {
            out.push_back(ops[i]);
            continue;
        }
        rewrite_operation(ops[i], std::span(cuts).subspan(first, c - first), out);
    }
    return out;
}

std::vector<std::size_t> cut_operations(const std::vector<GlyphCut>& cuts)
{
    std::vector<std::size_t> ops;
    for (const auto& cut : cuts)
        ops.push_back(cut.op);
    std::sort(ops.begin(), ops.end());
    ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
    return ops;
}

void drop_replacement_text(pdf::Object& properties)
{
    if (!properties.is_dictionary())
        return;
    pdf::Dictionary kept;
    for (const auto& [key, value] : properties.entries())
        if (key != "ActualText" && key != "Alt" && key != "E")
            kept.emplace_back(key, value);
    if (kept.size() != properties.entries().size())
        properties = pdf::Object::dictionary(std::move(kept));
}

}  // namespace redact

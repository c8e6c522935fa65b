#include "redact/glyph_removal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pdf/reading_text.h"

namespace redact {

namespace {

using Box = pdf::Box;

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
    // Most glyphs near a mark lie wholly beside it or wholly under it: clipping would then take
    // every corner away, or keep every one.
    auto [x0, y0, x1, y1] = quad.bounds();
    if (x1 < box.x0 || x0 > box.x1 || y1 < box.y0 || y0 > box.y1)
        return 0.0;
    Polygon poly(quad.corners.begin(), quad.corners.end());
    if (x0 >= box.x0 && x1 <= box.x1 && y0 >= box.y0 && y1 <= box.y1)
        return polygon_area(poly);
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

// How far from a text mark's rectangle its text may have drifted and still be found: the
// mark's own length, at least a third of an inch.
constexpr double k_min_reach = 24;

double reach(const Box& b)
{
    return std::max({b.x1 - b.x0, b.y1 - b.y0, k_min_reach});
}

// A text mark takes the glyphs of its text, nothing else: the window's rectangle for a selection
// may drift along the line (a viewer lays out a font that is not embedded with a stand-in), so
// the rectangle only says where to look. Among the occurrences of the text on the line under the
// rectangle, the one it covers most goes; when it covers none, the nearest. The glyphs are read
// as the page's reading text reads them: an occurrence never runs over a line break.
struct Occurrence {
    std::size_t first = 0, last = 0;  // glyph indices, inclusive
};

class TextMarkReader {
public:
    TextMarkReader(std::span<const pdf::Glyph> glyphs, const std::vector<double>& areas)
        : m_glyphs(glyphs), m_areas(areas)
    {
        std::vector<pdf::Break> breaks = pdf::glyph_breaks(glyphs);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (breaks[i] == pdf::Break::Line) {
                m_joined += '\n';  // white space never survives comparable(), so no text matches across
                m_owner.push_back(i);
            }
            for (char c : comparable(glyphs[i].text)) {
                m_joined += c;
                m_owner.push_back(i);
            }
        }
    }

    // The glyphs the mark's text takes, or nothing when the text is not on the line under it:
    // the occurrence found, and every other drawing of the same text over it (a shadow, a
    // stroke over a fill, a bold faked by drawing twice), which the reader sees as the same words.
    std::vector<Occurrence> find(const RedactRect& mark) const
    {
        std::string wanted = comparable(*mark.text_to_blank);
        Box box = box_of(mark);
        if (wanted.empty() || !finite(box))
            return {};
        pdf::Point centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
        std::vector<Occurrence> all;
        for (std::size_t at = m_joined.find(wanted); at != std::string::npos; at = m_joined.find(wanted, at + 1))
            all.push_back({m_owner[at], m_owner[at + wanted.size() - 1]});
        std::optional<Occurrence> best;
        double best_cover = -1, best_distance = 0;
        for (const Occurrence& o : all) {
            if (!on_line(o, centre))
                continue;
            double distance = distance_to(o, box);
            if (distance > reach(box))
                continue;
            double cover = 0;
            for (std::size_t k = o.first; k <= o.last; ++k)
                cover += fraction_under(m_glyphs[k].box, box, m_areas[k]) * m_areas[k];
            // Covers compared to a hundredth of a square point: equal covers go to the nearer.
            bool better = !best || cover > best_cover + 0.01 ||
                          (std::fabs(cover - best_cover) <= 0.01 && distance < best_distance);
            if (better) {
                best = o;
                best_cover = cover;
                best_distance = distance;
            }
        }
        if (!best)
            return {};
        std::vector<Occurrence> taken;
        Box found = bounds_of(*best);
        for (const Occurrence& o : all)
            if (o.first == best->first
                || ((o.last < best->first || o.first > best->last) && mostly_over(bounds_of(o), found)))
                taken.push_back(o);
        return taken;
    }

private:
    // The mark's middle lies in the band of the occurrence's line: from half a glyph height
    // below its descent to half above its ascent.
    bool on_line(const Occurrence& o, pdf::Point centre) const
    {
        const pdf::Quad& q = m_glyphs[o.first].box;
        pdf::Point up{q.corners[3].x - q.corners[0].x, q.corners[3].y - q.corners[0].y};
        double height = std::hypot(up.x, up.y);
        if (!(height > 0))
            return distance_to(o, Box{centre.x, centre.y, centre.x, centre.y}) <= 1;
        double across = ((centre.x - q.corners[0].x) * up.x + (centre.y - q.corners[0].y) * up.y) / height;
        return across >= -height / 2 && across <= height * 1.5;
    }

    Box bounds_of(const Occurrence& o) const
    {
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (std::size_t k = o.first; k <= o.last; ++k) {
            auto g = m_glyphs[k].box.bounds();
            b = {std::min(b.x0, g[0]), std::min(b.y0, g[1]), std::max(b.x1, g[2]), std::max(b.y1, g[3])};
        }
        return b;
    }

    // Half or more of the smaller of the two boxes lies in the other.
    static bool mostly_over(const Box& a, const Box& b)
    {
        double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
        if (!(w > 0 && h > 0))
            return false;
        double smaller = std::min((a.x1 - a.x0) * (a.y1 - a.y0), (b.x1 - b.x0) * (b.y1 - b.y0));
        return w * h >= 0.5 * smaller;
    }

    double distance_to(const Occurrence& o, const Box& box) const
    {
        Box b = bounds_of(o);
        double dx = std::max({0.0, b.x0 - box.x1, box.x0 - b.x1});
        double dy = std::max({0.0, b.y0 - box.y1, box.y0 - b.y1});
        return std::hypot(dx, dy);
    }

    std::span<const pdf::Glyph> m_glyphs;
    const std::vector<double>& m_areas;
    std::string m_joined;
    std::vector<std::size_t> m_owner;  // per byte of m_joined: the glyph it comes from
};

bool is_text_mark(const RedactRect& mark)
{
    return mark.text_to_blank && !comparable(*mark.text_to_blank).empty();
}

// A text mark's box reaches this far past its glyphs, so that no edge of a letter shows.
constexpr double k_box_margin = 0.3;


Box reach_of(const RedactRect& mark)
{
    Box b = box_of(mark);
    if (!is_text_mark(mark))
        return b;
    double r = reach(b);
    return {b.x0 - r, b.y0 - r, b.x1 + r, b.y1 + r};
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
        if (Box b = reach_of(mark); finite(b))
            boxes.push_back(b);
    return pdf::GlyphFilter::near(std::move(boxes));
}

namespace {

// Whether the glyphs a text mark found no text in cannot be read at all: some lie under it and
// none of those gives text. A viewer may read such a font by other means, so the mark then takes
// what lies under it, as a drawn area would.
bool unreadable_under(std::span<const pdf::Glyph> glyphs, std::span<const double> areas, const RedactRect& mark)
{
    Box box = box_of(mark);
    bool readable = false, touched = false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (fraction_under(glyphs[i].box, box, areas[i]) <= 0)
            continue;
        touched = true;
        readable = readable || !comparable(glyphs[i].text).empty();
    }
    return touched && !readable;
}

// The glyphs half or more under the marks taken by the rule (`rule_marks`, together), recorded
// against each of those marks they reach.
void remove_by_rule(std::span<const pdf::Glyph> glyphs, std::span<const double> areas,
                    std::span<const RedactRect> marks, const std::vector<std::size_t>& rule_marks, GlyphRemoval& out)
{
    std::vector<RedactRect> by_rule;
    std::vector<Box> rule_boxes;
    for (std::size_t m : rule_marks) {
        by_rule.push_back(marks[m]);
        rule_boxes.push_back(box_of(marks[m]));
    }
    for (std::size_t i = 0; i < glyphs.size() && !by_rule.empty(); ++i) {
        auto b = glyphs[i].box.bounds();
        // Most glyphs lie far from every mark: a box test before the clipping.
        bool near = false;
        for (const auto& m : rule_boxes)
            near = near || (b[0] <= m.x1 && b[2] >= m.x0 && b[1] <= m.y1 && b[3] >= m.y0);
        if (!near || covered_fraction(glyphs[i].box, by_rule) < 0.5)
            continue;
        out.removed[i] = true;
        for (std::size_t r = 0; r < by_rule.size(); ++r)
            if (fraction_under(glyphs[i].box, rule_boxes[r], areas[i]) > 0)
                out.taken[rule_marks[r]].push_back(i);
    }
}

}  // namespace

GlyphRemoval remove_glyphs(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks)
{
    GlyphRemoval out;
    out.removed.assign(glyphs.size(), false);
    out.taken.resize(marks.size());
    out.by_text.assign(marks.size(), false);
    std::vector<double> areas(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        areas[i] = glyphs[i].box.area();

    // Drawn areas and select-all marks take what lies half or more under them, together; so does
    // a text mark over glyphs that give no text.
    std::vector<std::size_t> rule_marks;
    std::optional<TextMarkReader> reader;
    std::vector<std::vector<Occurrence>> found(marks.size());
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (!is_text_mark(marks[m])) {
            rule_marks.push_back(m);
            continue;
        }
        if (!reader)
            reader.emplace(glyphs, areas);
        found[m] = reader->find(marks[m]);
        if (!found[m].empty())
            continue;
        if (unreadable_under(glyphs, areas, marks[m]))
            rule_marks.push_back(m);
        else
            out.unfound.push_back(m);
    }
    remove_by_rule(glyphs, areas, marks, rule_marks, out);

    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (found[m].empty())
            continue;
        out.by_text[m] = true;
        for (const Occurrence& o : found[m])
            for (std::size_t i = o.first; i <= o.last; ++i) {
                out.removed[i] = true;
                out.taken[m].push_back(i);
            }
    }
    return out;
}

std::vector<bool> glyphs_to_remove(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks)
{
    return remove_glyphs(glyphs, marks).removed;
}

namespace {

RedactRect rect_of(const std::array<double, 4>& b, const std::optional<std::string>& text)
{
    return RedactRect{float(b[0]), float(b[1]), float(b[2] - b[0]), float(b[3] - b[1]), text};
}

}  // namespace

std::vector<MarkBox> mark_boxes(std::span<const pdf::Glyph> glyphs, std::span<const RedactRect> marks,
                                const GlyphRemoval& removal)
{
    std::vector<MarkBox> out;
    for (std::size_t m = 0; m < marks.size(); ++m) {
        const std::vector<std::size_t>& taken = removal.taken[m];
        if (!removal.by_text[m] || taken.empty()) {
            out.push_back({m, marks[m]});
            continue;
        }
        // The glyphs taken are one run, and the drawings of the same words over it, each a run.
        std::size_t first = taken.front();
        for (std::size_t k = 1; k <= taken.size(); ++k) {
            if (k < taken.size() && taken[k] == taken[k - 1] + 1)
                continue;
            for (const auto& b : pdf::run_boxes(glyphs, first, taken[k - 1], k_box_margin))
                out.push_back({m, rect_of(b, marks[m].text_to_blank)});
            if (k < taken.size())
                first = taken[k];
        }
        // Glyphs without area leave no box of their own: the mark's rectangle stands.
        if (out.empty() || out.back().mark != m)
            out.push_back({m, marks[m]});
    }
    return out;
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
        if (std::ranges::find(pdf::k_replacement_text_keys, key) == pdf::k_replacement_text_keys.end())
            kept.emplace_back(key, value);
    if (kept.size() != properties.entries().size())
        properties = pdf::Object::dictionary(std::move(kept));
}

}  // namespace redact

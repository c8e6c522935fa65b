#include "redact/self_check.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "pdf/fonts.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"
#include "redact/glyph_removal.h"
#include "redact/page_text.h"
#include "redact/path_paint.h"

namespace redact {

namespace {

// Coordinates are stored as 32-bit floats: a cut end point on an area's edge may read back a
// hair inside it.
constexpr double k_edge_margin = 0.01;

io::Status left_behind(const std::string& what)
{
    return io::fail(io::ErrorKind::Internal,
                    "The redaction left " + what + " under an area; nothing was written");
}

// Positions are read back from rewritten numbers: a hundredth of a point is the same place.
constexpr double k_same_place = 0.01;

bool same_glyph(const pdf::Glyph& a, const pdf::Glyph& b)
{
    if (a.text != b.text)
        return false;
    for (std::size_t c = 0; c < 4; ++c)
        if (!(std::fabs(a.box.corners[c].x - b.box.corners[c].x) <= k_same_place &&
              std::fabs(a.box.corners[c].y - b.box.corners[c].y) <= k_same_place))
            return false;
    return true;
}

// The texts of a few glyphs around `at`, to name the place in an error.
std::string context(std::span<const pdf::Glyph> glyphs, std::size_t at)
{
    std::string out;
    std::size_t from = at > 8 ? at - 8 : 0;
    for (std::size_t i = from; i < glyphs.size() && i < at + 8; ++i)
        out += glyphs[i].text;
    return out;
}

// The glyphs the page shows near the marks against those the removal kept there.
io::Status same_glyphs(std::span<const pdf::Glyph> kept, std::span<const pdf::Glyph> now)
{
    std::size_t i = 0;
    while (i < kept.size() && i < now.size() && same_glyph(kept[i], now[i]))
        ++i;
    if (i == kept.size() && i == now.size())
        return {};
    std::string what = now.size() > kept.size()
                           ? "left \u201C" + now[i].text + "\u201D of a marked text in \u201C" + context(now, i) + "\u201D"
                           : "removed or moved \u201C" + kept[i].text + "\u201D, which no mark took, in \u201C" +
                                 context(kept, i) + "\u201D";
    return io::fail(io::ErrorKind::Internal, "The redaction " + what + "; nothing was written");
}

}  // namespace

io::Status check_page_output(QPDFObjectHandle page, const pdf::OperationList& ops, pdf::FontCache& fonts,
                             std::span<const RedactRect> opaque_areas, std::span<const RedactRect> marks,
                             std::span<const pdf::Glyph> kept, const pdf::Matrix& base)
{
    if (opaque_areas.empty() && marks.empty())
        return {};
    pdf::Drawing drawing =
        pdf::interpret_page(ops, page, fonts, base, {}, glyphs_near(marks.empty() ? opaque_areas : marks));
    if (!drawing.unreadable_forms.empty())
        return io::fail(drawing.unreadable_forms.front());
    if (auto skipped = skipped_under_marks(drawing, opaque_areas))
        return io::fail(pdf::limit_error(*skipped));
    // The rule is read with the areas drawn in by the margin: a glyph exactly half under an area
    // is a tie that the rewrite's rounding may tip either way, not a leftover.
    std::vector<RedactRect> inner(opaque_areas.begin(), opaque_areas.end());
    for (RedactRect& r : inner) {
        r.x += float(k_edge_margin);
        r.y += float(k_edge_margin);
        r.width = std::max(0.0f, r.width - float(2 * k_edge_margin));
        r.height = std::max(0.0f, r.height - float(2 * k_edge_margin));
    }
    std::vector<bool> under = glyphs_to_remove(drawing.glyphs, inner);
    if (std::find(under.begin(), under.end(), true) != under.end())
        return left_behind("text");
    if (path_end_point_inside(drawing, opaque_areas, k_edge_margin))
        return left_behind("a drawing");
    if (!marks.empty())
        return same_glyphs(kept, drawing.glyphs);
    return {};
}

}  // namespace redact

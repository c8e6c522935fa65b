#include "redact/self_check.h"

#include <algorithm>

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

}  // namespace

io::Status check_page_output(QPDFObjectHandle page, const pdf::OperationList& ops,
                             std::span<const RedactRect> opaque_areas)
{
    if (opaque_areas.empty())
        return {};
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_page(ops, page, fonts, {}, {}, glyphs_near(opaque_areas));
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
    return {};
}

}  // namespace redact

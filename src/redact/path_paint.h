// Path-painting operations of content streams read as paths, and written back cut by the
// opaque areas.
//
// A path that meets no area keeps its operations as they are. One that does is written anew
// with m, l, c and h: a fill-and-stroke operation becomes a fill of the path cut for filling and
// a stroke of the path cut for stroking, and a clipping path is cut as a fill. Where transparency
// is in force the two are handed back apart, to be painted as one knockout group as the original
// operation was (ISO 32000-1 11.7.4.4): the fill would otherwise show through the stroke.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/path_cut.h"
#include "redact/rect.h"

namespace redact {

// The path that the construction operations among `ops` build (m, l, c, v, y, h, re; others
// are passed over, as are operations with missing or malformed operands).
Path path_of(std::span<const pdf::ContentOp> ops);

// m, l, c and h operations drawing the path.
pdf::OperationList path_operations(const Path& path);

// The page-space rectangles in the space of a path drawn under `ctm`: parallelograms. None when
// the CTM is singular (such a path covers nothing).
std::vector<ConvexArea> areas_under(const pdf::Matrix& ctm, std::span<const RedactRect> rects);

// What stands for one painted path cut by the areas.
struct CutPaint {
    // Replaces the path's construction operations, its W or W* and its painting operation
    // (others between them stay, before the replacement).
    pdf::OperationList ops;
    // When not empty: the fill and the stroke of a fill-and-stroke operation, to be painted as one
    // knockout group before `ops`. Only when `knockout` was asked for and the two paths differ.
    pdf::OperationList group;
};

// The cut of one painted path: `ops` runs from the path's first construction operation to its
// painting one. Nothing when the path does not meet the areas.
io::Result<std::optional<CutPaint>> cut_path_paint(std::span<const pdf::ContentOp> ops,
                                                   std::span<const ConvexArea> areas, bool knockout = false);

// Whether a path that the drawing paints has a segment end point inside one of the page-space
// rectangles by more than `margin` (in page space).
bool path_end_point_inside(const pdf::Drawing& drawing, std::span<const RedactRect> rects, double margin);

}  // namespace redact

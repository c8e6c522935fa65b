// Cutting vector paths by convex areas, in the path's own coordinates (an area drawn on the page
// is mapped there through the inverse of the CTM: a parallelogram).
//
// Segments are split where they cross an area's boundary: lines exactly, cubic Béziers at the
// crossing parameters by subdivision, so curves stay curves and every piece lies on the original
// segment. What happens to the pieces inside an area depends on how the path is painted:
//
// - A stroke drops them; the path moves to the point where it leaves the area. A closed
//   subpath that loses a piece is no longer closed.
// - A fill (either rule) or a clip replaces each run of its boundary that lies inside the areas
//   by a path from the run's entry to its exit that keeps to the areas: the straight chord when
//   the run lies in one area, else a walk along the boundary of the areas' union. The closed
//   curve that the removed run and its replacement make lies in the areas, so no winding number
//   outside them changes and the fill looks the same there under the nonzero and the even-odd
//   rule alike. A subpath wholly inside goes.
//
// Afterwards no segment end point lies strictly inside an area. Control points of curve pieces
// that stay may: they shape only the part outside.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "io/result.h"
#include "pdf/matrix.h"

namespace redact {

using pdf::Point;

enum class SegmentKind : unsigned char { Line, Cubic };

// A segment from the end of the one before it (or the subpath's start) to `end`; `c1` and `c2`
// are the control points of a cubic Bézier.
struct Segment {
    SegmentKind kind = SegmentKind::Line;
    Point c1;
    Point c2;
    Point end;

    bool operator==(const Segment&) const = default;
};

struct Subpath {
    Point start;
    std::vector<Segment> segments;
    bool closed = false;  // ends with a straight line back to `start` (the "h" operator)

    bool operator==(const Subpath&) const = default;
};

using Path = std::vector<Subpath>;

// A convex polygon, its corners in order (either direction).
struct ConvexArea {
    std::vector<Point> corners;
};

enum class PaintKind : unsigned char { Stroke, Fill };

struct PathCut {
    Path path;
    bool changed = false;  // false: `path` is the input as it was
};

// Whether some part of the path lies strictly inside one of the areas.
bool path_meets(const Path& path, std::span<const ConvexArea> areas);

// The path as painted the given way, with what lies under the areas cut out. A fill fails only
// when a run through overlapping areas has no replacement along their boundary that keeps the
// winding numbers outside them (areas enclosing a hole the run winds around).
io::Result<PathCut> cut_path(const Path& path, std::span<const ConvexArea> areas, PaintKind kind);

// Whether some segment end point (or subpath start) lies inside an area by more than `margin`.
bool end_point_inside(const Path& path, std::span<const ConvexArea> areas, double margin);

// The point of a cubic Bézier at parameter t.
Point bezier_point(Point p0, const Segment& cubic, double t);

// The winding number of a closed subpath around a point, its curves followed closely enough
// for points farther than a few thousandths of its size from it.
int winding_number(const Subpath& subpath, Point p);

}  // namespace redact

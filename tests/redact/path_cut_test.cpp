// Cutting paths by convex areas: each case is checked against what a cut must keep (no end point
// inside an area, the same winding numbers outside the areas, curve pieces on the original
// curves, every stroked point outside the areas still drawn) and against its expected shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "redact/path_cut.h"

namespace redact {
namespace {

Segment line(double x, double y) { return {SegmentKind::Line, {}, {}, {x, y}}; }
Segment curve(double x1, double y1, double x2, double y2, double x, double y)
{
    return {SegmentKind::Cubic, {x1, y1}, {x2, y2}, {x, y}};
}

Subpath rectangle(double x, double y, double w, double h)
{
    return {{x, y}, {line(x + w, y), line(x + w, y + h), line(x, y + h)}, true};
}

// A circle of four Béziers, counter-clockwise from its rightmost point.
Subpath circle(double cx, double cy, double r)
{
    const double k = 0.5522847498 * r;
    return {{cx + r, cy},
            {curve(cx + r, cy + k, cx + k, cy + r, cx, cy + r), curve(cx - k, cy + r, cx - r, cy + k, cx - r, cy),
             curve(cx - r, cy - k, cx - k, cy - r, cx, cy - r), curve(cx + k, cy - r, cx + r, cy - k, cx + r, cy)},
            true};
}

ConvexArea box(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

// The page-space rectangle in the space of a path drawn under `ctm`.
ConvexArea box_under(const pdf::Matrix& ctm, double x0, double y0, double x1, double y1)
{
    pdf::Matrix inverse = *pdf::invert(ctm);
    ConvexArea area;
    for (Point p : box(x0, y0, x1, y1).corners)
        area.corners.push_back(pdf::apply(inverse, p));
    return area;
}

double depth(const ConvexArea& area, Point p)
{
    // Distance inside, for a counter-clockwise or clockwise convex polygon.
    double signed_area = 0;
    const auto& c = area.corners;
    for (std::size_t i = 0; i < c.size(); ++i)
        signed_area += c[i].x * c[(i + 1) % c.size()].y - c[(i + 1) % c.size()].x * c[i].y;
    double least = 1e300;
    for (std::size_t i = 0; i < c.size(); ++i) {
        Point a = c[i], b = c[(i + 1) % c.size()];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        double side = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
        least = std::min(least, signed_area > 0 ? side : -side);
    }
    return least;
}

double depth_in_any(const std::vector<ConvexArea>& areas, Point p)
{
    double most = -1e300;
    for (const auto& area : areas)
        most = std::max(most, depth(area, p));
    return most;
}

// Points along every segment of the path, `per_segment` of them on each.
std::vector<Point> samples_along(const Path& path, int per_segment)
{
    std::vector<Point> out;
    for (const Subpath& s : path) {
        Point at = s.start;
        std::vector<Segment> segments = s.segments;
        if (s.closed)
            segments.push_back(line(s.start.x, s.start.y));
        for (const Segment& seg : segments) {
            for (int k = 0; k <= per_segment; ++k) {
                double t = k / static_cast<double>(per_segment);
                out.push_back(seg.kind == SegmentKind::Cubic
                                  ? bezier_point(at, seg, t)
                                  : Point{at.x + t * (seg.end.x - at.x), at.y + t * (seg.end.y - at.y)});
            }
            at = seg.end;
        }
    }
    return out;
}

double distance_to(const std::vector<Point>& dense, Point p)
{
    double best = 1e300;
    for (Point q : dense)
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    return best;
}

int total_winding(const Path& path, Point p)
{
    int sum = 0;
    for (const Subpath& s : path)
        sum += winding_number(s, p);
    return sum;
}

struct CutCase {
    std::string name;
    Path path;
    std::vector<ConvexArea> areas;
    PaintKind kind = PaintKind::Fill;
    std::size_t subpaths = 0;   // expected in the result
    bool changed = true;
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.name; }

class PathCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(PathCutTest, KeepsEverythingOutsideAndNothingInside)
{
    const CutCase& c = GetParam();
    auto cut = cut_path(c.path, c.areas, c.kind);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->changed, c.changed);
    EXPECT_EQ(cut->path.size(), c.subpaths);
    if (!c.changed) {
        EXPECT_EQ(cut->path, c.path);
    }
    EXPECT_FALSE(end_point_inside(cut->path, c.areas, 1e-6));

    // Curve pieces lie on the original curves; stroked pieces lie on the original path.
    std::vector<Point> original = samples_along(c.path, 4000);
    for (const Subpath& s : cut->path) {
        Point at = s.start;
        for (const Segment& seg : s.segments) {
            if (seg.kind == SegmentKind::Cubic || c.kind == PaintKind::Stroke) {
                for (Point p : samples_along({{at, {seg}, false}}, 8))
                    EXPECT_LT(distance_to(original, p), 0.02) << "piece off the original near " << p.x << "," << p.y;
            }
            at = seg.end;
        }
    }

    if (c.kind == PaintKind::Stroke) {
        // Every point of the original outside the areas is still stroked; nothing inside is.
        std::vector<Point> kept = samples_along(cut->path, 4000);
        for (Point p : samples_along(c.path, 50)) {
            if (depth_in_any(c.areas, p) < -0.05) {
                EXPECT_LT(distance_to(kept, p), 0.02) << "lost " << p.x << "," << p.y;
            }
        }
        for (Point p : samples_along(cut->path, 50))
            EXPECT_LT(depth_in_any(c.areas, p), 1e-6) << "kept " << p.x << "," << p.y;
        return;
    }
    // A fill: the same winding number at every sample point outside the areas.
    for (double x = -41.03; x < 60; x += 1.7)
        for (double y = -41.07; y < 60; y += 1.9) {
            Point p{x, y};
            if (depth_in_any(c.areas, p) > -0.01)
                continue;
            EXPECT_EQ(total_winding(cut->path, p), total_winding(c.path, p)) << "at " << x << "," << y;
        }
}

const pdf::Matrix skew{0.8, 0.3, -0.5, 1.1, 4, -2};

INSTANTIATE_TEST_SUITE_P(
    Cases, PathCutTest,
    ::testing::Values(
        CutCase{"stroked_line_through_area", {{{-10, 5}, {line(20, 5)}, false}}, {box(0, 0, 10, 10)},
                PaintKind::Stroke, 2},
        CutCase{"stroked_line_ending_inside", {{{-10, 5}, {line(5, 5)}, false}}, {box(0, 0, 10, 10)},
                PaintKind::Stroke, 1},
        CutCase{"stroked_curve_through_area", {{{-10, 0}, {curve(0, 30, 10, -30, 20, 0)}, false}},
                {box(2, -8, 8, 8)}, PaintKind::Stroke, 2},
        CutCase{"stroked_closed_square_loses_a_corner", {rectangle(0, 0, 20, 20)}, {box(15, 15, 25, 25)},
                PaintKind::Stroke, 1},
        CutCase{"stroked_circle_cut_twice", {circle(0, 0, 20)}, {box(-30, -5, 30, 5)}, PaintKind::Stroke, 2},
        CutCase{"stroke_wholly_inside_goes", {{{2, 2}, {line(8, 8), curve(9, 2, 3, 9, 4, 4)}, false}},
                {box(0, 0, 10, 10)}, PaintKind::Stroke, 0},
        CutCase{"stroke_wholly_outside_stays", {{{-10, -10}, {line(-5, 30)}, false}}, {box(0, 0, 10, 10)},
                PaintKind::Stroke, 1, false},
        CutCase{"lone_point_inside_goes", {{{5, 5}, {}, true}}, {box(0, 0, 10, 10)}, PaintKind::Stroke, 0},
        CutCase{"fill_wholly_inside_goes", {rectangle(2, 2, 5, 5)}, {box(0, 0, 10, 10)}, PaintKind::Fill, 0},
        CutCase{"fill_wholly_outside_stays", {rectangle(20, 20, 5, 5)}, {box(0, 0, 10, 10)}, PaintKind::Fill, 1,
                false},
        CutCase{"fill_around_the_area_stays", {rectangle(-20, -20, 50, 50)}, {box(0, 0, 10, 10)}, PaintKind::Fill,
                1, false},
        CutCase{"fill_partly_under_the_area", {rectangle(0, 0, 20, 10)}, {box(15, -5, 25, 15)}, PaintKind::Fill, 1},
        CutCase{"fill_with_a_corner_under_the_area", {rectangle(0, 0, 20, 20)}, {box(15, 15, 25, 25)},
                PaintKind::Fill, 1},
        CutCase{"filled_circle_half_under_the_area", {circle(0, 0, 20)}, {box(0, -30, 30, 30)}, PaintKind::Fill, 1},
        CutCase{"filled_circle_across_a_band", {circle(0, 0, 20)}, {box(-30, -5, 30, 5)}, PaintKind::Fill, 1},
        CutCase{"fill_under_two_overlapping_areas",
                {{{-20, -20}, {line(30, -20), line(30, -5), line(-5, 30), line(-20, 30)}, true}},
                {box(10, 5, 20, 12), box(5, 10, 15, 20)},
                PaintKind::Fill, 1},
        CutCase{"curve_fill_under_two_overlapping_areas",
                {circle(0, 0, 20)},
                {box(10, -25, 30, 15), box(5, 10, 25, 30), box(-25, -25, -12, -12)},
                PaintKind::Fill, 1},
        CutCase{"fill_under_touching_areas",
                {circle(0, 0, 20)},
                {box(5, -30, 15, 0), box(5, 0, 15, 30)},
                PaintKind::Fill, 1},
        CutCase{"skewed_fill", {circle(10, 10, 15)}, {box_under(skew, 10, 10, 40, 20)}, PaintKind::Fill, 1},
        CutCase{"skewed_stroke", {circle(10, 10, 15)}, {box_under(skew, 10, 10, 40, 20)}, PaintKind::Stroke, 1},
        CutCase{"even_odd_rings",
                {rectangle(-20, -20, 40, 40), rectangle(-10, -10, 20, 20)},
                {box(5, -30, 30, 0)},
                PaintKind::Fill, 2},
        CutCase{"rings_of_opposite_directions",
                {rectangle(-20, -20, 40, 40), {{-10, -10}, {line(-10, 10), line(10, 10), line(10, -10)}, true}},
                {box(-30, 5, 30, 15)},
                PaintKind::Fill, 2},
        CutCase{"self_intersecting_fill",
                {{{-20, -20}, {line(20, 20), line(20, -20), line(-20, 20)}, true}},
                {box(-5, -30, 5, 30)},
                PaintKind::Fill, 1}),
    [](const ::testing::TestParamInfo<CutCase>& tested) { return tested.param.name; });

TEST(PathCut, FillWindingAroundAHoleInTheAreasFails)
{
    // Four areas make a frame; the ring inside it winds around the frame's hole, which no cut
    // along the frame may fill or empty.
    std::vector<ConvexArea> frame{box(-20, -20, 20, -10), box(10, -20, 20, 20), box(-20, 10, 20, 20),
                                  box(-20, -20, -10, 20)};
    Path ring{rectangle(-15, -15, 30, 30)};
    auto cut = cut_path(ring, frame, PaintKind::Fill);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, io::ErrorKind::Unsupported);
    // Stroked, the same ring simply goes.
    auto stroked = cut_path(ring, frame, PaintKind::Stroke);
    ASSERT_TRUE(stroked);
    EXPECT_TRUE(stroked->path.empty());
}

}  // namespace
}  // namespace redact

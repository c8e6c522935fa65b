#include "redact/path_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace redact {

namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a) { return std::hypot(a.x, a.y); }
Point lerp(Point a, Point b, double t) { return a + t * (b - a); }

struct Box {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;

    void add(Point p)
    {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    bool overlaps(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// An area ready for tests: corners counter-clockwise, each edge's outward unit normal n and
// offset k (inside: n·p < k), and the tolerance below which a distance counts as zero.
struct Polygon {
    std::vector<Point> corners;
    std::vector<Point> normals;
    std::vector<double> offsets;
    double eps = 0;
    Box box;

    // The least distance of `p` inside all edges (negative outside).
    double depth(Point p) const
    {
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < normals.size(); ++i)
            least = std::min(least, offsets[i] - dot(normals[i], p));
        return least;
    }
    bool strictly_inside(Point p) const { return depth(p) > eps; }
    bool inside_or_on(Point p) const { return depth(p) >= -eps; }
};

std::optional<Polygon> make_polygon(const ConvexArea& area)
{
    Polygon poly;
    poly.corners = area.corners;
    double twice_area = 0;
    double scale = 0;
    for (std::size_t i = 0; i < poly.corners.size(); ++i) {
        twice_area += cross(poly.corners[i], poly.corners[(i + 1) % poly.corners.size()]);
        scale = std::max({scale, std::fabs(poly.corners[i].x), std::fabs(poly.corners[i].y)});
    }
    if (twice_area < 0)
        std::reverse(poly.corners.begin(), poly.corners.end());
    poly.eps = 1e-9 * std::max(scale, 1e-300);
    if (poly.corners.size() < 3 || std::fabs(twice_area) / 2 <= poly.eps * poly.eps || !std::isfinite(twice_area))
        return std::nullopt;  // no interior: nothing lies strictly inside it
    for (std::size_t i = 0; i < poly.corners.size(); ++i) {
        Point a = poly.corners[i];
        Point d = poly.corners[(i + 1) % poly.corners.size()] - a;
        double len = length(d);
        if (len <= poly.eps)
            continue;
        Point n{d.y / len, -d.x / len};
        poly.normals.push_back(n);
        poly.offsets.push_back(dot(n, a));
        poly.box.add(a);
    }
    return poly;
}

// A segment with its start point.
struct Piece {
    Point start;
    Segment seg;
};

Box box_of(const Piece& piece)
{
    Box box;
    box.add(piece.start);
    box.add(piece.seg.end);
    if (piece.seg.kind == SegmentKind::Cubic) {
        box.add(piece.seg.c1);
        box.add(piece.seg.c2);
    }
    return box;
}

Point middle(const Piece& piece)
{
    if (piece.seg.kind == SegmentKind::Line)
        return lerp(piece.start, piece.seg.end, 0.5);
    return bezier_point(piece.start, piece.seg, 0.5);
}

std::pair<Piece, Piece> split_cubic(const Piece& piece, double t)
{
    Point p01 = lerp(piece.start, piece.seg.c1, t);
    Point p12 = lerp(piece.seg.c1, piece.seg.c2, t);
    Point p23 = lerp(piece.seg.c2, piece.seg.end, t);
    Point a = lerp(p01, p12, t);
    Point b = lerp(p12, p23, t);
    Point m = lerp(a, b, t);
    return {Piece{piece.start, {SegmentKind::Cubic, p01, a, m}}, Piece{m, {SegmentKind::Cubic, b, p23, piece.seg.end}}};
}

double bernstein(const std::array<double, 4>& f, double t)
{
    double s = 1 - t;
    return s * s * s * f[0] + 3 * s * s * t * f[1] + 3 * s * t * t * f[2] + t * t * t * f[3];
}

// Parameters in (0, 1) where the cubic with Bernstein coefficients `f` changes sign: the
// interval is cut at the derivative's roots, and each monotone part is bisected.
void cubic_sign_changes(const std::array<double, 4>& f, std::vector<double>& out)
{
    double a = -f[0] + 3 * f[1] - 3 * f[2] + f[3];
    double b = 3 * f[0] - 6 * f[1] + 3 * f[2];
    double c = -3 * f[0] + 3 * f[1];
    std::vector<double> breaks{0.0};
    // Roots of 3a t² + 2b t + c.
    double qa = 3 * a, qb = 2 * b, qc = c;
    if (std::fabs(qa) > 1e-300) {
        double disc = qb * qb - 4 * qa * qc;
        if (disc >= 0) {
            double r = std::sqrt(disc);
            for (double t : {(-qb - r) / (2 * qa), (-qb + r) / (2 * qa)})
                if (t > 0 && t < 1)
                    breaks.push_back(t);
        }
    } else if (std::fabs(qb) > 1e-300) {
        double t = -qc / qb;
        if (t > 0 && t < 1)
            breaks.push_back(t);
    }
    breaks.push_back(1.0);
    std::sort(breaks.begin(), breaks.end());
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        double lo = breaks[i], hi = breaks[i + 1];
        double flo = bernstein(f, lo), fhi = bernstein(f, hi);
        if (!((flo < 0 && fhi > 0) || (flo > 0 && fhi < 0)))
            continue;
        for (int k = 0; k < 100 && hi - lo > 1e-16; ++k) {
            double mid = (lo + hi) / 2;
            double fm = bernstein(f, mid);
            if ((fm < 0) == (flo < 0)) {
                lo = mid;
                flo = fm;
            } else {
                hi = mid;
            }
        }
        out.push_back((lo + hi) / 2);
    }
}

// Parameters where the piece crosses the boundary of the polygon.
void crossings(const Piece& piece, const Polygon& poly, std::vector<double>& out)
{
    for (std::size_t i = 0; i < poly.normals.size(); ++i) {
        Point n = poly.normals[i];
        double k = poly.offsets[i];
        std::vector<double> found;
        if (piece.seg.kind == SegmentKind::Line) {
            double f0 = dot(n, piece.start) - k, f1 = dot(n, piece.seg.end) - k;
            if ((f0 < 0 && f1 > 0) || (f0 > 0 && f1 < 0))
                found.push_back(f0 / (f0 - f1));
        } else {
            cubic_sign_changes({dot(n, piece.start) - k, dot(n, piece.seg.c1) - k, dot(n, piece.seg.c2) - k,
                                dot(n, piece.seg.end) - k},
                               found);
        }
        for (double t : found) {
            Point p = piece.seg.kind == SegmentKind::Line ? lerp(piece.start, piece.seg.end, t)
                                                          : bezier_point(piece.start, piece.seg, t);
            if (poly.depth(p) >= -poly.eps * 1e3)  // on this edge, not on its line beyond the polygon
                out.push_back(t);
        }
    }
}

// The piece cut at the given parameters (sorted); lines are cut exactly, curves by subdivision.
void split_at(const Piece& piece, std::vector<double> ts, std::vector<Piece>& out)
{
    std::sort(ts.begin(), ts.end());
    ts.erase(std::unique(ts.begin(), ts.end(), [](double a, double b) { return b - a < 1e-12; }), ts.end());
    if (piece.seg.kind == SegmentKind::Line) {
        Point from = piece.start;
        for (double t : ts) {
            Point to = lerp(piece.start, piece.seg.end, t);
            out.push_back({from, {SegmentKind::Line, {}, {}, to}});
            from = to;
        }
        out.push_back({from, piece.seg});
        return;
    }
    Piece rest = piece;
    double done = 0;
    for (double t : ts) {
        auto [left, right] = split_cubic(rest, (t - done) / (1 - done));
        out.push_back(left);
        rest = right;
        done = t;
    }
    out.push_back(rest);
}

// The subpath's segments as pieces; with `close`, the straight line back to the start too.
std::vector<Piece> pieces_of(const Subpath& subpath, bool close)
{
    std::vector<Piece> pieces;
    Point at = subpath.start;
    for (const Segment& seg : subpath.segments) {
        pieces.push_back({at, seg});
        at = seg.end;
    }
    if (close && !(at == subpath.start))
        pieces.push_back({at, {SegmentKind::Line, {}, {}, subpath.start}});
    return pieces;
}

struct Classified {
    std::vector<Piece> pieces;
    std::vector<int> area;  // per piece: the first area it lies strictly inside, or -1
    bool any_inside = false;
};

Classified classify(const std::vector<Piece>& pieces, const std::vector<Polygon>& polys)
{
    Classified result;
    for (const Piece& piece : pieces) {
        Box box = box_of(piece);
        std::vector<double> ts;
        for (const Polygon& poly : polys)
            if (box.overlaps(poly.box))
                crossings(piece, poly, ts);
        split_at(piece, std::move(ts), result.pieces);
    }
    for (const Piece& piece : result.pieces) {
        Point m = middle(piece);
        int found = -1;
        for (std::size_t a = 0; a < polys.size() && found < 0; ++a)
            if (polys[a].strictly_inside(m))
                found = static_cast<int>(a);
        result.area.push_back(found);
        result.any_inside = result.any_inside || found >= 0;
    }
    return result;
}

// The pieces turned so that the first one is outside and the last one inside.
void rotate_to_exit(Classified& c)
{
    std::size_t n = c.pieces.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (c.area[j] < 0 && c.area[(j + n - 1) % n] >= 0) {
            std::rotate(c.pieces.begin(), c.pieces.begin() + static_cast<std::ptrdiff_t>(j), c.pieces.end());
            std::rotate(c.area.begin(), c.area.begin() + static_cast<std::ptrdiff_t>(j), c.area.end());
            return;
        }
    }
}

bool any_strictly_inside(Point p, const std::vector<Polygon>& polys)
{
    return std::any_of(polys.begin(), polys.end(), [&](const Polygon& poly) { return poly.strictly_inside(p); });
}

void cut_stroke(const Subpath& subpath, const std::vector<Polygon>& polys, PathCut& result)
{
    if (subpath.segments.empty()) {
        if (any_strictly_inside(subpath.start, polys))
            result.changed = true;
        else
            result.path.push_back(subpath);
        return;
    }
    Classified c = classify(pieces_of(subpath, subpath.closed), polys);
    if (!c.any_inside) {
        result.path.push_back(subpath);
        return;
    }
    result.changed = true;
    if (subpath.closed)
        rotate_to_exit(c);
    bool open = false;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        if (c.area[i] >= 0) {
            open = false;
            continue;
        }
        if (!open)
            result.path.push_back({c.pieces[i].start, {}, false});
        result.path.back().segments.push_back(c.pieces[i].seg);
        open = true;
    }
}

// The boundary of the areas' union as a graph: every edge cut where others cross it, the parts
// strictly inside no other area kept. Points a little outside each kept part sample the regions
// outside the union, where winding numbers must not change.
class UnionBoundary {
public:
    explicit UnionBoundary(const std::vector<Polygon>& polys) : m_polys(polys)
    {
        double scale = 0;
        for (const Polygon& p : polys)
            scale = std::max(scale, p.eps * 1e9);
        m_merge = 1e-8 * scale;
        m_offset = 1e-6 * scale;
        for (std::size_t a = 0; a < polys.size(); ++a)
            for (std::size_t i = 0; i < polys[a].corners.size(); ++i)
                add_edge_parts(a, i);
    }

    // A path from `from` to `to` along the boundary, both points on it: the shortest one.
    std::optional<std::vector<Point>> walk(Point from, Point to) const
    {
        UnionBoundary g = *this;
        auto s = g.insert(from);
        auto t = g.insert(to);
        if (!s || !t)
            return std::nullopt;
        return g.shortest(*s, *t);
    }

    const std::vector<Point>& samples() const { return m_samples; }

private:
    const std::vector<Polygon>& m_polys;
    double m_merge = 0, m_offset = 0;
    std::vector<Point> m_nodes;
    std::vector<std::pair<std::size_t, std::size_t>> m_edges;
    std::vector<Point> m_samples;

    std::size_t node(Point p)
    {
        for (std::size_t i = 0; i < m_nodes.size(); ++i)
            if (length(m_nodes[i] - p) <= m_merge)
                return i;
        m_nodes.push_back(p);
        return m_nodes.size() - 1;
    }

    void add_edge_parts(std::size_t a, std::size_t i)
    {
        const std::vector<Point>& cs = m_polys[a].corners;
        Point p = cs[i], d = cs[(i + 1) % cs.size()] - p;
        double len2 = dot(d, d);
        if (len2 <= 0)
            return;
        std::vector<double> ts{0.0, 1.0};
        for (std::size_t b = 0; b < m_polys.size(); ++b) {
            if (b == a)
                continue;
            const std::vector<Point>& other = m_polys[b].corners;
            for (std::size_t j = 0; j < other.size(); ++j) {
                Point q = other[j], e = other[(j + 1) % other.size()] - q;
                double s = dot(q - p, d) / len2;  // another area's corner on this edge
                if (s > 0 && s < 1 && length(p + s * d - q) <= m_merge)
                    ts.push_back(s);
                double den = cross(d, e);
                if (std::fabs(den) <= 1e-300)
                    continue;
                double t = cross(q - p, e) / den, u = cross(q - p, d) / den;
                if (t > 0 && t < 1 && u >= 0 && u <= 1)
                    ts.push_back(t);
            }
        }
        std::sort(ts.begin(), ts.end());
        for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
            Point from = p + ts[k] * d, to = p + ts[k + 1] * d;
            if (length(to - from) <= m_merge)
                continue;
            Point mid = lerp(from, to, 0.5);
            bool covered = false;
            for (std::size_t b = 0; b < m_polys.size() && !covered; ++b)
                covered = b != a && m_polys[b].strictly_inside(mid);
            if (covered)
                continue;
            m_edges.emplace_back(node(from), node(to));
            Point outward = (m_offset / std::sqrt(len2)) * Point{d.y, -d.x};
            Point sample = mid + outward;
            if (std::none_of(m_polys.begin(), m_polys.end(), [&](const Polygon& q) { return q.inside_or_on(sample); }))
                m_samples.push_back(sample);
        }
    }

    std::optional<std::size_t> insert(Point p)
    {
        double best = std::numeric_limits<double>::infinity();
        std::size_t best_edge = 0;
        for (std::size_t k = 0; k < m_edges.size(); ++k) {
            Point u = m_nodes[m_edges[k].first], v = m_nodes[m_edges[k].second];
            Point d = v - u;
            double t = std::clamp(dot(p - u, d) / std::max(dot(d, d), 1e-300), 0.0, 1.0);
            double dist = length(u + t * d - p);
            if (dist < best) {
                best = dist;
                best_edge = k;
            }
        }
        if (m_edges.empty() || best > m_merge * 100)
            return std::nullopt;
        auto [u, v] = m_edges[best_edge];
        if (length(m_nodes[u] - p) <= m_merge)
            return u;
        if (length(m_nodes[v] - p) <= m_merge)
            return v;
        m_nodes.push_back(p);
        std::size_t w = m_nodes.size() - 1;
        m_edges[best_edge] = {u, w};
        m_edges.emplace_back(w, v);
        return w;
    }

    std::optional<std::vector<Point>> shortest(std::size_t s, std::size_t t) const
    {
        std::size_t n = m_nodes.size();
        std::vector<double> dist(n, std::numeric_limits<double>::infinity());
        std::vector<std::size_t> prev(n, n);
        std::vector<bool> done(n, false);
        dist[s] = 0;
        for (std::size_t round = 0; round < n; ++round) {
            std::size_t u = n;
            for (std::size_t i = 0; i < n; ++i)
                if (!done[i] && (u == n || dist[i] < dist[u]))
                    u = i;
            if (u == n || !std::isfinite(dist[u]))
                break;
            done[u] = true;
            for (auto [a, b] : m_edges) {
                if (a != u && b != u)
                    continue;
                std::size_t v = a == u ? b : a;
                double w = dist[u] + length(m_nodes[v] - m_nodes[u]);
                if (w < dist[v]) {
                    dist[v] = w;
                    prev[v] = u;
                }
            }
        }
        if (!std::isfinite(dist[t]))
            return std::nullopt;
        std::vector<Point> points;
        for (std::size_t v = t; v != n; v = prev[v])
            points.push_back(m_nodes[v]);
        std::reverse(points.begin(), points.end());
        return points;
    }
};

// The pieces as a polyline (curves followed by chords, which stay in any convex area that holds
// the curve), from the first piece's start.
void flatten(std::span<const Piece> pieces, std::vector<Point>& out)
{
    if (pieces.empty())
        return;
    out.push_back(pieces.front().start);
    for (const Piece& piece : pieces) {
        if (piece.seg.kind == SegmentKind::Cubic)
            for (int k = 1; k < 32; ++k)
                out.push_back(bezier_point(piece.start, piece.seg, k / 32.0));
        out.push_back(piece.seg.end);
    }
}

int polyline_winding(const std::vector<Point>& ring, Point p)
{
    int winding = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        Point a = ring[i], b = ring[(i + 1) % ring.size()];
        double side = cross(b - a, p - a);
        if (a.y <= p.y) {
            if (b.y > p.y && side > 0)
                ++winding;
        } else if (b.y <= p.y && side < 0) {
            --winding;
        }
    }
    return winding;
}

bool winds_around_nothing(const std::vector<Point>& ring, const UnionBoundary& boundary)
{
    const auto& samples = boundary.samples();
    return std::all_of(samples.begin(), samples.end(), [&](Point p) { return polyline_winding(ring, p) == 0; });
}

// Index of an area that holds every piece of the run, or -1.
int common_area(std::span<const Piece> run, int first_area, const std::vector<Polygon>& polys)
{
    const Polygon& poly = polys[static_cast<std::size_t>(first_area)];
    bool all = std::all_of(run.begin(), run.end(), [&](const Piece& p) { return poly.inside_or_on(middle(p)); });
    return all ? first_area : -1;
}

class FillCutter {
public:
    explicit FillCutter(const std::vector<Polygon>& polys) : m_polys(polys) {}

    io::Status cut(const Subpath& subpath, PathCut& result)
    {
        Classified c = classify(pieces_of(subpath, true), m_polys);
        if (!c.any_inside) {
            result.path.push_back(subpath);
            return {};
        }
        result.changed = true;
        rotate_to_exit(c);
        if (c.area.front() >= 0)  // wholly inside
            return wholly_inside(c);
        Subpath out{c.pieces.front().start, {}, true};
        for (std::size_t i = 0; i < c.pieces.size();) {
            if (c.area[i] < 0) {
                out.segments.push_back(c.pieces[i].seg);
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < c.pieces.size() && c.area[j] >= 0)
                ++j;
            std::span<const Piece> run(c.pieces.data() + i, j - i);
            auto replacement = replace_run(run, c.area[i]);
            if (!replacement)
                return io::fail(std::move(replacement.error()));
            for (Point p : *replacement)
                if (!(p == current(out)))
                    out.segments.push_back({SegmentKind::Line, {}, {}, p});
            i = j;
        }
        result.path.push_back(std::move(out));
        return {};
    }

private:
    const std::vector<Polygon>& m_polys;
    std::optional<UnionBoundary> m_boundary;

    static Point current(const Subpath& s) { return s.segments.empty() ? s.start : s.segments.back().end; }

    const UnionBoundary& boundary()
    {
        if (!m_boundary)
            m_boundary.emplace(m_polys);
        return *m_boundary;
    }

    static io::Error no_walk()
    {
        return {io::ErrorKind::Unsupported,
                "a filled path runs through overlapping areas around a gap between them and cannot be cut"};
    }

    io::Status wholly_inside(const Classified& c)
    {
        if (common_area(c.pieces, c.area.front(), m_polys) >= 0)
            return {};
        std::vector<Point> ring;
        flatten(c.pieces, ring);
        if (!winds_around_nothing(ring, boundary()))
            return io::fail(no_walk());
        return {};
    }

    // The points after the run's entry up to its exit, along which the fill goes instead.
    io::Result<std::vector<Point>> replace_run(std::span<const Piece> run, int first_area)
    {
        Point entry = run.front().start, exit = run.back().seg.end;
        if (common_area(run, first_area, m_polys) >= 0)
            return std::vector<Point>{exit};
        auto walk = boundary().walk(entry, exit);
        if (!walk)
            return io::fail(no_walk());
        std::vector<Point> ring;
        flatten(run, ring);
        ring.insert(ring.end(), walk->rbegin(), walk->rend());
        if (!winds_around_nothing(ring, boundary()))
            return io::fail(no_walk());
        walk->erase(walk->begin());
        if (walk->empty() || !(walk->back() == exit))
            walk->push_back(exit);
        return std::move(*walk);
    }
};

std::vector<Polygon> polygons(std::span<const ConvexArea> areas)
{
    std::vector<Polygon> polys;
    for (const ConvexArea& area : areas)
        if (auto poly = make_polygon(area))
            polys.push_back(std::move(*poly));
    return polys;
}

}  // namespace

Point bezier_point(Point p0, const Segment& cubic, double t)
{
    double s = 1 - t;
    return (s * s * s) * p0 + (3 * s * s * t) * cubic.c1 + (3 * s * t * t) * cubic.c2 + (t * t * t) * cubic.end;
}

int winding_number(const Subpath& subpath, Point p)
{
    std::vector<Point> ring;
    std::vector<Piece> pieces = pieces_of(subpath, true);
    if (pieces.empty())
        return 0;
    for (const Piece& piece : pieces) {
        ring.push_back(piece.start);
        if (piece.seg.kind == SegmentKind::Cubic)
            for (int k = 1; k < 256; ++k)
                ring.push_back(bezier_point(piece.start, piece.seg, k / 256.0));
    }
    return polyline_winding(ring, p);
}

io::Result<PathCut> cut_path(const Path& path, std::span<const ConvexArea> areas, PaintKind kind)
{
    std::vector<Polygon> polys = polygons(areas);
    Box all;
    for (const Polygon& poly : polys) {
        all.add({poly.box.x0, poly.box.y0});
        all.add({poly.box.x1, poly.box.y1});
    }
    PathCut result;
    FillCutter filler(polys);
    for (const Subpath& subpath : path) {
        Box box;
        for (const Piece& piece : pieces_of(subpath, true)) {
            Box b = box_of(piece);
            box.add({b.x0, b.y0});
            box.add({b.x1, b.y1});
        }
        box.add(subpath.start);
        if (polys.empty() || !box.overlaps(all)) {
            result.path.push_back(subpath);
            continue;
        }
        // A lone point fills nothing: like a stroke's, it only goes when inside.
        if (kind == PaintKind::Stroke || subpath.segments.empty()) {
            cut_stroke(subpath, polys, result);
        } else if (auto status = filler.cut(subpath, result); !status) {
            return io::fail(std::move(status.error()));
        }
    }
    return result;
}

bool end_point_inside(const Path& path, std::span<const ConvexArea> areas, double margin)
{
    std::vector<Polygon> polys = polygons(areas);
    for (const Subpath& subpath : path) {
        std::vector<Point> points{subpath.start};
        for (const Segment& seg : subpath.segments)
            points.push_back(seg.end);
        for (Point p : points)
            for (const Polygon& poly : polys)
                if (poly.depth(p) > margin)
                    return true;
    }
    return false;
}

}  // namespace redact

#include "redact/mesh_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace redact {

namespace {

// Reads values of up to 32 bits, high-order bits first (ISO 32000-1 8.7.4.5.5).
class BitReader {
public:
    explicit BitReader(std::string_view data) : m_data(data) {}

    std::size_t bits_left() const { return m_data.size() * 8 - m_bit; }

    std::uint32_t read(int bits)
    {
        std::uint64_t value = 0;
        for (int k = 0; k < bits; ++k) {
            auto byte = static_cast<unsigned char>(m_data[m_bit / 8]);
            value = (value << 1) | ((byte >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        return static_cast<std::uint32_t>(value);
    }

    // Each vertex (types 4 and 5) and each patch (types 6 and 7) starts on a byte.
    void align() { m_bit = (m_bit + 7) / 8 * 8; }

private:
    std::string_view m_data;
    std::size_t m_bit = 0;
};

class BitWriter {
public:
    void write(std::uint32_t value, int bits)
    {
        for (int k = bits - 1; k >= 0; --k) {
            if (m_used == 0)
                m_data.push_back('\0');
            if ((value >> k) & 1u)
                m_data.back() = static_cast<char>(static_cast<unsigned char>(m_data.back()) | (0x80u >> m_used));
            m_used = (m_used + 1) % 8;
        }
    }

    void align() { m_used = 0; }

    std::string take() { return std::move(m_data); }

private:
    std::string m_data;
    unsigned m_used = 0;  // bits of the last byte written
};

// One vertex or control point: its coordinates as stored, and where they decode to.
struct Coordinate {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Point at;
};

using Colour = std::vector<std::uint32_t>;

struct Vertex {
    Coordinate point;
    Colour colour;
};

struct Triangle {
    std::array<Vertex, 3> vertices;
    std::uint32_t flag = 0;  // 0: starts anew; 1 or 2: continues the triangle before it
};

struct Patch {
    std::vector<Coordinate> points;  // 12 (Coons) or 16 (tensor), in stored order
    std::array<Colour, 4> colours;
    std::uint32_t flag = 0;  // 0: starts anew; 1 to 3: shares an edge with the patch before it
};

bool one_of(int value, std::initializer_list<int> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

io::Status check_format(const MeshFormat& f)
{
    auto bad = [](const std::string& why) { return io::fail(io::ErrorKind::Unsupported, why); };
    if (f.type < 4 || f.type > 7)
        return bad("shading type " + std::to_string(f.type) + " is not a mesh");
    if (!one_of(f.bits_per_coordinate, {1, 2, 4, 8, 12, 16, 24, 32}))
        return bad("/BitsPerCoordinate " + std::to_string(f.bits_per_coordinate) + " is not 1, 2, 4, 8, 12, 16, 24 or 32");
    if (!one_of(f.bits_per_component, {1, 2, 4, 8, 12, 16}))
        return bad("/BitsPerComponent " + std::to_string(f.bits_per_component) + " is not 1, 2, 4, 8, 12 or 16");
    if (f.type != 5 && !one_of(f.bits_per_flag, {2, 4, 8}))
        return bad("/BitsPerFlag " + std::to_string(f.bits_per_flag) + " is not 2, 4 or 8");
    if (f.type == 5 && f.vertices_per_row < 2)
        return bad("/VerticesPerRow " + std::to_string(f.vertices_per_row) + " is less than 2");
    if (f.components < 1 || f.components > 32)
        return bad("a vertex with " + std::to_string(f.components) + " colour components");
    if (f.decode.size() < 4 + 2 * static_cast<std::size_t>(f.components))
        return bad("/Decode has " + std::to_string(f.decode.size()) + " numbers, fewer than " +
                   std::to_string(4 + 2 * f.components));
    if (!std::all_of(f.decode.begin(), f.decode.end(), [](double v) { return std::isfinite(v); }))
        return bad("/Decode holds a number out of range");
    return {};
}

io::Error damaged(const std::string& why) { return {io::ErrorKind::InvalidDocument, "the mesh data " + why}; }

class MeshReader {
public:
    MeshReader(std::string_view data, const MeshFormat& format) : m_bits(data), m_format(format)
    {
        const auto unsigned_bits = [](int bits) { return static_cast<std::size_t>(bits); };
        m_coordinate_bits = 2 * unsigned_bits(format.bits_per_coordinate);
        m_colour_bits = unsigned_bits(format.components) * unsigned_bits(format.bits_per_component);
        m_flag_bits = format.type == 5 ? 0 : unsigned_bits(format.bits_per_flag);
    }

    std::size_t bits_left() const { return m_bits.bits_left(); }
    std::size_t flag_bits() const { return m_flag_bits; }
    std::size_t coordinate_bits() const { return m_coordinate_bits; }
    std::size_t colour_bits() const { return m_colour_bits; }

    std::uint32_t flag() { return m_bits.read(m_format.bits_per_flag); }

    Coordinate coordinate()
    {
        Coordinate c;
        c.x = m_bits.read(m_format.bits_per_coordinate);
        c.y = m_bits.read(m_format.bits_per_coordinate);
        c.at = {decoded(c.x, m_format.bits_per_coordinate, 0), decoded(c.y, m_format.bits_per_coordinate, 2)};
        return c;
    }

    Colour colour()
    {
        Colour c(static_cast<std::size_t>(m_format.components));
        for (auto& value : c)
            value = m_bits.read(m_format.bits_per_component);
        return c;
    }

    void align() { m_bits.align(); }

private:
    BitReader m_bits;
    const MeshFormat& m_format;
    std::size_t m_coordinate_bits = 0;
    std::size_t m_colour_bits = 0;
    std::size_t m_flag_bits = 0;

    // A stored value mapped onto its /Decode range, as image samples are (ISO 32000-1 8.9.5.2).
    double decoded(std::uint32_t value, int bits, std::size_t pair) const
    {
        const double top = std::ldexp(1.0, bits) - 1;
        const double low = m_format.decode[pair];
        const double high = m_format.decode[pair + 1];
        return low + static_cast<double>(value) * (high - low) / top;
    }
};

class MeshWriter {
public:
    explicit MeshWriter(const MeshFormat& format, int bits_per_flag) : m_format(format), m_flag_bits(bits_per_flag) {}

    void flag(std::uint32_t value) { m_bits.write(value, m_flag_bits); }

    void coordinate(const Coordinate& c)
    {
        m_bits.write(c.x, m_format.bits_per_coordinate);
        m_bits.write(c.y, m_format.bits_per_coordinate);
    }

    void colour(const Colour& c)
    {
        for (std::uint32_t value : c)
            m_bits.write(value, m_format.bits_per_component);
    }

    void vertex(std::uint32_t flag_value, const Vertex& v)
    {
        if (m_flag_bits > 0)
            flag(flag_value);
        coordinate(v.point);
        colour(v.colour);
        m_bits.align();
    }

    void align() { m_bits.align(); }

    std::string take() { return m_bits.take(); }

private:
    BitWriter m_bits;
    const MeshFormat& m_format;
    int m_flag_bits;
};

Vertex read_vertex(MeshReader& reader)
{
    Vertex v;
    v.point = reader.coordinate();
    v.colour = reader.colour();
    reader.align();
    return v;
}

// Free-form triangles (type 4): every vertex has an edge flag; 0 starts a triangle of three new
// vertices, 1 and 2 add one to the sides bc and ac of the one before (ISO 32000-1 8.7.4.5.5).
io::Result<std::vector<Triangle>> read_free_form(MeshReader& reader)
{
    const std::size_t vertex_bits = (reader.flag_bits() + reader.coordinate_bits() + reader.colour_bits() + 7) / 8 * 8;
    std::vector<Triangle> triangles;
    while (reader.bits_left() >= vertex_bits) {
        Triangle t;
        t.flag = reader.flag();
        Vertex v = read_vertex(reader);
        if (t.flag == 0) {
            if (reader.bits_left() < 2 * vertex_bits)
                return io::fail(damaged("ends inside a triangle"));
            t.vertices[0] = std::move(v);
            for (std::size_t k = 1; k < 3; ++k) {
                reader.flag();  // the flags of a new triangle's second and third vertices are ignored
                t.vertices[k] = read_vertex(reader);
            }
        } else if (t.flag == 1 || t.flag == 2) {
            if (triangles.empty())
                return io::fail(damaged("starts with edge flag " + std::to_string(t.flag) + ", continuing no triangle"));
            const Triangle& before = triangles.back();
            t.vertices = {before.vertices[t.flag == 1 ? 1 : 0], before.vertices[2], std::move(v)};
        } else {
            return io::fail(damaged("has edge flag " + std::to_string(t.flag) + ", not 0, 1 or 2"));
        }
        triangles.push_back(std::move(t));
    }
    return triangles;
}

// A lattice (type 5): rows of vertices, each pair of neighbouring rows making two triangles per
// column step (ISO 32000-1 8.7.4.5.6). A last row cut short draws nothing.
std::vector<Triangle> read_lattice(MeshReader& reader, std::size_t per_row)
{
    const std::size_t vertex_bits = (reader.coordinate_bits() + reader.colour_bits() + 7) / 8 * 8;
    std::vector<std::vector<Vertex>> rows;
    while (reader.bits_left() >= vertex_bits * per_row) {
        std::vector<Vertex> row;
        for (std::size_t k = 0; k < per_row; ++k)
            row.push_back(read_vertex(reader));
        rows.push_back(std::move(row));
    }
    std::vector<Triangle> triangles;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r)
        for (std::size_t c = 0; c + 1 < per_row; ++c) {
            triangles.push_back({{rows[r][c], rows[r][c + 1], rows[r + 1][c]}, 0});
            triangles.push_back({{rows[r][c + 1], rows[r + 1][c + 1], rows[r + 1][c]}, 0});
        }
    return triangles;
}

// Coons (type 6) and tensor-product (type 7) patches: 12 or 16 control points and four corner
// colours; a non-zero edge flag takes the first four points and two colours from an edge of the
// patch before (ISO 32000-1 Table 85; the tensor patch's first 12 points are its boundary, in the
// Coons order).
io::Result<std::vector<Patch>> read_patches(MeshReader& reader, std::size_t points)
{
    const std::size_t shared_bits = reader.flag_bits() + (points - 4) * reader.coordinate_bits() + 2 * reader.colour_bits();
    const std::size_t full_bits = reader.flag_bits() + points * reader.coordinate_bits() + 4 * reader.colour_bits();
    std::vector<Patch> patches;
    while (reader.bits_left() >= std::min(shared_bits, full_bits)) {
        Patch p;
        p.flag = reader.flag();
        if (p.flag > 3)
            return io::fail(damaged("has edge flag " + std::to_string(p.flag) + ", not 0, 1, 2 or 3"));
        if (p.flag == 0) {
            if (reader.bits_left() + reader.flag_bits() < full_bits)
                return io::fail(damaged("ends inside a patch"));
            for (std::size_t k = 0; k < points; ++k)
                p.points.push_back(reader.coordinate());
            for (Colour& c : p.colours)
                c = reader.colour();
        } else {
            if (patches.empty())
                return io::fail(damaged("starts with edge flag " + std::to_string(p.flag) + ", continuing no patch"));
            const Patch& before = patches.back();
            // The shared edge: points 4 to 7, 7 to 10, or 10, 11, 12 and 1 of the patch before
            // (1-based, as the standard counts them), with the colours at its ends.
            static constexpr std::array<std::array<std::size_t, 4>, 3> edge_points = {
                {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}}};
            static constexpr std::array<std::array<std::size_t, 2>, 3> edge_colours = {{{1, 2}, {2, 3}, {3, 0}}};
            for (std::size_t k : edge_points[p.flag - 1])
                p.points.push_back(before.points[k]);
            p.colours[0] = before.colours[edge_colours[p.flag - 1][0]];
            p.colours[1] = before.colours[edge_colours[p.flag - 1][1]];
            for (std::size_t k = 4; k < points; ++k)
                p.points.push_back(reader.coordinate());
            p.colours[2] = reader.colour();
            p.colours[3] = reader.colour();
        }
        reader.align();
        patches.push_back(std::move(p));
    }
    return patches;
}

bool meets_any(std::span<const Point> points, std::span<const ConvexArea> areas)
{
    return std::any_of(areas.begin(), areas.end(), [&](const ConvexArea& area) { return hull_meets(points, area); });
}

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The convex hull, counter-clockwise, without repeated or collinear points (monotone chain).
std::vector<Point> convex_hull(std::span<const Point> given)
{
    std::vector<Point> points(given.begin(), given.end());
    std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    std::vector<Point> hull(2 * points.size());
    std::size_t k = 0;
    for (const Point& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// Whether the projections of two point sets onto the normal of the edge a→b are apart.
bool separated_along(Point a, Point b, std::span<const Point> first, std::span<const Point> second)
{
    const double nx = a.y - b.y;
    const double ny = b.x - a.x;
    if (nx == 0 && ny == 0)
        return false;
    auto range = [&](std::span<const Point> points) {
        double low = INFINITY;
        double high = -INFINITY;
        for (const Point& p : points) {
            double v = p.x * nx + p.y * ny;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return std::pair{low, high};
    };
    auto [low1, high1] = range(first);
    auto [low2, high2] = range(second);
    // Rounding must not part two sets that touch.
    const double slack = 1e-9 * std::max({std::fabs(low1), std::fabs(high1), std::fabs(low2), std::fabs(high2), 1.0});
    return high1 < low2 - slack || high2 < low1 - slack;
}

}  // namespace

bool hull_meets(std::span<const Point> points, const ConvexArea& area)
{
    if (points.empty() || area.corners.empty())
        return false;
    std::vector<Point> hull = convex_hull(points);
    std::span<const Point> corners = area.corners;
    // Two convex sets in the plane are apart exactly when an edge normal of one of them parts
    // them; a segment's own normal counts as an edge normal.
    for (std::size_t k = 0; k < corners.size(); ++k)
        if (separated_along(corners[k], corners[(k + 1) % corners.size()], hull, corners))
            return false;
    for (std::size_t k = 0; k < hull.size() && hull.size() >= 2; ++k)
        if (separated_along(hull[k], hull[(k + 1) % hull.size()], hull, corners))
            return false;
    return true;
}

namespace {

// Types 4 and 5: the triangles that meet no area, written as a free-form mesh (a lattice whose
// rows lost triangles is no lattice any more).
io::Result<MeshCut> cut_triangles(MeshReader& reader, const MeshFormat& format, std::span<const ConvexArea> areas,
                                  MeshCut cut)
{
    std::vector<Triangle> triangles;
    if (format.type == 4) {
        auto read = read_free_form(reader);
        if (!read)
            return io::fail(std::move(read.error()));
        triangles = std::move(*read);
    } else {
        triangles = read_lattice(reader, static_cast<std::size_t>(format.vertices_per_row));
    }
    std::vector<bool> kept(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& v = triangles[t].vertices;
        const std::array<Point, 3> corners{v[0].point.at, v[1].point.at, v[2].point.at};
        kept[t] = !meets_any(corners, areas);
    }
    cut.elements = static_cast<unsigned>(triangles.size());
    cut.dropped = static_cast<unsigned>(std::count(kept.begin(), kept.end(), false));
    if (cut.dropped == 0)
        return cut;
    if (format.type == 5) {
        cut.type = 4;
        cut.bits_per_flag = 8;
    }
    MeshWriter writer(format, cut.bits_per_flag);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (!kept[t])
            continue;
        const Triangle& triangle = triangles[t];
        if (triangle.flag != 0 && kept[t - 1]) {
            writer.vertex(triangle.flag, triangle.vertices[2]);
            continue;
        }
        for (const Vertex& v : triangle.vertices)
            writer.vertex(0, v);
    }
    cut.data = writer.take();
    return cut;
}

// Types 6 and 7: the patches whose control points meet no area. A patch that shared an edge with
// a dropped one starts afresh with all its points.
io::Result<MeshCut> cut_patches(MeshReader& reader, const MeshFormat& format, std::span<const ConvexArea> areas,
                                MeshCut cut)
{
    const std::size_t points = format.type == 6 ? 12 : 16;
    auto read = read_patches(reader, points);
    if (!read)
        return io::fail(std::move(read.error()));
    const std::vector<Patch>& patches = *read;
    std::vector<bool> kept(patches.size());
    for (std::size_t p = 0; p < patches.size(); ++p) {
        std::vector<Point> control;
        for (const Coordinate& c : patches[p].points)
            control.push_back(c.at);
        kept[p] = !meets_any(control, areas);
    }
    cut.elements = static_cast<unsigned>(patches.size());
    cut.dropped = static_cast<unsigned>(std::count(kept.begin(), kept.end(), false));
    if (cut.dropped == 0)
        return cut;
    MeshWriter writer(format, format.bits_per_flag);
    for (std::size_t p = 0; p < patches.size(); ++p) {
        if (!kept[p])
            continue;
        const Patch& patch = patches[p];
        const bool continues = patch.flag != 0 && kept[p - 1];
        writer.flag(continues ? patch.flag : 0);
        for (std::size_t k = continues ? 4 : 0; k < points; ++k)
            writer.coordinate(patch.points[k]);
        for (std::size_t k = continues ? 2 : 0; k < 4; ++k)
            writer.colour(patch.colours[k]);
        writer.align();
    }
    cut.data = writer.take();
    return cut;
}

}  // namespace

io::Result<MeshCut> cut_mesh(std::string_view data, const MeshFormat& format, std::span<const ConvexArea> areas)
{
    if (auto checked = check_format(format); !checked)
        return io::fail(std::move(checked.error()));
    MeshReader reader(data, format);
    MeshCut cut;
    cut.type = format.type;
    cut.bits_per_flag = format.bits_per_flag;
    if (format.type == 4 || format.type == 5)
        return cut_triangles(reader, format, areas, std::move(cut));
    return cut_patches(reader, format, areas, std::move(cut));
}

}  // namespace redact

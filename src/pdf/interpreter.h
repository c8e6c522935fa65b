// The content interpreter: walks a page's content with the full graphics and text state and
// reports what is drawn, so every step that asks "what lies where" reads the same geometry.
//
// Tracked: the graphics state stack (CTM and the text state Tc, Tw, Tz, TL, Tf and size, Tr, Ts,
// all saved by q and restored by Q, ISO 32000-1 8.4 and 9.3), the text object (Tm, Tlm), the
// marked-content stack, inline images, and form XObjects at any depth (their own /Matrix, their
// own /Resources falling back to the drawer's, ISO 32000-1 8.10), soft-mask groups among them.
// Reported: every glyph with its code bytes and where they sit in which operand of which
// operation, its Unicode text and its box in page space; every image and inline image placement;
// every form placement; every path-painting operation; every shading painted, by "sh" or as a
// shading pattern.
//
// The walk never changes the document and never throws. Hostile documents are bounded: a form
// that draws itself is not entered again, nesting stops at a depth, and the whole walk stops
// after a number of operations (the result then says it was cut short).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/content.h"
#include "pdf/fonts.h"
#include "pdf/matrix.h"

namespace pdf {

// A glyph box in page space: the corners of its advance box (from the baseline's descent to its
// ascent), counter-clockwise from the origin's lower corner in glyph space.
struct Quad {
    std::array<Point, 4> corners;

    double area() const;
    // The smallest axis-aligned box around the corners: x0, y0, x1, y1.
    std::array<double, 4> bounds() const;
};

// A box given by two corners, x0 ≤ x1 and y0 ≤ y1.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One content stream as the walk visited it: the page's own content (stream 0), or one placement
// of a form XObject: drawn by "Do", or the soft-mask group of an ExtGState that "gs" sets. A form
// drawn twice gives two entries sharing one operation list.
struct VisitedStream {
    QPDFObjectHandle form;        // not initialised for the page's content
    const OperationList* ops = nullptr;
    QPDFObjectHandle resources;   // the resources in force (maybe a null handle)
    int parent = -1;              // the stream whose "Do" (or "gs") drew this one
    std::size_t parent_op = 0;    // index of that "Do" in the parent's operations
    Matrix matrix;                // form space to page space: /Matrix × CTM at the "Do"
    Matrix drawn_under;           // the CTM at the "Do"
    int depth = 0;
    int parent_span = -1;         // marked-content span open at the "Do"
    bool soft_mask = false;       // drawn as the /SMask group (/G) of the ExtGState that a "gs" names
    // The cell of a tiling pattern (ISO 32000-1 8.7.3) that paths are filled or stroked with, drawn
    // by the "scn" or "SCN" that set it (`parent_op`); `matrix` places the cell at the origin tile.
    bool pattern_cell = false;
    // Of a cell: the page-space bounds of every path filled with it, which its tiles paint within;
    // nothing when something else paints with it (a stroke), which may reach anywhere.
    std::optional<Box> cell_reach;
};

// The entries of a property list or a structure element that hold text of their own, standing
// for what is drawn (ISO 32000-1 14.9.3, 14.9.4; Table 323), as keys without their slash.
inline constexpr std::array<std::string_view, 3> k_replacement_text_keys = {"ActualText", "Alt", "E"};

// A marked-content sequence (BMC or BDC … EMC, ISO 32000-1 14.6).
struct MarkedSpan {
    int stream = 0;
    std::size_t begin_op = 0;     // the BMC or BDC
    int parent = -1;              // the enclosing span, maybe in a drawing stream
    std::string tag;
    // The property list: an inline dictionary operand, or the name of a /Properties resource.
    bool named_properties = false;
    std::string properties_name;
    QPDFObjectHandle properties;  // the resolved dictionary (inline ones are not resolved)
    std::optional<std::int64_t> mcid;
    bool replacement_text = false;  // has /ActualText, /Alt or /E
};

// One glyph as drawn.
struct Glyph {
    int stream = 0;
    std::size_t op = 0;            // operation index in its stream
    std::uint16_t operand = 0;     // the string operand (2 for the quotation-mark operator)
    std::int32_t element = -1;     // the array element of a TJ, -1 for other operators
    std::uint32_t offset = 0;      // bytes of the code within that string
    std::uint32_t length = 0;
    std::uint32_t code = 0;
    std::string text;              // Unicode, UTF-8; empty when the font does not say
    Quad box;
    // The glyph's whole displacement as a TJ number would undo it, in thousandths of text space:
    // (w0 + (Tc + Tw) / Tfs) × 1000, Tw only where it applies; 0 when the font size is 0.
    double displacement = 0;
    int render_mode = 0;
    int span = -1;                 // innermost marked-content span
};

// A text-showing operation of the walked content itself (stream 0): where its text starts, after
// the line move of the apostrophe and quotation-mark operators, and the font it uses.
struct TextShow {
    std::size_t op = 0;
    Point origin;             // page space
    std::string font_name;    // the Tf operand, without the slash; empty before any Tf
    double font_size = 0;
    bool in_text_object = true;  // between BT and ET, where text-showing operators belong
};

// A line start set by Tm, Td, TD or T* inside a text object of the walked content itself, in page
// space.
struct LineStart {
    std::size_t op = 0;
    Point origin;
};

struct ImageDraw {
    int stream = 0;
    std::size_t op = 0;
    QPDFObjectHandle image;
    Matrix matrix;                 // the image's unit square to page space
};

struct InlineImageDraw {
    int stream = 0;
    std::size_t op = 0;
    Matrix matrix;
};

// The limits a command runs under unless a caller sets its own: the settings FormDepthLimit and
// OperationLimit, read by the command table for each command and kept for its thread.
struct ConfiguredLimits {
    int max_form_depth = 100;
    std::size_t max_operations = 5'000'000;
};
void configure_walk_limits(const ConfiguredLimits& limits);
const ConfiguredLimits& configured_walk_limits();

// A path-painting operation (ISO 32000-1 8.5.2, 8.5.3): the path built by m, l, c, v, y, h and re
// from `first_op` on, painted by `paint_op` (S, s, f, F, f*, B, B*, b, b* or n), a W or W* before
// it making it a clipping path as well. The path's coordinates are in the space of `ctm`, the
// CTM at the painting operation.
// The graphics state's transparency parameters (ISO 32000-1 11.6.4 and 11.6.5) and line
// geometry (8.4.3), as "gs", "w", "J", "j", "M" and "d" set them. A transparency group starts
// from the default transparency and keeps the line geometry.
struct Compositing {
    double fill_alpha = 1;    // /ca
    double stroke_alpha = 1;  // /CA
    bool blend = false;       // a blend mode other than Normal or Compatible
    bool soft_mask = false;   // a soft mask other than /None
    double line_width = 1;    // w, /LW
    int line_cap = 0;         // J, /LC
    int line_join = 0;        // j, /LJ
    double miter_limit = 10;  // M, /ML
    ContentOp dash{"d", {Object::array({}), Object::integer(0)}};  // d, /D: the operation that sets it

    // Whether a fill painted under a stroke shows through it, or changes how it looks: what a
    // fill-and-stroke operation paints as one knockout group.
    bool translucent() const { return fill_alpha < 1 || stroke_alpha < 1 || blend || soft_mask; }
};

struct PathPaint {
    int stream = 0;
    std::size_t first_op = 0;
    std::size_t paint_op = 0;
    Matrix ctm;
    Compositing compositing;
    // Other operations stand between the first construction operation and the painting one
    // (besides W and W*): not allowed in a path object, read by viewers all the same.
    bool interleaved = false;
};

// A shading painted: by "sh" (ISO 32000-1 8.7.4.3), in user space at the operator, or as the
// shading pattern (/PatternType 2, 8.7.4.2) a path is filled or stroked with, in pattern space:
// the pattern's /Matrix onto the default space of the stream whose "scn" or "SCN" set it.
struct ShadingPaint {
    enum class Source { Operator, Pattern };
    Source source = Source::Operator;
    int stream = 0;            // the stream of the "sh", or of the "scn" or "SCN"
    std::size_t op = 0;        // that operation; its name operand names the resource
    std::string name;          // the /Shading or /Pattern resource, without the slash
    QPDFObjectHandle pattern;  // the pattern dictionary; not initialised for "sh"
    QPDFObjectHandle shading;
    Matrix matrix;             // shading space to page space
};

// What an operator does to the current path.
enum class PathRole { None, Construct, Clip, Paint };
PathRole path_role(const std::string& op);

struct WalkLimits {
    int max_form_depth = configured_walk_limits().max_form_depth;
    // Operations visited, counting each form visit anew, and glyphs kept.
    std::size_t max_operations = configured_walk_limits().max_operations;
    // Whether the drawing lists text_shows and line_starts; only the inspection commands read them.
    bool text_positions = false;
    // Whether the cells of tiling patterns that paths are painted with are walked, as streams of
    // their own: once for each "scn" or "SCN" that sets the pattern, however many paths it paints.
    bool pattern_cells = false;
};

// Content a limit kept the walk from reading: a form nested too deep (with its /BBox in page
// space, when it has one), or the rest of the page after the operation bound (never bounded).
struct SkippedContent {
    // Unreadable: a tail of a stream that is not content syntax, kept as it stands.
    enum class Limit { FormDepth, Operations, Memory, Unreadable } limit = Limit::FormDepth;
    std::optional<Quad> bounds;  // nothing: it may lie anywhere
};

struct Drawing {
    std::vector<VisitedStream> streams;   // in the order the walk entered them; 0 is the page
    std::vector<Glyph> glyphs;            // in drawing order
    std::vector<ImageDraw> images;
    std::vector<InlineImageDraw> inline_images;
    std::vector<PathPaint> paths;         // in drawing order
    std::vector<ShadingPaint> shadings;   // in drawing order
    std::vector<MarkedSpan> spans;
    std::vector<std::size_t> bt_ops;       // BT operators of stream 0
    std::vector<TextShow> text_shows;      // of stream 0
    std::vector<LineStart> line_starts;    // of stream 0
    bool cut_short = false;               // a limit stopped the walk
    std::vector<SkippedContent> skipped;  // what the limits kept from the walk
    // Forms drawn whose content could not be decoded, each with the reason; they draw nothing.
    std::vector<io::Error> unreadable_forms;
    // Parsed content of the forms, one per form object; the streams point into it.
    std::deque<OperationList> form_content;
};

// A form's /Matrix when its first six elements are finite numbers, else the identity.
Matrix form_matrix(QPDFObjectHandle dict);

// The /BBox of a form or pattern dictionary, its corners put in order; nothing unless it holds
// four finite numbers.
std::optional<Box> bounding_box(QPDFObjectHandle dict);

// The error for content a limit skipped, naming the limit and its setting
// (ErrorKind::LimitReached).
io::Error limit_error(const SkippedContent& skipped);

// Decides, glyph by glyph, whether the drawing keeps it: a page can show millions of glyphs, and
// most callers want only those near their marks, or only a summary. A glyph it sees has no text
// yet; a kept one gets it. A filter that names the regions its glyphs lie in lets the walk pass
// over a whole string far from them without laying out each glyph's box.
class GlyphFilter {
public:
    // Keeps every glyph.
    GlyphFilter() = default;
    // Keeps the glyphs `keep` answers true for.
    template <class Keep, class = std::enable_if_t<std::is_invocable_r_v<bool, const Keep&, const Glyph&>>>
    GlyphFilter(Keep keep) : m_keep(std::move(keep))
    {
    }
    // Keeps the glyphs whose box bounds meet one of `regions` (edges included), and no other.
    static GlyphFilter near(std::vector<Box> regions);
    // Keeps no glyph.
    static GlyphFilter none() { return near({}); }

    bool keeps(const Glyph& glyph) const;
    // Whether a glyph whose box bounds lie within `bounds` could be kept.
    bool may_keep_within(const Box& bounds) const;

private:
    std::function<bool(const Glyph&)> m_keep;
    std::optional<std::vector<Box>> m_regions;
};

// Walks the page's operations (its content streams joined) with the page's resources (inherited
// ones count). `base` maps the page's default user space to the space wanted (the identity for
// page space). Fonts are loaded through `fonts`, which may be shared by several walks.
Drawing interpret_page(const OperationList& ops, QPDFObjectHandle page, FontCache& fonts, const Matrix& base = {},
                       const WalkLimits& limits = {}, const GlyphFilter& keep = {});

// The same for any operation list with the given resources (a form, an appearance stream).
Drawing interpret_content(const OperationList& ops, QPDFObjectHandle resources, FontCache& fonts,
                          const Matrix& base = {}, const WalkLimits& limits = {}, const GlyphFilter& keep = {});

}  // namespace pdf

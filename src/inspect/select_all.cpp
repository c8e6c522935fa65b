// get_ctrl_a_marks: one rectangle per text-showing operation of a page, for the page's
// select-all shortcut: the box around the glyphs the operation draws, as the content interpreter
// lays them out (the page's content, the forms it draws at any depth, and the appearances of its
// visible widgets). A mark made from these runs covers every glyph of the page; nothing is
// changed.
#include "inspect/commands.h"

#include <climits>
#include <cmath>
#include <algorithm>
#include <map>

#include "pdf/matrix.h"
#include "inspect/pdf_values.h"
#include "pdf/content.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/streams.h"

namespace inspect {

namespace {

using pdf::Matrix;
using pdf::Point;

using Run = std::array<float, 4>;
using XObjectMap = std::map<std::string, QPDFObjectHandle>;

// Annotation flags, ISO 32000-1 Table 165.
constexpr std::int32_t k_flag_hidden = 2;
constexpr std::int32_t k_flag_no_view = 32;

// Runs are the glyph boxes of one operation, padded a little so that a mark made from them
// covers every glyph whole.
constexpr double k_run_padding = 1.0;

// One run per text-showing operation (per placement of a form that shows it): the box around
// the boxes of the glyphs it draws, from the content interpreter.
class RunCollector {
public:
    explicit RunCollector(std::vector<Run>& runs) : m_runs(runs) {}
    ~RunCollector() { flush(); }

    // Walks the content, adding a run whenever the glyphs move on to another operation.
    void collect(const pdf::OperationList& ops, QPDFObjectHandle resources, const pdf::Matrix& base)
    {
        pdf::interpret_content(ops, resources, m_fonts, base, {}, [this](const pdf::Glyph& glyph) {
            add(glyph);
            return false;
        });
        flush();
    }

private:
    void add(const pdf::Glyph& glyph)
    {
        auto b = glyph.box.bounds();
        if (!std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
            return;
        if (m_open && (glyph.stream != m_stream || glyph.op != m_op))
            flush();
        if (!m_open) {
            m_open = true;
            m_stream = glyph.stream;
            m_op = glyph.op;
            m_box = b;
            return;
        }
        m_box = {std::min(m_box[0], b[0]), std::min(m_box[1], b[1]), std::max(m_box[2], b[2]), std::max(m_box[3], b[3])};
    }

    void flush()
    {
        if (!m_open)
            return;
        m_open = false;
        m_runs.push_back({static_cast<float>(m_box[0] - k_run_padding), static_cast<float>(m_box[1] - k_run_padding),
                          static_cast<float>(m_box[2] - m_box[0] + 2 * k_run_padding),
                          static_cast<float>(m_box[3] - m_box[1] + 2 * k_run_padding)});
    }

    std::vector<Run>& m_runs;
    pdf::FontCache m_fonts;
    bool m_open = false;
    int m_stream = 0;
    std::size_t m_op = 0;
    std::array<double, 4> m_box{};
};

// /F read as a number and saturated to a signed 32-bit integer; NaN and a missing /F give 0.
std::int32_t annotation_flags(QPDFObjectHandle annotation)
{
    auto value = number_value(annotation.getKey("/F"));
    if (!value || std::isnan(*value))
        return 0;
    if (*value >= 2147483648.0f)
        return INT32_MAX;
    if (*value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(*value);
}

// The appearance stream shown for the widget: /AP /N itself, or its entry for /AS.
std::optional<QPDFObjectHandle> normal_appearance(QPDFObjectHandle annotation)
{
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary())
        return std::nullopt;
    QPDFObjectHandle normal = ap.getKey("/N");
    if (normal.isStream())
        return normal;
    if (!normal.isDictionary())
        return std::nullopt;
    QPDFObjectHandle state = annotation.getKey("/AS");
    if (!state.isName())
        return std::nullopt;
    QPDFObjectHandle chosen = normal.getKey(state.getName());
    if (!chosen.isIndirect() || !chosen.isStream())
        return std::nullopt;
    return chosen;
}

// The matrix that places an appearance's bounding box on the annotation rectangle,
// ISO 32000-1 12.5.5 (Algorithm 8.1): /Matrix first, then the box fitted to /Rect.
Matrix appearance_placement(QPDFObjectHandle rect, QPDFObjectHandle appearance)
{
    QPDFObjectHandle bbox = appearance.getDict().getKey("/BBox");
    Matrix m = stream_matrix(appearance);
    double b0 = array_number(bbox, 0, 0), b1 = array_number(bbox, 1, 0);
    double b2 = array_number(bbox, 2, 0), b3 = array_number(bbox, 3, 0);
    Point corners[4] = {apply(m, {b0, b1}), apply(m, {b2, b1}), apply(m, {b0, b3}), apply(m, {b2, b3})};
    double x_min = corners[0].x, x_max = corners[0].x, y_min = corners[0].y, y_max = corners[0].y;
    for (const auto& p : corners) {
        x_min = std::fmin(x_min, p.x);
        x_max = std::fmax(x_max, p.x);
        y_min = std::fmin(y_min, p.y);
        y_max = std::fmax(y_max, p.y);
    }
    double r0 = array_number(rect, 0, 0), r1 = array_number(rect, 1, 0);
    double r2 = array_number(rect, 2, 0), r3 = array_number(rect, 3, 0);
    double left = std::fmin(r0, r2), bottom = std::fmin(r1, r3);
    double right = std::fmax(r0, r2), top = std::fmax(r1, r3);
    double sx = (right - left) / std::fmax(x_max - x_min, 0.000001);
    double sy = (top - bottom) / std::fmax(y_max - y_min, 0.000001);
    return pdf::multiply(m, Matrix{sx, 0, 0, sy, left - x_min * sx, bottom - y_min * sy});
}

void collect_widget_runs(QPDFObjectHandle page, QPDFObjectHandle default_resources, RunCollector& collector)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
        try {
            QPDFObjectHandle annotation = annots.getArrayItem(i);
            if (!annotation.isIndirect() || !annotation.isDictionary())
                continue;
            if (!annotation.getKey("/Subtype").isNameAndEquals("/Widget"))
                continue;
            if (annotation_flags(annotation) & (k_flag_hidden | k_flag_no_view))
                continue;
            QPDFObjectHandle rect = annotation.getKey("/Rect");
            if (!rect.isArray() || rect.getArrayNItems() < 4)
                continue;
            auto appearance = normal_appearance(annotation);
            if (!appearance || !appearance->isStream())
                continue;
            QPDFObjectHandle bbox = appearance->getDict().getKey("/BBox");
            if (!bbox.isArray() || bbox.getArrayNItems() < 4)
                continue;
            Matrix placement = appearance_placement(rect, *appearance);
            auto ops = pdf::decode_content_stream(*appearance);
            // An appearance without resources of its own uses the form's default resources.
            QPDFObjectHandle resources = appearance->getDict().getKey("/Resources");
            if (!resources.isDictionary())
                resources = default_resources;
            collector.collect(ops, resources, placement);
        } catch (const std::exception&) {
            // A malformed annotation gives no runs; the others still count.
        }
    }
}

}  // namespace

io::Result<std::vector<std::array<float, 4>>> get_ctrl_a_marks(const std::string& file_path, std::uint32_t page_number)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return io::fail(std::move(document.error()).prefixed("Cannot open PDF: "));
    // Only the page's own streams are decoded, as they are read.

    std::vector<Run> runs;
    auto page = page_by_number(*document, page_number);
    if (!page)
        return io::fail(io::ErrorKind::BadArgument, "Page " + std::to_string(page_number) + " not found");
    try {
        RunCollector collector(runs);
        auto ops = pdf::parse_content(pdf::joined_page_content(*page));
        collector.collect(ops, pdf::page_resources(*page), Matrix{});
        QPDFObjectHandle acroform = document->get().getRoot().getKey("/AcroForm");
        collect_widget_runs(*page, acroform.isDictionary() ? acroform.getKey("/DR") : QPDFObjectHandle::newNull(),
                            collector);
    } catch (const std::exception&) {
        // Whatever was collected before a broken object stands.
    }
    return runs;
}

}  // namespace inspect

#include "redact/text_state.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "pdf/streams.h"

namespace redact {

// ---- Fonts -------------------------------------------------------------------------------

namespace {

// A /W number as a code: truncated toward zero, negative and NaN giving 0, saturated at the
// top of the 32-bit range.
std::uint32_t code_of(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 4294967040.0f)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

float number_of(QPDFObjectHandle object)
{
    if (object.isInteger())
        return static_cast<float>(object.getIntValue());
    return static_cast<float>(object.getNumericValue());
}

}  // namespace

float glyph_width(const CidWidthTable& table, std::uint32_t code)
{
    auto found = table.widths.find(code);
    return found != table.widths.end() ? found->second : table.default_width;
}

namespace {

// One /W assignment: codes first..last get `width` (a list element is a range of one code).
struct WidthAssignment {
    std::uint32_t first;
    std::uint32_t last;
    float width;
};

// Applies the assignments so that later ones win, visiting every code once: walking them from
// the last, a code already set is skipped through a "next unset code" chain. Applying them in
// order would cost the sum of all range lengths, and a /W of many full-width ranges (a few
// hundred kilobytes of file) would take minutes.
void apply_widths(CidWidthTable& table, const std::vector<WidthAssignment>& assignments)
{
    std::vector<std::uint32_t> next_unset;  // next_unset[c]: a code ≥ c that may still be unset
    auto find = [&](std::uint32_t code) {
        std::uint32_t root = code;
        while (next_unset[root] != root)
            root = next_unset[root];
        while (next_unset[code] != root) {  // path compression
            std::uint32_t up = next_unset[code];
            next_unset[code] = root;
            code = up;
        }
        return root;
    };
    for (auto it = assignments.rbegin(); it != assignments.rend(); ++it) {
        if (it->first > it->last || it->first > k_max_cid_code)
            continue;
        if (next_unset.empty()) {
            next_unset.resize(std::size_t(k_max_cid_code) + 2);
            for (std::uint32_t c = 0; c < next_unset.size(); ++c)
                next_unset[c] = c;
        }
        std::uint32_t last = std::min(it->last, k_max_cid_code);
        for (std::uint32_t c = find(it->first); c <= last; c = find(c + 1)) {
            table.widths.emplace(c, it->width);
            next_unset[c] = c + 1;
        }
    }
}

}  // namespace

CidWidthTable build_cid_widths(QPDFObjectHandle font)
{
    CidWidthTable table;
    std::vector<WidthAssignment> assignments;
    try {
        if (!font.isDictionary())
            return table;
        QPDFObjectHandle dw = font.getKey("/DW");
        if (dw.isNumber())
            table.default_width = number_of(dw);
        QPDFObjectHandle w = font.getKey("/W");
        if (!w.isArray())
            return table;
        std::vector<QPDFObjectHandle> items = w.getArrayAsVector();
        std::size_t i = 0;
        while (i < items.size()) {
            if (!items[i].isNumber()) {
                ++i;
                continue;
            }
            std::uint32_t first = code_of(number_of(items[i]));
            if (i + 1 >= items.size())
                break;
            QPDFObjectHandle next = items[i + 1];
            if (next.isArray()) {
                // c [w1 w2 …]: consecutive codes from c; a non-number still uses up its code.
                std::vector<QPDFObjectHandle> list = next.getArrayAsVector();
                for (std::size_t k = 0; k < list.size(); ++k) {
                    std::uint64_t code = std::uint64_t(first) + k;
                    if (code > k_max_cid_code)
                        break;
                    if (list[k].isNumber())
                        assignments.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code),
                                               number_of(list[k])});
                }
                i += 2;
            } else if (next.isNumber()) {
                // cfirst clast w: one width for a range of codes.
                std::uint32_t last = code_of(number_of(next));
                if (i + 2 < items.size() && items[i + 2].isNumber()) {
                    assignments.push_back({first, last, number_of(items[i + 2])});
                    i += 3;
                } else {
                    i += 1;
                }
            } else {
                i += 1;
            }
        }
    } catch (const std::exception&) {
        // A font that cannot be read keeps what was read so far.
    }
    apply_widths(table, assignments);
    return table;
}

std::string font_key(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    auto is_cont = [&](std::size_t k) {
        return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
    };
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool valid = len > 0;
        for (std::size_t k = 1; valid && k < len; ++k) {
            if (!is_cont(i + k))
                valid = false;
            else
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        if (valid && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid && len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            valid = false;
        if (valid) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

FontWidthMap page_font_widths(QPDFObjectHandle page)
{
    FontWidthMap map;
    try {
        QPDFObjectHandle resources = pdf::page_resources(page);
        QPDFObjectHandle fonts = pdf::resolved_dictionary(resources, "/Font");
        if (!fonts.isDictionary())
            return map;
        for (const auto& key : fonts.getKeys()) {
            try {
                QPDFObjectHandle entry = fonts.getKey(key);
                if (!entry.isIndirect() || !entry.isDictionary())
                    continue;
                if (!entry.getKey("/Subtype").isNameAndEquals("/Type0"))
                    continue;
                QPDFObjectHandle descendants = entry.getKey("/DescendantFonts");
                if (descendants.isIndirect() || !descendants.isArray() || descendants.getArrayNItems() < 1)
                    continue;
                QPDFObjectHandle descendant = descendants.getArrayItem(0);
                if (!descendant.isIndirect())
                    continue;
                map.insert_or_assign(font_key(std::string_view(key).substr(1)), build_cid_widths(descendant));
            } catch (const std::exception&) {
                // A broken font entry gets no table.
            }
        }
    } catch (const std::exception&) {
        map.clear();
    }
    return map;
}

// ---- Strings -----------------------------------------------------------------------------

bool is_utf16_marked(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
           static_cast<unsigned char>(bytes[1]) == 0xFF;
}

bool is_two_byte(std::string_view bytes)
{
    return bytes.find('\0') != std::string_view::npos && !is_utf16_marked(bytes);
}

bool is_non_ascii(std::string_view bytes)
{
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0x00 || c >= 0x7F)
            return true;
    }
    return false;
}

std::uint32_t two_byte_code(std::string_view bytes, std::size_t index)
{
    std::size_t at = 2 * index;
    if (at + 1 >= bytes.size())
        return 0;
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// ---- Walk state --------------------------------------------------------------------------

bool is_text_showing(const pdf::ContentOp& op)
{
    if (op.kind != pdf::OpKind::Operator)
        return false;
    return op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"";
}

namespace {

float number_or_zero(const std::vector<pdf::Object>& operands, std::size_t i)
{
    return i < operands.size() && operands[i].is_number() ? operands[i].number() : 0.0f;
}

void move_line(TextWalkState& state, float tx, float ty)
{
    Matrix& m = state.line;
    m.e = m.e + tx * m.a + ty * m.c;
    m.f = m.f + tx * m.b + ty * m.d;
    state.x = m.e;
    state.y = m.f;
}

}  // namespace

void step_text_state(TextWalkState& state, const pdf::ContentOp& op, WalkMode mode, const FontWidthMap* fonts)
{
    if (op.kind != pdf::OpKind::Operator)
        return;
    const std::string& name = op.op;
    const auto& operands = op.operands;
    if (name == "q") {
        state.ctm_stack.push_back(state.ctm());
    } else if (name == "Q") {
        if (state.ctm_stack.size() > 1)
            state.ctm_stack.pop_back();
    } else if (name == "cm") {
        if (auto m = matrix_from_operands(operands))
            state.ctm_stack.back() = multiply(*m, state.ctm());
    } else if (name == "BT") {
        state.line = Matrix{};
        state.x = 0;
        state.y = 0;
    } else if (name == "Tm") {
        if (auto m = matrix_from_operands(operands)) {
            state.line = *m;
            state.x = m->e;
            state.y = m->f;
        }
    } else if (name == "Td") {
        move_line(state, number_or_zero(operands, 0), number_or_zero(operands, 1));
    } else if (name == "TD") {
        float ty = number_or_zero(operands, 1);
        move_line(state, number_or_zero(operands, 0), ty);
        state.leading = -ty;
    } else if (name == "T*" || name == "'" || name == "\"") {
        move_line(state, 0, -state.leading);
    } else if (name == "TL") {
        if (operands.empty())
            state.leading = 0;
        else if (operands[0].is_number())
            state.leading = operands[0].number();
    } else if (name == "Tf") {
        if (operands.size() < 2)
            return;
        if (mode == WalkMode::Preliminary) {
            if (operands[1].is_number())
                state.font_size = operands[1].number();
            return;
        }
        if (!operands[0].is_name())
            return;
        state.width_table = nullptr;
        if (fonts) {
            auto found = fonts->find(font_key(operands[0].bytes()));
            if (found != fonts->end())
                state.width_table = &found->second;
        }
        if (operands[1].is_number())
            state.font_size = operands[1].number();
    }
}

void advance_text_position(TextWalkState& state, const pdf::ContentOp& op)
{
    state.x = state.x + estimate_advance(op, state.font_size);
}

Point text_origin(const TextWalkState& state)
{
    const Matrix& m = state.ctm();
    return Point{m.a * state.x + m.c * state.y + m.e, m.b * state.x + m.d * state.y + m.f};
}

float unit_scale(const TextWalkState& state)
{
    return (state.font_size / 1000.0f) * std::fmax(std::fabs(state.line.a * state.ctm().a), 0.000001f);
}

float estimate_advance(const pdf::ContentOp& op, float font_size)
{
    if (op.kind != pdf::OpKind::Operator || op.operands.empty())
        return 0;
    const pdf::Object& first = op.operands[0];
    if (op.op == "Tj" || op.op == "'" || op.op == "\"") {
        if (!first.is_string())
            return 0;
        return 0.5f * font_size * static_cast<float>(first.bytes().size());
    }
    if (op.op == "TJ") {
        if (!first.is_array())
            return 0;
        float total = 0;
        for (const auto& item : first.items()) {
            if (item.is_string())
                total += 0.5f * font_size * static_cast<float>(item.bytes().size());
            else if (item.is_number())
                total += -item.number() * font_size / 1000.0f;
        }
        return total;
    }
    return 0;
}

// ---- Preliminary pass --------------------------------------------------------------------

std::optional<float> OriginScan::next_of(std::size_t index) const
{
    auto found = next_origin.find(index);
    if (found == next_origin.end())
        return std::nullopt;
    return found->second;
}

namespace {

// For every record, the smallest X′ among all records with |Y′ − Y| < 1 and X′ > X + 0.1 (all in
// 32-bit floats), without comparing every pair: one line of 100,000 text operations would take
// many seconds that way.
//
// The records are sorted by Y. For a fixed Y the computed difference Y′ − Y never decreases as
// Y′ grows (rounding is monotonic), so the records on "the same line" as a record form one
// contiguous run of that order, and both ends of the run only move forward as Y grows: a
// sliding window. The window's X values sit in an ordered set, where the smallest X′ above the
// threshold is one lookup. Ties in X go to the earliest record, as a scan in record order would.
// Records with a non-finite Y match nothing (the difference is infinite or NaN); a NaN X never
// compares greater, and the largest finite float stands for "unknown", so neither enters the set.
void find_next_origins(OriginScan& scan)
{
    constexpr float unknown = std::numeric_limits<float>::max();
    const auto& origins = scan.origins;
    std::vector<std::size_t> order;
    order.reserve(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i)
        if (std::isfinite(origins[i].y))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return origins[a].y < origins[b].y; });

    // (X, record position): equal X values ordered by position, so the first is the earliest.
    auto by_x = [](const std::pair<float, std::size_t>& a, const std::pair<float, std::size_t>& b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    };
    std::set<std::pair<float, std::size_t>, decltype(by_x)> window(by_x);
    auto enters = [&](std::size_t record) {
        float x = origins[record].x;
        if (!std::isnan(x) && x < unknown)
            window.emplace(x, record);
    };
    auto leaves = [&](std::size_t record) { window.erase({origins[record].x, record}); };

    std::size_t low = 0, high = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TextOrigin& record = origins[order[k]];
        while (high < order.size() && origins[order[high]].y - record.y < 1.0f)
            enters(order[high++]);
        while (low < high && !(origins[order[low]].y - record.y > -1.0f))
            leaves(order[low++]);
        float threshold = record.x + 0.1f;
        if (std::isnan(threshold))
            continue;
        auto next = window.upper_bound({threshold, std::numeric_limits<std::size_t>::max()});
        if (next != window.end())
            scan.next_origin.emplace(record.index, next->first);
    }
}

}  // namespace

OriginScan scan_text_origins(std::span<const pdf::ContentOp> ops)
{
    OriginScan scan;
    TextWalkState state;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const pdf::ContentOp& op = ops[i];
        step_text_state(state, op, WalkMode::Preliminary, nullptr);
        if (!is_text_showing(op))
            continue;
        Point origin = text_origin(state);
        scan.origins.push_back(TextOrigin{i, origin.x, origin.y});
        advance_text_position(state, op);
    }
    find_next_origins(scan);
    return scan;
}

std::ostream& operator<<(std::ostream& out, const TextOrigin& origin)
{
    return out << origin.index << ": (" << origin.x << ", " << origin.y << ')';
}

}  // namespace redact

#include "pdf/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>

#include "pdf/cmaps.h"
#include "pdf/font_tables.h"
#include "pdf/glyph_names.h"
#include "pdf/unicode.h"

namespace pdf {

namespace {

namespace tables = font_tables;

// A /W array holds a few thousand entries in a real font; more are not read.
constexpr std::size_t kMaxArrayItems = 1u << 20;

// ---- QPDF access that cannot throw on a wrong kind --------------------------------------------

QPDFObjectHandle key(QPDFObjectHandle dict, const char* name)
{
    if (!dict.isDictionary())
        return QPDFObjectHandle::newNull();
    return dict.getKey(name);
}

std::optional<double> number(QPDFObjectHandle object)
{
    if (!object.isNumber())
        return std::nullopt;
    double value = object.getNumericValue();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> index(QPDFObjectHandle object)
{
    auto value = number(object);
    if (!value || *value < 0 || *value > double(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::string name_of(QPDFObjectHandle object)
{
    if (!object.isName())
        return {};
    std::string name = object.getName();
    return name.empty() ? name : name.substr(1);
}

std::size_t array_size(QPDFObjectHandle array)
{
    if (!array.isArray())
        return 0;
    int n = array.getArrayNItems();
    return n > 0 ? std::min<std::size_t>(std::size_t(n), kMaxArrayItems) : 0;
}

// Keeps the first bytes of a stream's decoded data and drops the rest, so that a compressed
// bomb cannot fill memory.
class BoundedBuffer : public Pipeline {
public:
    explicit BoundedBuffer(std::size_t limit) : Pipeline("font data", nullptr), m_limit(limit) {}
    void write(unsigned char const* data, size_t len) override
    {
        std::size_t room = m_limit - std::min(m_limit, m_data.size());
        m_data.append(reinterpret_cast<const char*>(data), std::min(room, len));
    }
    void finish() override {}
    std::string take() { return std::move(m_data); }

private:
    std::size_t m_limit;
    std::string m_data;
};

std::string stream_data(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return {};
    BoundedBuffer buffer(kMaxCMapBytes);
    try {
        stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true, false);
    } catch (...) {
        // What decoded before the damage is still worth reading.
    }
    return buffer.take();
}

// ---- Standard 14 fonts ------------------------------------------------------------------------

const tables::StandardFont* standard_font(std::string_view name)
{
    return find_by_name(tables::standard_fonts(), name);
}

const tables::StandardFont* resolve_standard(std::string_view base_font)
{
    std::string name = standard_font_name(base_font);
    return name.empty() ? nullptr : standard_font(name);
}

std::optional<int> standard_width(const tables::StandardFont& font, std::string_view glyph)
{
    if (const tables::GlyphWidth* row = find_by_name(font.widths, glyph))
        return row->width;
    return std::nullopt;
}

// ---- Font metrics -----------------------------------------------------------------------------

// The tallest glyph boxes the rule trusts, in em: a box is judged by the share of it under a
// mark, so a descriptor claiming an ascent of 32 em (broken, or written to hide text) would keep
// every glyph out of reach of a mark drawn over the visible letters.
constexpr double k_max_ascent = 1.2;
constexpr double k_min_descent = -0.6;

void set_box(Font& font, double ascent, double descent)
{
    ascent = std::min(ascent, k_max_ascent);
    descent = std::max(descent, k_min_descent);
    if (!(ascent > descent) || !std::isfinite(ascent) || !std::isfinite(descent)) {
        ascent = 0.8;
        descent = -0.2;
    }
    font.ascent = ascent;
    font.descent = descent;
}

// /Ascent and /Descent, else /FontBBox, else the standard font's metrics, else the defaults.
void read_vertical_extent(Font& font, QPDFObjectHandle descriptor, const tables::StandardFont* standard)
{
    if (descriptor.isDictionary()) {
        auto ascent = number(key(descriptor, "/Ascent"));
        auto descent = number(key(descriptor, "/Descent"));
        if (ascent && descent) {
            // Some producers write the descent as a positive depth.
            double a = *ascent, d = *descent > 0 ? -*descent : *descent;
            if (a > d) {
                set_box(font, a / 1000, d / 1000);
                return;
            }
        }
        QPDFObjectHandle bbox = key(descriptor, "/FontBBox");
        if (array_size(bbox) >= 4) {
            auto lly = number(bbox.getArrayItem(1));
            auto ury = number(bbox.getArrayItem(3));
            if (lly && ury && *ury > *lly) {
                set_box(font, *ury / 1000, *lly / 1000);
                return;
            }
        }
    }
    if (standard && standard->ascent > standard->descent) {
        set_box(font, standard->ascent / 1000.0, standard->descent / 1000.0);
        return;
    }
    set_box(font, 0.8, -0.2);
}

// ---- Simple fonts -----------------------------------------------------------------------------

const tables::Encoding* named_encoding(std::string_view name)
{
    if (name == "StandardEncoding")
        return &tables::standard_encoding();
    if (name == "WinAnsiEncoding")
        return &tables::win_ansi_encoding();
    if (name == "MacRomanEncoding")
        return &tables::mac_roman_encoding();
    return nullptr;  // MacExpertEncoding and unknown names: the font's own encoding
}

// A Type 3 font's /FontMatrix, when it holds six numbers.
void read_font_matrix(Font& font, QPDFObjectHandle dict)
{
    QPDFObjectHandle m = key(dict, "/FontMatrix");
    if (array_size(m) < 6)
        return;
    std::array<double, 6> v{};
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
        auto n = number(m.getArrayItem(i));
        ok = n.has_value();
        v[std::size_t(i)] = n.value_or(0);
    }
    if (ok)
        font.font_matrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The encoding that /Differences change (ISO 32000-1 9.6.6): the one /Encoding names, else the
// standard font's own, else StandardEncoding unless the descriptor's flags call the font symbolic
// (its own encoding, which is not known here). Type 3 fonts take only a named one.
const tables::Encoding* base_encoding(QPDFObjectHandle encoding, QPDFObjectHandle descriptor,
                                      const tables::StandardFont* standard, bool type3)
{
    const tables::Encoding* base = nullptr;
    if (encoding.isName())
        base = named_encoding(name_of(encoding));
    else if (encoding.isDictionary())
        base = named_encoding(name_of(key(encoding, "/BaseEncoding")));
    if (base || type3)
        return base;
    std::int64_t flags = 0;
    if (auto f = number(key(descriptor, "/Flags")))
        flags = static_cast<std::int64_t>(*f);
    bool symbolic = (flags & 4) != 0 && (flags & 32) == 0;
    if (standard)
        return standard->builtin;
    return symbolic ? nullptr : &tables::standard_encoding();
}

// Glyph names by code: the base encoding, then /Differences.
std::array<std::string, 256> glyph_names_by_code(QPDFObjectHandle dict, QPDFObjectHandle descriptor,
                                                 const tables::StandardFont* standard, bool type3)
{
    std::array<std::string, 256> names;
    QPDFObjectHandle encoding = key(dict, "/Encoding");
    if (const tables::Encoding* base = base_encoding(encoding, descriptor, standard, type3)) {
        for (std::size_t code = 0; code < 256; ++code)
            if ((*base)[code])
                names[code] = (*base)[code];
    }
    QPDFObjectHandle differences = key(encoding, "/Differences");
    std::size_t n_differences = array_size(differences);
    std::int64_t code = -1;
    for (std::size_t i = 0; i < n_differences; ++i) {
        QPDFObjectHandle item = differences.getArrayItem(int(i));
        if (auto n = number(item)) {
            code = *n >= 0 && *n < 256 ? static_cast<std::int64_t>(*n) : -1;
        } else if (item.isName()) {
            if (code >= 0 && code < 256)
                names[std::size_t(code)] = name_of(item);
            if (code >= 0)
                ++code;
        }
    }
    return names;
}

// The text of each code whose glyph name has one, through the glyph list or the code it names.
void read_encoding_unicode(Font& font, const std::array<std::string, 256>& names,
                           const tables::StandardFont* standard)
{
    bool zapf = standard && std::string_view(standard->name) == "ZapfDingbats";
    for (std::size_t c = 0; c < 256; ++c) {
        if (names[c].empty())
            continue;
        std::string text = glyph_name_to_unicode(names[c], zapf);
        if (text.empty())
            text = code_named_glyph(names[c], c);
        if (!text.empty())
            font.encoding_unicode[std::uint32_t(c)] = std::move(text);
    }
}

// Widths: /Widths from /FirstChar, times `scale`; codes it leaves out take /MissingWidth, or the
// standard font's width when the font is one of the 14 and not embedded.
void read_simple_widths(Font& font, QPDFObjectHandle dict, QPDFObjectHandle descriptor,
                        const tables::StandardFont* standard, const std::array<std::string, 256>& names,
                        double scale)
{
    bool embedded = descriptor.isDictionary() && (descriptor.hasKey("/FontFile") ||
                                                  descriptor.hasKey("/FontFile2") ||
                                                  descriptor.hasKey("/FontFile3"));
    font.default_width = number(key(descriptor, "/MissingWidth")).value_or(0) * scale;
    QPDFObjectHandle widths = key(dict, "/Widths");
    bool has_widths = widths.isArray();
    std::size_t n_widths = array_size(widths);
    double first_char = number(key(dict, "/FirstChar")).value_or(0);
    for (std::size_t c = 0; c < 256; ++c) {
        double at = double(c) - first_char;
        if (has_widths && at >= 0 && at < double(n_widths) && at == std::floor(at)) {
            if (auto w = number(widths.getArrayItem(int(at)))) {
                font.widths[std::uint32_t(c)] = *w * scale;
                continue;
            }
        }
        if (standard && (!has_widths || !embedded) && !names[c].empty()) {
            if (auto w = standard_width(*standard, names[c]))
                font.widths[std::uint32_t(c)] = *w / 1000.0;
        }
    }
}

// A Type 3 font's glyph box: /FontBBox in glyph space, through /FontMatrix.
void read_type3_extent(Font& font, QPDFObjectHandle dict)
{
    QPDFObjectHandle bbox = key(dict, "/FontBBox");
    std::optional<double> lly, ury;
    if (array_size(bbox) >= 4) {
        lly = number(bbox.getArrayItem(1));
        ury = number(bbox.getArrayItem(3));
    }
    double bottom = lly ? font.font_matrix.d * *lly + font.font_matrix.f : 0;
    double top = ury ? font.font_matrix.d * *ury + font.font_matrix.f : 0;
    if (top < bottom)
        std::swap(top, bottom);
    if (lly && ury && top > bottom && std::isfinite(top) && std::isfinite(bottom))
        set_box(font, top, bottom);
    else
        set_box(font, 0.8, -0.2);
}

void load_simple(Font& font, QPDFObjectHandle dict, bool type3)
{
    font.kind = type3 ? FontKind::Type3 : FontKind::Simple;
    QPDFObjectHandle descriptor = key(dict, "/FontDescriptor");
    const tables::StandardFont* standard =
        type3 ? nullptr : resolve_standard(name_of(key(dict, "/BaseFont")));

    double scale = 0.001;
    if (type3) {
        read_font_matrix(font, dict);
        // Glyph space x to text space: no skew assumed.
        scale = font.font_matrix.a;
    }
    std::array<std::string, 256> names = glyph_names_by_code(dict, descriptor, standard, type3);
    read_encoding_unicode(font, names, standard);
    read_simple_widths(font, dict, descriptor, standard, names, scale);
    if (type3)
        read_type3_extent(font, dict);
    else
        read_vertical_extent(font, descriptor, standard);
}

// ---- Composite fonts --------------------------------------------------------------------------

void load_encoding_stream(Font& font, QPDFObjectHandle stream, std::set<QPDFObjGen>& seen, std::size_t depth)
{
    if (!stream.isStream() || depth > kMaxUseCMapDepth || !seen.insert(stream.getObjGen()).second)
        return;
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle use = key(dict, "/UseCMap");
    if (use.isName())
        apply_predefined_cmap(font, name_of(use), CMapUse::UseCMap);
    else if (use.isStream())
        load_encoding_stream(font, use, seen, depth + 1);
    if (auto mode = number(key(dict, "/WMode")))
        font.vertical = *mode == 1;
    read_encoding_cmap(stream_data(stream), font);
}

QPDFObjectHandle descendant_of(QPDFObjectHandle dict)
{
    QPDFObjectHandle descendants = key(dict, "/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
        return descendants.getArrayItem(0);
    return descendants;  // a dictionary where an array belongs, read as the one descendant
}

// `count` numbers of `array` from `start`, or nothing when one is not a number.
template <std::size_t count>
std::optional<std::array<double, count>> numbers_at(QPDFObjectHandle array, std::size_t start)
{
    std::array<double, count> values{};
    for (std::size_t k = 0; k < count; ++k) {
        auto value = number(array.getArrayItem(int(start + k)));
        if (!value)
            return std::nullopt;
        values[k] = *value;
    }
    return values;
}

// A CIDFont's /W or /W2 array (ISO 32000-1 9.7.4.3), `per_cid` numbers for each CID: "c [...]"
// gives consecutive CIDs from c, a group each; "c_first c_last ..." gives the whole range one
// group. `take(first, last, group)` gets each entry; malformed ones are stepped over.
template <std::size_t per_cid, class Take>
void read_cid_metrics(QPDFObjectHandle array, Take take)
{
    std::size_t n = array_size(array);
    std::size_t entries = 0;
    for (std::size_t i = 0; i < n && entries < kMaxArrayItems;) {
        auto first = index(array.getArrayItem(int(i)));
        QPDFObjectHandle next = i + 1 < n ? array.getArrayItem(int(i + 1)) : QPDFObjectHandle::newNull();
        if (first && next.isArray()) {
            std::size_t m = array_size(next);
            for (std::size_t j = 0; j + per_cid <= m && entries < kMaxArrayItems; j += per_cid, ++entries) {
                std::uint64_t cid = std::uint64_t(*first) + j / per_cid;
                if (cid > std::numeric_limits<std::uint32_t>::max())
                    break;
                if (auto group = numbers_at<per_cid>(next, j))
                    take(std::uint32_t(cid), std::uint32_t(cid), *group);
            }
            i += 2;
        } else if (first && i + 1 + per_cid < n) {
            auto last = index(next);
            auto group = numbers_at<per_cid>(array, i + 2);
            if (last && group && *last >= *first) {
                take(*first, *last, *group);
                ++entries;
            }
            i += 2 + per_cid;
        } else {
            ++i;
        }
    }
}

void read_cid_widths(Font& font, QPDFObjectHandle w)
{
    read_cid_metrics<1>(w, [&](std::uint32_t first, std::uint32_t last, const std::array<double, 1>& group) {
        font.width_ranges.assign(first, last, group[0] / 1000);
    });
}

void read_vertical_widths(Font& font, QPDFObjectHandle w2)
{
    read_cid_metrics<3>(w2, [&](std::uint32_t first, std::uint32_t last, const std::array<double, 3>& group) {
        font.vertical_ranges.assign(first, last, Font::Vertical{group[0] / 1000, group[1] / 1000, group[2] / 1000});
    });
}

void load_composite(Font& font, QPDFObjectHandle dict)
{
    font.kind = FontKind::Composite;
    font.default_width = 1.0;

    QPDFObjectHandle encoding = key(dict, "/Encoding");
    if (encoding.isStream()) {
        std::set<QPDFObjGen> seen;
        load_encoding_stream(font, encoding, seen, 0);
    } else if (encoding.isName()) {
        std::string name = name_of(encoding);
        apply_predefined_cmap(font, name, CMapUse::Encoding);
        if (!key(dict, "/ToUnicode").isStream())
            unicode_from_code(font, name);
    } else {
        apply_predefined_cmap(font, "Identity-H", CMapUse::Encoding);
    }

    QPDFObjectHandle cid_font = descendant_of(dict);
    if (auto dw = number(key(cid_font, "/DW")))
        font.default_width = *dw / 1000;
    read_cid_widths(font, key(cid_font, "/W"));
    QPDFObjectHandle dw2 = key(cid_font, "/DW2");
    if (array_size(dw2) >= 2) {
        auto vy = number(dw2.getArrayItem(0));
        auto w1 = number(dw2.getArrayItem(1));
        if (vy && w1)
            font.default_vertical = Font::Vertical{*w1 / 1000, 0, *vy / 1000};
    }
    read_vertical_widths(font, key(cid_font, "/W2"));
    read_vertical_extent(font, key(cid_font, "/FontDescriptor"), nullptr);
}

void load_into(Font& font, QPDFObjectHandle dict)
{
    if (!dict.isDictionary())
        return;
    std::string subtype = name_of(key(dict, "/Subtype"));
    if (subtype == "Type0")
        load_composite(font, dict);
    else
        load_simple(font, dict, subtype == "Type3");

    QPDFObjectHandle to_unicode = key(dict, "/ToUnicode");
    if (to_unicode.isStream())
        read_to_unicode_cmap(stream_data(to_unicode), font);
    if (font.kind == FontKind::Composite && font.codespace.empty())
        font.codespace.push_back({2, 0, 0xFFFF});
}

}  // namespace

// ---- Font -------------------------------------------------------------------------------------

std::vector<CharCode> Font::split(std::string_view bytes) const
{
    std::vector<CharCode> codes;
    if (kind != FontKind::Composite) {
        codes.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            codes.push_back({static_cast<unsigned char>(bytes[i]), std::uint32_t(i), 1});
        return codes;
    }
    static const std::vector<CodespaceRange> two_bytes{{2, 0, 0xFFFF}};
    const std::vector<CodespaceRange>& ranges = codespace.empty() ? two_bytes : codespace;
    auto byte_at = [](std::uint32_t value, std::uint32_t length, std::uint32_t i) {
        return (value >> (8 * (length - 1 - i))) & 0xFF;
    };
    auto matches = [&](const CodespaceRange& r, std::size_t at, std::uint32_t length) {
        if (r.length != length)
            return false;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint32_t b = static_cast<unsigned char>(bytes[at + i]);
            if (b < byte_at(r.low, length, i) || b > byte_at(r.high, length, i))
                return false;
        }
        return true;
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t left = bytes.size() - at;
        std::uint32_t length = 0;
        for (std::uint32_t n = 1; n <= 4 && n <= left && !length; ++n)
            for (const auto& r : ranges)
                if (matches(r, at, n)) {
                    length = n;
                    break;
                }
        if (!length) {
            // No range matches: the length of the shortest range whose first byte matches.
            std::uint32_t first = static_cast<unsigned char>(bytes[at]);
            for (const auto& r : ranges) {
                if (r.length < 1 || r.length > 4)
                    continue;
                if (first >= byte_at(r.low, r.length, 0) && first <= byte_at(r.high, r.length, 0) &&
                    (!length || r.length < length))
                    length = r.length;
            }
            length = std::clamp<std::uint32_t>(length, 1, std::uint32_t(left));
        }
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < length; ++i)
            code = code << 8 | static_cast<unsigned char>(bytes[at + i]);
        codes.push_back({code, std::uint32_t(at), length});
        at += length;
    }
    return codes;
}

std::uint32_t Font::cid(std::uint32_t code) const
{
    if (kind != FontKind::Composite)
        return code;
    if (const auto* delta = cid_ranges.find(code)) {
        std::int64_t value = std::int64_t(code) + *delta;
        return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max() ? std::uint32_t(value) : 0;
    }
    if (const auto* notdef = notdef_ranges.find(code))
        return *notdef;
    return cid_ranges.empty() && notdef_ranges.empty() ? code : 0;
}

double Font::width(std::uint32_t code) const
{
    std::uint32_t key = kind == FontKind::Composite ? cid(code) : code;
    if (auto it = widths.find(key); it != widths.end())
        return it->second;
    if (kind == FontKind::Composite)
        if (const auto* w = width_ranges.find(key))
            return *w;
    return default_width;
}

double Font::box_width(std::uint32_t code) const { return box_of_width(width(code)); }

double Font::box_of_width(double width)
{
    constexpr double k_max_box_width = 1.0;
    if (!std::isfinite(width))
        return 0;
    return std::clamp(width, -k_max_box_width, k_max_box_width);
}

Font::Vertical Font::vertical_metrics(std::uint32_t code) const
{
    std::uint32_t key = cid(code);
    if (const auto* v = vertical_ranges.find(key))
        return *v;
    return Vertical{default_vertical.w1, width(code) / 2, default_vertical.vy};
}

std::string Font::unicode(std::uint32_t code) const
{
    if (const auto* target = unicode_ranges.find(code)) {
        std::uint64_t step = std::uint64_t(code) - target->first_code;
        if (step == 0 || target->utf16.empty())
            return utf16be_to_utf8(target->utf16);
        // Adds the distance into the last bytes, carrying leftwards.
        std::string bytes = target->utf16;
        for (std::size_t i = bytes.size(); i-- > 0 && step;) {
            std::uint64_t sum = static_cast<unsigned char>(bytes[i]) + (step & 0xFF);
            bytes[i] = char(sum & 0xFF);
            step = (step >> 8) + (sum >> 8);
        }
        return utf16be_to_utf8(bytes);
    }
    if (auto it = encoding_unicode.find(code); it != encoding_unicode.end())
        return it->second;
    return {};
}

// ---- Loading ----------------------------------------------------------------------------------

Font load_font(QPDFObjectHandle font_dictionary)
{
    Font font;
    try {
        load_into(font, font_dictionary);
    } catch (...) {
        // A broken object part way: keep what was read; the rest keeps its defaults.
        if (font.kind == FontKind::Composite && font.codespace.empty())
            font.codespace.push_back({2, 0, 0xFFFF});
    }
    return font;
}

const Font& FontCache::get(QPDFObjectHandle font_dictionary)
{
    std::string key;
    try {
        if (font_dictionary.isIndirect())
            key = std::to_string(font_dictionary.getObjectID()) + " " +
                  std::to_string(font_dictionary.getGeneration());
        else
            key = "direct " + font_dictionary.unparse();
    } catch (...) {
        key.clear();
    }
    if (key.empty()) {
        m_direct.push_back(std::make_unique<Font>(load_font(font_dictionary)));
        return *m_direct.back();
    }
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return *found->second;
    auto font = std::make_unique<Font>(load_font(font_dictionary));
    const Font& result = *font;
    m_fonts.emplace(std::move(key), std::move(font));
    return result;
}

// ---- Standard 14 fonts by name ----------------------------------------------------------------

std::string standard_font_name(std::string_view base_font)
{
    // A subset's tag: six capital letters and a plus sign.
    if (base_font.size() > 7 && base_font[6] == '+' &&
        std::all_of(base_font.begin(), base_font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        base_font.remove_prefix(7);
    if (standard_font(base_font))
        return std::string(base_font);

    std::string folded;
    for (char c : base_font) {
        if (c == ' ' || c == '-' || c == ',' || c == '_')
            continue;
        folded += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    enum Family { Times, Helvetica, Courier, Symbol, Dingbats };
    static constexpr std::pair<std::string_view, Family> families[] = {
        {"timesnewroman", Times}, {"times", Times},          {"helvetica", Helvetica},
        {"arial", Helvetica},     {"couriernew", Courier},   {"courier", Courier},
        {"symbol", Symbol},       {"zapfdingbats", Dingbats}, {"itczapfdingbats", Dingbats},
    };
    std::string_view rest(folded);
    std::optional<Family> family;
    for (const auto& [prefix, f] : families)
        if (rest.starts_with(prefix)) {
            family = f;
            rest.remove_prefix(prefix.size());
            break;
        }
    if (!family)
        return {};
    // What may follow the family: style words and the vendor tags of the Windows core fonts.
    bool bold = false, italic = false;
    static constexpr std::string_view words[] = {"bold", "italic", "oblique", "roman", "regular",
                                                 "normal", "book", "plain", "ps", "mt"};
    while (!rest.empty()) {
        auto word = std::find_if(std::begin(words), std::end(words),
                                 [&](std::string_view w) { return rest.starts_with(w); });
        if (word == std::end(words))
            return {};
        bold = bold || *word == "bold";
        italic = italic || *word == "italic" || *word == "oblique";
        rest.remove_prefix(word->size());
    }
    const char* oblique = bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    switch (*family) {
    case Times:
        return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
    case Helvetica:
        return std::string("Helvetica") + oblique;
    case Courier:
        return std::string("Courier") + oblique;
    case Symbol:
        return "Symbol";
    case Dingbats:
        return "ZapfDingbats";
    }
    return {};
}

}  // namespace pdf

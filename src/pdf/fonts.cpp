#include "pdf/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>
#include <zlib.h>

#include "pdf/cjk_cmaps.h"
#include "pdf/font_tables.h"
#include "pdf/unicode.h"

namespace pdf {

namespace {

namespace tables = font_tables;

// Hostile input bounds. A real CMap holds tens of thousands of mappings at most (the largest
// predefined one, UniCNS-UTF8-H, about 18,600); a /W array a few thousand entries.
constexpr std::size_t kMaxCMapBytes = 8u << 20;
constexpr std::size_t kMaxCMapEntries = 1u << 18;
constexpr std::size_t kMaxCodespaceRanges = 256;
constexpr std::size_t kMaxArrayItems = 1u << 20;
constexpr std::size_t kMaxUseCMapDepth = 8;
constexpr std::size_t kMaxTokenNesting = 16;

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

// The row named `name` of a table sorted by name; nullptr when none.
template <class Row>
const Row* find_by_name(std::span<const Row> rows, std::string_view name)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), name,
                               [](const Row& row, std::string_view n) { return std::string_view(row.name) < n; });
    return it != rows.end() && std::string_view(it->name) == name ? &*it : nullptr;
}

const char* lookup_glyph(std::span<const tables::GlyphText> list, std::string_view name)
{
    const tables::GlyphText* row = find_by_name(list, name);
    return row ? row->text : nullptr;
}

bool upper_hex(std::string_view digits)
{
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

std::uint32_t hex_value(std::string_view digits)
{
    std::uint32_t value = 0;
    for (char c : digits)
        value = value << 4 | std::uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
    return value;
}

std::string component_to_unicode(std::string_view component, bool zapf_dingbats)
{
    if (component.empty())
        return {};
    if (zapf_dingbats) {
        if (const char* text = lookup_glyph(tables::zapf_dingbats_list(), component))
            return text;
    }
    if (const char* text = lookup_glyph(tables::glyph_list(), component))
        return text;
    if (component.starts_with("uni")) {
        std::string_view digits = component.substr(3);
        if (upper_hex(digits) && digits.size() % 4 == 0) {
            std::string out;
            for (std::size_t i = 0; i < digits.size(); i += 4) {
                std::uint32_t value = hex_value(digits.substr(i, 4));
                if (value >= 0xD800 && value <= 0xDFFF)
                    return {};
                append_utf8(out, value);
            }
            return out;
        }
    }
    if (component.starts_with("u")) {
        std::string_view digits = component.substr(1);
        if (upper_hex(digits) && digits.size() >= 4 && digits.size() <= 6) {
            std::uint32_t value = hex_value(digits);
            if (value <= 0xD7FF || (value >= 0xE000 && value <= 0x10FFFF)) {
                std::string out;
                append_utf8(out, value);
                return out;
            }
        }
    }
    return {};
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

// Producers of bitmap fonts (pdfTeX's Type 3 fonts among them) name each glyph after its own
// code ("/a65" at code 65), in an encoding whose printable ASCII codes are the ASCII letters,
// digits and signs: such a glyph reads as that character, as viewers read it.
std::string code_named_glyph(std::string_view name, std::size_t code)
{
    std::size_t letters = 0;
    while (letters < name.size() && letters < 2 &&
           ((name[letters] >= 'a' && name[letters] <= 'z') || (name[letters] >= 'A' && name[letters] <= 'Z')))
        ++letters;
    std::string_view digits = name.substr(letters);
    if (letters == 0 || digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
        return {};
    std::size_t number = 0;
    for (char d : digits)
        number = number * 10 + std::size_t(d - '0');
    if (number != code || code < 33 || code > 126)
        return {};
    return std::string(1, char(code));
}

void load_simple(Font& font, QPDFObjectHandle dict, bool type3)
{
    font.kind = type3 ? FontKind::Type3 : FontKind::Simple;
    QPDFObjectHandle descriptor = key(dict, "/FontDescriptor");
    const tables::StandardFont* standard =
        type3 ? nullptr : resolve_standard(name_of(key(dict, "/BaseFont")));
    bool embedded = descriptor.isDictionary() && (descriptor.hasKey("/FontFile") ||
                                                  descriptor.hasKey("/FontFile2") ||
                                                  descriptor.hasKey("/FontFile3"));

    double scale = 0.001;
    if (type3) {
        QPDFObjectHandle m = key(dict, "/FontMatrix");
        if (array_size(m) >= 6) {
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
        // Glyph space x to text space: no skew assumed.
        scale = font.font_matrix.a;
    }

    // Glyph names by code: the base encoding, then /Differences.
    std::array<std::string, 256> names;
    const tables::Encoding* base = nullptr;
    bool base_given = false;
    QPDFObjectHandle encoding = key(dict, "/Encoding");
    if (encoding.isName()) {
        base = named_encoding(name_of(encoding));
        base_given = base != nullptr;
    } else if (encoding.isDictionary()) {
        base = named_encoding(name_of(key(encoding, "/BaseEncoding")));
        base_given = base != nullptr;
    }
    if (!base_given && !type3) {
        std::int64_t flags = 0;
        if (auto f = number(key(descriptor, "/Flags")))
            flags = static_cast<std::int64_t>(*f);
        bool symbolic = (flags & 4) != 0 && (flags & 32) == 0;
        if (standard)
            base = standard->builtin;
        else if (!symbolic)
            base = &tables::standard_encoding();
    }
    if (base) {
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

    // Widths: /Widths from /FirstChar; codes it leaves out take /MissingWidth, or the standard
    // font's width when the font is one of the 14 and not embedded.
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

    if (type3) {
        // The glyph box in glyph space, through /FontMatrix.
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
    } else {
        read_vertical_extent(font, descriptor, standard);
    }
}

// ---- Composite fonts --------------------------------------------------------------------------

// The predefined CMaps read for one encoding, the ones pulled in by usecmap included, so that a
// chain of them ends.
struct PredefinedChain {
    std::size_t depth = 0;
    std::vector<std::string> seen;
};

void read_encoding_cmap_text(std::string_view data, Font& font, PredefinedChain& chain, bool used);

// Predefined CMaps by name: Identity-H and Identity-V directly, the CJK ones (90ms-RKSJ-H,
// UniJIS-UCS2-H, …) from the compiled-in tables. A name not compiled in falls back to two-byte
// codes with CID = code, which keeps layout going. A CMap pulled in by usecmap gives its
// mappings only: the writing mode is the outer CMap's.
void apply_predefined_cmap(Font& font, std::string_view name, bool from_usecmap, PredefinedChain& chain)
{
    if (name.ends_with("-V"))
        font.vertical = true;
    if (name != "Identity-H" && name != "Identity-V" && chain.depth < kMaxUseCMapDepth &&
        std::find(chain.seen.begin(), chain.seen.end(), name) == chain.seen.end()) {
        if (auto text = predefined_cmap(name)) {
            chain.seen.emplace_back(name);
            ++chain.depth;
            read_encoding_cmap_text(*text, font, chain, from_usecmap);
            --chain.depth;
            if (!font.codespace.empty())
                return;
        }
    }
    if (font.codespace.empty())
        font.codespace.push_back({2, 0, 0xFFFF});
    if (from_usecmap)
        font.cid_ranges.assign(0, 0xFFFF, 0);
}

void apply_predefined_cmap(Font& font, std::string_view name, bool from_usecmap)
{
    PredefinedChain chain;
    apply_predefined_cmap(font, name, from_usecmap, chain);
}

// The Uni… CMaps take the Unicode text itself as the code: UCS-2, UTF-16BE (a surrogate pair is
// one four-byte code) or UTF-32BE. Without a /ToUnicode that is the best text there is.
void unicode_from_code(Font& font, std::string_view name)
{
    if (!name.starts_with("Uni"))
        return;
    const bool utf16 = name.find("-UTF16-") != std::string_view::npos;
    const bool utf32 = name.find("-UTF32-") != std::string_view::npos;
    if (!utf16 && !utf32 && name.find("-UCS2-") == std::string_view::npos)
        return;
    auto bytes = [](std::uint32_t value, int count) {
        std::string out;
        for (int i = count - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    font.unicode_ranges.assign(0, 0xD7FF, {bytes(0, 2), 0});
    font.unicode_ranges.assign(0xE000, 0xFFFF, {bytes(0xE000, 2), 0xE000});
    // Supplementary planes a block of 1024 at a time: one high surrogate each.
    for (std::uint32_t high = 0xD800; high <= 0xDBFF && (utf16 || utf32); ++high) {
        std::string pair = bytes(high << 16 | 0xDC00, 4);
        std::uint32_t first = utf16 ? (high << 16 | 0xDC00) : 0x10000 + ((high - 0xD800) << 10);
        font.unicode_ranges.assign(first, first + 0x3FF, {std::move(pair), first});
    }
}

void load_encoding_stream(Font& font, QPDFObjectHandle stream, std::set<QPDFObjGen>& seen, std::size_t depth)
{
    if (!stream.isStream() || depth > kMaxUseCMapDepth || !seen.insert(stream.getObjGen()).second)
        return;
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle use = key(dict, "/UseCMap");
    if (use.isName())
        apply_predefined_cmap(font, name_of(use), true);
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
        apply_predefined_cmap(font, name, false);
        if (!key(dict, "/ToUnicode").isStream())
            unicode_from_code(font, name);
    } else {
        apply_predefined_cmap(font, "Identity-H", false);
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

// ---- CMap text --------------------------------------------------------------------------------

// The PostScript syntax of CMaps, as far as their mappings need: strings, names, numbers,
// arrays and operators. Dictionaries and procedures are skipped as punctuation. This is not the
// content tokenizer (content.h): that one ends its list at the first token it cannot read, as
// content must, and a CMap's procedures ("{ ... }") would end it there and lose every mapping
// after them.
struct Token {
    enum class Kind { Number, String, Name, Operator, Array } kind = Kind::Operator;
    std::string text;  // string bytes, name without slash, operator
    double number = 0;
    std::vector<Token> items;  // Array
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class CMapReader {
public:
    explicit CMapReader(std::string_view data) : m_data(data.substr(0, std::min(data.size(), kMaxCMapBytes))) {}

    // Calls on_operator(op, operands) for each operator, with the operands since the last one.
    template <class F>
    void run(F&& on_operator)
    {
        std::vector<std::vector<Token>> arrays;  // open arrays, innermost last
        std::vector<Token> operands;
        auto push = [&](Token t) {
            if (!arrays.empty())
                arrays.back().push_back(std::move(t));
            else
                operands.push_back(std::move(t));
        };
        while (m_at < m_data.size()) {
            char c = m_data[m_at];
            // White space is skipped as a stray delimiter is further down; it is tested first.
            if (is_space(c)) {  // NOLINT(bugprone-branch-clone)
                ++m_at;
            } else if (c == '%') {
                while (m_at < m_data.size() && m_data[m_at] != '\n' && m_data[m_at] != '\r')
                    ++m_at;
            } else if ((c == '<' || c == '>') && peek(1) == c) {  // dictionary brackets
                m_at += 2;
            } else if (c == '<') {
                push(Token{Token::Kind::String, hex_string(), 0, {}});
            } else if (c == '(') {
                push(Token{Token::Kind::String, literal_string(), 0, {}});
            } else if (c == '[') {
                ++m_at;
                if (arrays.size() < kMaxTokenNesting)
                    arrays.emplace_back();
            } else if (c == ']') {
                ++m_at;
                if (!arrays.empty()) {
                    Token t{Token::Kind::Array, {}, 0, std::move(arrays.back())};
                    arrays.pop_back();
                    push(std::move(t));
                }
            } else if (c == '/') {
                ++m_at;
                push(Token{Token::Kind::Name, regular(), 0, {}});
            } else if (is_delimiter(c)) {
                ++m_at;  // '{', '}', a stray ')' or '>'
            } else {
                std::string word = regular();
                Token t;
                if (parse_number(word, t.number)) {
                    t.kind = Token::Kind::Number;
                    push(std::move(t));
                } else if (arrays.empty()) {
                    if (!on_operator(std::string_view(word), operands))
                        return;
                    operands.clear();
                }
            }
        }
    }

private:
    char peek(std::size_t ahead) const { return m_at + ahead < m_data.size() ? m_data[m_at + ahead] : '\0'; }

    std::string regular()
    {
        std::size_t start = m_at;
        while (m_at < m_data.size() && !is_space(m_data[m_at]) && !is_delimiter(m_data[m_at]))
            ++m_at;
        if (m_at == start)
            ++m_at;
        return std::string(m_data.substr(start, m_at - start));
    }

    std::string hex_string()
    {
        ++m_at;
        std::string out;
        int high = -1;
        while (m_at < m_data.size() && m_data[m_at] != '>') {
            int d = hex_digit(m_data[m_at++]);
            if (d < 0)
                continue;
            if (high < 0) {
                high = d;
            } else {
                out += char(high << 4 | d);
                high = -1;
            }
        }
        if (high >= 0)
            out += char(high << 4);
        ++m_at;
        return out;
    }

    std::string literal_string()
    {
        ++m_at;
        std::string out;
        int depth = 1;
        while (m_at < m_data.size()) {
            char c = m_data[m_at++];
            if (c == '\\' && m_at < m_data.size()) {
                char e = m_data[m_at++];
                switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\r':
                    if (m_at < m_data.size() && m_data[m_at] == '\n')
                        ++m_at;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        for (int k = 0; k < 2 && m_at < m_data.size(); ++k) {
                            char d = m_data[m_at];
                            if (d < '0' || d > '7')
                                break;
                            value = value * 8 + (d - '0');
                            ++m_at;
                        }
                        out += char(value & 0xFF);
                    } else {
                        out += e;
                    }
                }
            } else if (c == '(') {
                ++depth;
                out += c;
            } else if (c == ')') {
                if (--depth == 0)
                    break;
                out += c;
            } else {
                out += c;
            }
        }
        return out;
    }

    static bool parse_number(const std::string& word, double& value)
    {
        if (word.empty())
            return false;
        std::size_t i = 0;
        if (word[0] == '+' || word[0] == '-')
            ++i;
        bool digits = false, dot = false;
        for (; i < word.size(); ++i) {
            if (word[i] >= '0' && word[i] <= '9')
                digits = true;
            else if (word[i] == '.' && !dot)
                dot = true;
            else
                return false;
        }
        if (!digits)
            return false;
        value = std::strtod(word.c_str(), nullptr);
        return std::isfinite(value);
    }

    std::string_view m_data;
    std::size_t m_at = 0;
};

std::optional<std::uint32_t> code_of(const Token& t)
{
    if (t.kind != Token::Kind::String || t.text.empty() || t.text.size() > 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char byte : t.text)
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

std::optional<std::uint32_t> cid_of(const Token& t)
{
    constexpr double most = std::numeric_limits<std::uint32_t>::max();
    if (t.kind != Token::Kind::Number || t.number < 0 || t.number > most)
        return std::nullopt;
    return static_cast<std::uint32_t>(t.number);
}

void read_codespace(Font& font, const std::vector<Token>& operands)
{
    for (std::size_t i = 0; i + 1 < operands.size() && font.codespace.size() < kMaxCodespaceRanges; i += 2) {
        auto low = code_of(operands[i]);
        auto high = code_of(operands[i + 1]);
        if (!low || !high || operands[i].text.size() != operands[i + 1].text.size())
            continue;
        CodespaceRange range{std::uint32_t(operands[i].text.size()), *low, *high};
        // A CMap and the one it uses often repeat the same ranges.
        if (std::none_of(font.codespace.begin(), font.codespace.end(), [&](const CodespaceRange& r) {
                return r.length == range.length && r.low == range.low && r.high == range.high;
            }))
            font.codespace.push_back(range);
    }
}

// The text a bfchar or bfrange destination stands for, in UTF-16BE: a string as it is, a glyph
// name through the glyph list.
std::optional<std::string> destination(const Token& t)
{
    if (t.kind == Token::Kind::String)
        return t.text;
    if (t.kind == Token::Kind::Name)
        return utf8_to_utf16be(glyph_name_to_unicode(t.text));
    return std::nullopt;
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
    if (auto it = code_to_cid.find(code); it != code_to_cid.end())
        return it->second;
    if (const auto* delta = cid_ranges.find(code)) {
        std::int64_t value = std::int64_t(code) + *delta;
        return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max() ? std::uint32_t(value) : 0;
    }
    if (const auto* notdef = notdef_ranges.find(code))
        return *notdef;
    return code_to_cid.empty() && cid_ranges.empty() && notdef_ranges.empty() ? code : 0;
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

double Font::box_width(std::uint32_t code) const
{
    constexpr double k_max_box_width = 1.0;
    double w = width(code);
    if (!std::isfinite(w))
        return 0;
    return std::clamp(w, -k_max_box_width, k_max_box_width);
}

Font::Vertical Font::vertical_metrics(std::uint32_t code) const
{
    std::uint32_t key = cid(code);
    if (auto it = vertical_widths.find(key); it != vertical_widths.end())
        return it->second;
    if (const auto* v = vertical_ranges.find(key))
        return *v;
    return Vertical{default_vertical.w1, width(code) / 2, default_vertical.vy};
}

std::string Font::unicode(std::uint32_t code) const
{
    if (auto it = to_unicode.find(code); it != to_unicode.end())
        return it->second;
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

std::optional<std::string> predefined_cmap(std::string_view name)
{
    const cjk_cmaps::PackedCMap* row = find_by_name(cjk_cmaps::packed_cmaps(), name);
    if (!row)
        return std::nullopt;
    std::string text(row->size, '\0');
    uLongf size = row->size;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(row->data),
                   row->packed_size) != Z_OK ||
        size != row->size)
        return std::nullopt;
    return text;
}

void read_encoding_cmap(std::string_view data, Font& font)
{
    PredefinedChain chain;
    read_encoding_cmap_text(data, font, chain, false);
}

namespace {

void read_encoding_cmap_text(std::string_view data, Font& font, PredefinedChain& chain, bool used)
{
    try {
        std::size_t entries = 0;
        CMapReader reader(data);
        reader.run([&](std::string_view op, const std::vector<Token>& operands) {
            if (op == "endcodespacerange") {
                read_codespace(font, operands);
            } else if (op == "endcidchar") {
                for (std::size_t i = 0; i + 1 < operands.size() && entries < kMaxCMapEntries; i += 2, ++entries) {
                    auto code = code_of(operands[i]);
                    auto cid = cid_of(operands[i + 1]);
                    if (code && cid)
                        font.cid_ranges.assign(*code, *code, std::int64_t(*cid) - std::int64_t(*code));
                }
            } else if (op == "endcidrange" || op == "endnotdefrange") {
                for (std::size_t i = 0; i + 2 < operands.size() && entries < kMaxCMapEntries; i += 3, ++entries) {
                    auto low = code_of(operands[i]);
                    auto high = code_of(operands[i + 1]);
                    auto cid = cid_of(operands[i + 2]);
                    if (!low || !high || !cid || *low > *high)
                        continue;
                    if (op == "endcidrange")
                        font.cid_ranges.assign(*low, *high, std::int64_t(*cid) - std::int64_t(*low));
                    else
                        font.notdef_ranges.assign(*low, *high, *cid);
                }
            } else if (op == "usecmap") {
                if (!operands.empty() && operands.back().kind == Token::Kind::Name)
                    apply_predefined_cmap(font, operands.back().text, true, chain);
            } else if (op == "def") {
                if (!used && operands.size() >= 2 && operands[operands.size() - 2].kind == Token::Kind::Name &&
                    operands[operands.size() - 2].text == "WMode" && operands.back().kind == Token::Kind::Number)
                    font.vertical = operands.back().number == 1;
            }
            return entries < kMaxCMapEntries;
        });
    } catch (...) {
        // Memory exhaustion on hostile data: keep what was read.
    }
}

}  // namespace

void read_to_unicode_cmap(std::string_view data, Font& font)
{
    try {
        // The codes' lengths come from the encoding; only a composite font whose encoding gave
        // none takes this CMap's codespace.
        const bool take_codespace = font.kind == FontKind::Composite && font.codespace.empty();
        std::size_t entries = 0;
        CMapReader reader(data);
        reader.run([&](std::string_view op, const std::vector<Token>& operands) {
            if (op == "endcodespacerange") {
                if (take_codespace)
                    read_codespace(font, operands);
            } else if (op == "endbfchar") {
                for (std::size_t i = 0; i + 1 < operands.size() && entries < kMaxCMapEntries; i += 2, ++entries) {
                    auto code = code_of(operands[i]);
                    auto text = destination(operands[i + 1]);
                    if (code && text)
                        font.unicode_ranges.assign(*code, *code, {std::move(*text), *code});
                }
            } else if (op == "endbfrange") {
                for (std::size_t i = 0; i + 2 < operands.size() && entries < kMaxCMapEntries; i += 3) {
                    auto low = code_of(operands[i]);
                    auto high = code_of(operands[i + 1]);
                    if (!low || !high || *low > *high)
                        continue;
                    const Token& dst = operands[i + 2];
                    if (dst.kind == Token::Kind::Array) {
                        // One destination per code, as many as both the range and the array hold.
                        std::uint64_t span = std::uint64_t(*high) - *low + 1;
                        std::size_t count = std::min<std::uint64_t>({span, dst.items.size(), 65536});
                        for (std::size_t k = 0; k < count && entries < kMaxCMapEntries; ++k, ++entries) {
                            std::uint32_t code = *low + std::uint32_t(k);
                            if (auto text = destination(dst.items[k]))
                                font.unicode_ranges.assign(code, code, {std::move(*text), code});
                        }
                    } else if (dst.kind == Token::Kind::String) {
                        font.unicode_ranges.assign(*low, *high, Font::UnicodeTarget{dst.text, *low});
                        ++entries;
                    }
                }
            }
            return entries < kMaxCMapEntries;
        });
    } catch (...) {
        // Memory exhaustion on hostile data: keep what was read.
    }
}

// ---- Names ------------------------------------------------------------------------------------

std::string glyph_name_to_unicode(std::string_view glyph_name, bool zapf_dingbats)
{
    std::string_view name = glyph_name.substr(0, glyph_name.find('.'));
    std::string out;
    while (true) {
        std::size_t underscore = name.find('_');
        out += component_to_unicode(name.substr(0, underscore), zapf_dingbats);
        if (underscore == std::string_view::npos)
            break;
        name.remove_prefix(underscore + 1);
    }
    return out;
}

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

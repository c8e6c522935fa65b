// Fonts as the content interpreter needs them: how a string splits into character codes, how far
// each code advances, how tall its box is, and what Unicode text it stands for.
//
// Read from the font dictionary of a /Resources /Font entry (ISO 32000-1 9.6 to 9.10). Never
// throws: a missing or broken entry gives the defaults of the standard (a width of 0 for simple
// fonts without /Widths unless the font is one of the standard 14, whose published metrics are
// compiled in; 1000 for CID fonts without /W), so text is always laid out somewhere.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/matrix.h"

namespace pdf {

enum class FontKind {
    Simple,     // Type1, MMType1, TrueType: one byte per code
    Type3,      // glyph space through /FontMatrix
    Composite,  // Type0 with a CIDFont descendant: codes from the CMap's codespace ranges
};

// One character code of a shown string.
struct CharCode {
    std::uint32_t code = 0;
    std::uint32_t offset = 0;  // first byte in the string
    std::uint32_t length = 1;  // bytes

    bool operator==(const CharCode&) const = default;
};

// One codespace range of a CMap (ISO 32000-1 9.7.6.2): codes of `length` bytes whose bytes lie,
// byte by byte, between those of `low` and `high`.
struct CodespaceRange {
    std::uint32_t length = 1;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// Values over ranges of keys (codes or CIDs): a /W entry "0 4000000000 500" is one range, not
// four billion entries, and a lookup is a search among ranges. Where ranges overlap, the later
// assignment wins, as if each had been written out key by key in order.
template <class T>
class RangeMap {
public:
    void assign(std::uint32_t first, std::uint32_t last, T value)
    {
        if (first > last)
            return;
        auto it = m_ranges.lower_bound(first);
        if (it != m_ranges.begin()) {
            auto before = std::prev(it);
            if (before->second.last >= first) {
                Entry tail = before->second;
                before->second.last = first - 1;
                if (tail.last > last)
                    m_ranges.emplace(last + 1, std::move(tail));
            }
        }
        it = m_ranges.lower_bound(first);
        while (it != m_ranges.end() && it->first <= last) {
            if (it->second.last > last) {
                Entry rest = std::move(it->second);
                m_ranges.erase(it);
                m_ranges.emplace(last + 1, std::move(rest));
                break;
            }
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(first, Entry{last, std::move(value)});
    }

    // The value at `key` and the first key of the stored range that holds it; nullptr when none.
    const T* find(std::uint32_t key, std::uint32_t* range_first = nullptr) const
    {
        auto it = m_ranges.upper_bound(key);
        if (it == m_ranges.begin())
            return nullptr;
        --it;
        if (key > it->second.last)
            return nullptr;
        if (range_first)
            *range_first = it->first;
        return &it->second.value;
    }

    std::size_t size() const { return m_ranges.size(); }
    bool empty() const { return m_ranges.empty(); }

private:
    struct Entry {
        std::uint32_t last;
        T value;
    };
    std::map<std::uint32_t, Entry> m_ranges;  // by first key
};

class Font {
public:
    FontKind kind = FontKind::Simple;
    bool vertical = false;  // Identity-V and other vertical CMaps: writing mode 1

    // Splits a string into codes: one byte each for simple fonts; for composite fonts by the
    // codespace ranges (ISO 32000-1 9.7.6.2: the shortest code whose bytes match a range; bytes
    // matching none take the length of the range whose first byte matches, else one byte).
    std::vector<CharCode> split(std::string_view bytes) const;

    // Horizontal displacement w0 of a code in text space units (a /Widths value of 600 gives 0.6;
    // Type3 widths go through /FontMatrix).
    double width(std::uint32_t code) const;

    // The width of a code's glyph box in text space units: its displacement, bounded to one em
    // either way. Viewers draw a glyph's outline at its origin whatever /Widths claims, so a
    // width of 100 em (broken, or written to hide text) must not spread the box so far that a
    // mark over the drawn glyph covers less than half of it. The advance keeps the real width.
    double box_width(std::uint32_t code) const;
    // The same for a glyph of that width.
    static double box_of_width(double width);

    // Vertical metrics of a code in text space units (ISO 32000-1 9.7.4.3): the displacement w1
    // (usually negative) and the position vector (vx, vy) from the horizontal to the vertical
    // origin. Only meaningful for vertical fonts. Codes without a /W2 entry take w1 and vy from
    // /DW2 and vx as half their width w0.
    struct Vertical {
        double w1 = -1;
        double vx = 0;
        double vy = 0.88;
    };
    Vertical vertical_metrics(std::uint32_t code) const;

    // Top and bottom of a glyph box above the baseline, in text space units: /Ascent and
    // /Descent of the font descriptor, else /FontBBox, else 0.8 and -0.2; never above 1.2 or
    // below -0.6, whatever a font claims.
    double ascent = 0.8;
    double descent = -0.2;

    // The Unicode text of a code, as UTF-8: /ToUnicode first, then the encoding's glyph names
    // through the Adobe glyph list (uniXXXX, uXXXXX and ligature names too); empty when unknown.
    std::string unicode(std::uint32_t code) const;

    // Whether word spacing applies to this code: a single-byte code 32 (ISO 32000-1 9.3.3).
    static bool takes_word_spacing(const CharCode& code) { return code.length == 1 && code.code == 32; }

    // Loaded data; filled by load_font and by tests. The maps hold single codes (a simple font
    // has 256) and are looked up first; load_font fills the range members below for composite
    // fonts and CMaps, which stay bounded on hostile input.
    std::vector<CodespaceRange> codespace;                       // composite fonts
    std::unordered_map<std::uint32_t, double> widths;            // simple: by code; composite: by CID
    double default_width = 0;                                    // text space units
    Vertical default_vertical;                                   // /DW2
    std::unordered_map<std::uint32_t, std::string> encoding_unicode;  // simple fonts, by code
    Matrix font_matrix{0.001, 0, 0, 0.001, 0, 0};               // Type3 only

    // What load_font reads from /W, /W2, encoding CMaps and /ToUnicode, as ranges.
    RangeMap<double> width_ranges;            // composite: by CID
    RangeMap<Vertical> vertical_ranges;       // by CID
    RangeMap<std::int64_t> cid_ranges;        // by code: CID = code + value (cidchar, cidrange)
    RangeMap<std::uint32_t> notdef_ranges;    // by code: the CID of codes no cid range maps
    // A bfchar or bfrange destination in UTF-16BE; a code past `first_code` adds its distance to
    // the last bytes (a bfrange of one destination string).
    struct UnicodeTarget {
        std::string utf16;
        std::uint32_t first_code = 0;
    };
    RangeMap<UnicodeTarget> unicode_ranges;   // by code

    // A composite font's CID of a code: cid_ranges, then notdef_ranges; the code itself when
    // both are empty (Identity), else 0. A simple font's code as it is.
    std::uint32_t cid(std::uint32_t code) const;
};

// The Unicode text of a glyph name by the Adobe glyph list's rules, as UTF-8: the part before a
// period, each underscore-separated component through the list (the ITC Zapf Dingbats list
// first for ZapfDingbats), "uniXXXX…" and "uXXXX[XX]"; empty components give nothing.
std::string glyph_name_to_unicode(std::string_view glyph_name, bool zapf_dingbats = false);

// The standard 14 font a /BaseFont stands for ("ABCDEF+Arial,Bold" → "Helvetica-Bold"); empty
// when it is none of them.
std::string standard_font_name(std::string_view base_font);

// The font of a font dictionary (a /Resources /Font entry). Anything that is not a dictionary
// gives a simple font with default metrics.
Font load_font(QPDFObjectHandle font_dictionary);

// Fonts by object, loaded once per document walk: the same font dictionary is drawn by many
// pages and forms.
class FontCache {
public:
    const Font& get(QPDFObjectHandle font_dictionary);

private:
    std::unordered_map<std::string, std::unique_ptr<Font>> m_fonts;  // key: "num gen", or a direct object's text
    std::vector<std::unique_ptr<Font>> m_direct;
};

// Parses the mappings of a CMap stream's data (codespace ranges, bfchar/bfrange for
// /ToUnicode, cidchar/cidrange for encodings) into `font`. `usecmap` of a predefined name is
// resolved through the CJK CMaps compiled in from Debian's poppler-data (Identity-H and -V too).
// The CMap reader is cmaps.h.
void read_to_unicode_cmap(std::string_view data, Font& font);
void read_encoding_cmap(std::string_view data, Font& font);

}  // namespace pdf

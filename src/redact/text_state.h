// Text state and glyph geometry for the text engine: the walk state, text origins, advance
// estimates, string kinds and the CID width tables of a page's fonts.
//
// The model is deliberately small: it knows where a text-showing operation starts (its
// origin), estimates how far it runs along x from byte counts, and never computes glyph boxes.
// Character spacing, word spacing, horizontal scaling and rise are not interpreted, and q/Q
// save only the CTM. The thresholds of the blanking engine are tuned to positions computed by
// exactly these rules, so they must not be "improved" towards the full PDF text model.
//
// Everything here is plain data except page_font_widths and build_cid_widths, which read fonts
// from a document. Nothing throws.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "redact/matrix.h"

namespace redact {

// ---- Fonts -------------------------------------------------------------------------------

// Glyph widths of one CID font, in thousandths of text space (ISO 32000-1 9.7.4.3).
struct CidWidthTable {
    float default_width = 1000;  // /DW default, ISO 32000-1 Table 117
    std::unordered_map<std::uint32_t, float> widths;
};

// Font resource name (without the slash) → its width table, for the page's Type0 fonts.
using FontWidthMap = std::map<std::string, CidWidthTable>;

// Codes read from strings are 16-bit, so /W entries above this are never looked up and are
// not stored (a range such as "0 4000000000 500" would otherwise fill billions of entries).
constexpr std::uint32_t k_max_cid_code = 0xFFFF;

// The width of a code: its /W entry, else the default width.
float glyph_width(const CidWidthTable& table, std::uint32_t code);

// The table of a descendant CIDFont dictionary (/DW and /W). Anything that is not a dictionary
// gives an empty table with default width 1000.
CidWidthTable build_cid_widths(QPDFObjectHandle descendant_font);

// The width tables of the Type0 fonts in the page's resources (inherited resources count).
// Entries holding a direct font dictionary, simple fonts and broken entries get no table.
FontWidthMap page_font_widths(QPDFObjectHandle page);

// A name's bytes as map key text: valid UTF-8 kept, invalid sequences replaced by U+FFFD.
std::string font_key(std::string_view name_bytes);

// ---- Strings -----------------------------------------------------------------------------

// 2 or more bytes starting with the byte-order mark FE FF.
bool is_utf16_marked(std::string_view bytes);
// Holds a zero byte and is not UTF-16 marked: two bytes per glyph, big-endian codes.
bool is_two_byte(std::string_view bytes);
// Holds a byte 0x00 or in 0x7F..0xFF.
bool is_non_ascii(std::string_view bytes);
// Glyph code i of a two-byte string: bytes 2i (high) and 2i + 1 (low).
std::uint32_t two_byte_code(std::string_view bytes, std::size_t index);

// ---- Walk state --------------------------------------------------------------------------

// Tj, TJ, ' and ".
bool is_text_showing(const pdf::ContentOp& op);

enum class WalkMode {
    Main,         // the blanking walk: Tf reads the width table and needs a font name
    Preliminary,  // the origin scan: Tf only sets the size, whatever its first operand is
};

struct TextWalkState {
    std::vector<Matrix> ctm_stack{Matrix{}};  // never empty
    Matrix line;                              // the text line matrix, identity after BT
    float x = 0;                              // text position in user space (before the CTM)
    float y = 0;
    float leading = 0;                        // TL, ISO 32000-1 Table 104 default 0
    float font_size = 12;
    const CidWidthTable* width_table = nullptr;  // Main mode only

    const Matrix& ctm() const { return ctm_stack.back(); }
};

// Applies one operation's effect on the state, except the advance after a text-showing
// operation: for ' and " this is their implicit T*. `fonts` is read in Main mode only.
void step_text_state(TextWalkState& state, const pdf::ContentOp& op, WalkMode mode, const FontWidthMap* fonts);

// Moves the text position after a text-showing operation by its estimated advance.
void advance_text_position(TextWalkState& state, const pdf::ContentOp& op);

struct Point {
    float x = 0;
    float y = 0;
};

// The text position mapped through the current CTM.
Point text_origin(const TextWalkState& state);

// Page units per thousandth of text space: (font size / 1000) × max(|line a × CTM a|, 1e-6).
float unit_scale(const TextWalkState& state);

// The font-free advance of a text-showing operation in user-space units: half the font size
// per string byte, and TJ numbers as thousandths; 0 for everything else.
float estimate_advance(const pdf::ContentOp& op, float font_size);

// ---- Preliminary pass --------------------------------------------------------------------

struct TextOrigin {
    std::size_t index = 0;  // position of the operation in the list
    float x = 0;
    float y = 0;

    bool operator==(const TextOrigin&) const = default;
};

struct OriginScan {
    std::vector<TextOrigin> origins;  // in operation order
    // Operation index → the nearest origin to the right on the same line, when there is one.
    std::unordered_map<std::size_t, float> next_origin;

    std::optional<float> next_of(std::size_t index) const;
};

// Every text-showing operation's origin and, for each, the smallest X among the other origins
// with |ΔY| < 1 and X′ > X + 0.1.
OriginScan scan_text_origins(std::span<const pdf::ContentOp> ops);

std::ostream& operator<<(std::ostream& out, const TextOrigin& origin);

}  // namespace redact

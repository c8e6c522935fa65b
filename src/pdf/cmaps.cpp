/*
 * Turns CMap text into the code ranges of a Font: codespace, CIDs, notdef CIDs, Unicode text and
 * writing direction. CMapReader splits the text into tokens and hands each operator, with the
 * operands gathered before it, to a callback that writes straight into the font, so what was read
 * before a limit or an exception stays. Predefined CMaps are inflated from the compiled-in table
 * and go through the same reader, and usecmap recurses through a PredefinedChain that ends loops.
 * A font's encoding has to be read before its ToUnicode CMap, which supplies a codespace only when
 * the font has none yet.
 */
#include "pdf/cmaps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include <zlib.h>

#include "pdf/cjk_cmaps.h"
#include "pdf/content.h"
#include "pdf/glyph_names.h"
#include "pdf/unicode.h"

namespace pdf {

namespace {

// Hostile input bounds beside those of the header: a CMap's mappings, codespace ranges and the
// nesting of its arrays.
constexpr std::size_t kMaxCMapEntries = 1u << 18;
// Counts the ranges the font already holds, so CMaps chained by usecmap share this one bound.
constexpr std::size_t kMaxCodespaceRanges = 256;
// A '[' beyond this depth opens nothing; its items join the innermost open array.
constexpr std::size_t kMaxTokenNesting = 16;

// ---- CMap text --------------------------------------------------------------------------------

// The PostScript syntax of CMaps, as far as their mappings need: strings, names, numbers,
// arrays and operators. Dictionaries and procedures are skipped as punctuation. This is not the
// content tokenizer (content.h): that one ends its list at the first token it cannot read, as
// content must, and a CMap's procedures ("{ ... }") would end it there and lose every mapping
// after them.
struct Token {
    // Operator is only the starting value: run() passes operators to its callback as text, so no
    // operand list holds a token of this kind.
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


// One forward pass over a view of the data, which must outlive the reader. Malformed input is
// stepped over rather than reported, so the mappings after it are still read.
class CMapReader {
public:
    // Text beyond kMaxCMapBytes is dropped without notice; a token cut there ends where the data
    // ends.
    explicit CMapReader(std::string_view data) : m_data(data.substr(0, std::min(data.size(), kMaxCMapBytes))) {}

    // Calls on_operator(op, operands) for each operator, with the operands since the last one.
    template <class F>
    void run(F&& on_operator)
    {
        std::vector<std::vector<Token>> arrays;  // open arrays, innermost last
        std::vector<Token> operands;
        // An operand belongs to the innermost open array, or to the operator's own list when none
        // is open.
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
                // Tested before the single '<', which would otherwise take a dictionary for a hex
                // string and swallow it up to the next '>'. Only the brackets are skipped: keys
                // and values still become operands.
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
                    // The finished array leaves the stack before push() runs, so that it lands in
                    // the array around it or among the operands and not in itself.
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
                    // Reached only outside arrays; a word inside one that is not a number is
                    // dropped. The callback returns false to stop the whole reading.
                    if (!on_operator(std::string_view(word), operands))
                        return;
                    // This also discards the count before a section: in "2 begincidrange" the 2
                    // goes with that operator, and endcidrange sees nothing but the entries.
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
        // Nothing regular stands here after a lone '/': one character is taken as the name, or an
        // empty string at the end of the data.
        if (m_at == start)
            ++m_at;
        return std::string(m_data.substr(start, m_at - start));
    }

    // Characters that are not hex digits are skipped, and a missing last digit counts as 0: "<01
    // A>" gives the bytes 01 A0.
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
        // Steps over the '>'. In an unterminated string this moves m_at past the end, which is why
        // the loops test with < and not for equality.
        ++m_at;
        return out;
    }

    // Inner parentheses that balance belong to the text: "(a(b)c)" gives "a(b)c". An unterminated
    // string runs to the end of the data.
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
                    // A backslash before a line end joins the two lines, and CR LF counts as a
                    // single line end.
                    if (m_at < m_data.size() && m_data[m_at] == '\n')
                        ++m_at;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        // Up to two more octal digits after the first: \101 is 65, "A". A value
                        // above one byte keeps its low eight bits, so \777 (511) becomes 255.
                        for (int k = 0; k < 2 && m_at < m_data.size(); ++k) {
                            char d = m_data[m_at];
                            if (d < '0' || d > '7')
                                break;
                            value = value * 8 + (d - '0');
                            ++m_at;
                        }
                        out += char(value & 0xFF);
                    } else {
                        // Covers \\, \( and \) as well; an escaped parenthesis does not touch
                        // depth.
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

    // Accepts an optional sign, digits and at most one dot. The check comes before strtod because
    // strtod alone would also take "inf", "nan", hex and exponents, which are operator words here.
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
        // A run of digits too long for a double overflows to infinity and is refused, so the word
        // is treated as an operator.
        return std::isfinite(value);
    }

    std::string_view m_data;
    std::size_t m_at = 0;
};

// The bytes of a code read as a big-endian number: <8140> is 0x8140. More than four bytes would
// not fit and give nothing. The length is lost, <20> and <0020> both being 32, so only the
// codespace ranges tell them apart.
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
    // The range is checked before the cast, since converting a double outside it to an integer is
    // undefined. A fraction is cut off.
    if (t.kind != Token::Kind::Number || t.number < 0 || t.number > most)
        return std::nullopt;
    return static_cast<std::uint32_t>(t.number);
}

// Operands come in pairs, and both ends must have the same byte length: <8140> <9FFC> becomes
// length 2, 0x8140 to 0x9FFC. A pair that does not fit is skipped, as is an odd operand at the
// end.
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
    // Numbers and arrays have no text; the callers skip such an entry and go on with the next.
    return std::nullopt;
}

// ---- Predefined CMaps -------------------------------------------------------------------------

// The predefined CMaps read for one encoding, the ones pulled in by usecmap included, so that a
// chain of them ends.
struct PredefinedChain {
    // How many predefined CMaps are open at the moment; it falls again as each one ends.
    std::size_t depth = 0;
    // Names are never taken out, so a predefined CMap is read at most once per chain, even when
    // several others use it.
    std::vector<std::string> seen;
};

// Declared ahead because this function and apply_predefined_cmap call each other through usecmap.
void read_encoding_cmap_text(std::string_view data, Font& font, PredefinedChain& chain, CMapUse use);

// apply_predefined_cmap within the chain it is read in.
void apply_predefined_cmap(Font& font, std::string_view name, CMapUse use, PredefinedChain& chain)
{
    // Decided by the name alone, so it holds for Identity-V and for names that are not compiled
    // in. It only switches vertical on, never off.
    if (name.ends_with("-V"))
        font.vertical = true;
    if (name != "Identity-H" && name != "Identity-V" && chain.depth < kMaxUseCMapDepth &&
        std::find(chain.seen.begin(), chain.seen.end(), name) == chain.seen.end()) {
        if (auto text = predefined_cmap(name)) {
            // Recorded before the text is read, so that a CMap using itself, directly or through
            // others, finds its name here and ends.
            chain.seen.emplace_back(name);
            ++chain.depth;
            read_encoding_cmap_text(*text, font, chain, use);
            --chain.depth;
            if (!font.codespace.empty())
                return;
        }
    }
    // Identity CMaps and names without a usable text end up here: every code is two bytes long,
    // unless a codespace is known already.
    if (font.codespace.empty())
        font.codespace.push_back({2, 0, 0xFFFF});
    // The ranges store CID minus code, so 0 makes each two-byte code its own CID. A font that
    // names the CMap directly gets no CID ranges here.
    if (use == CMapUse::UseCMap)
        font.cid_ranges.assign(0, 0xFFFF, 0);
}

void read_encoding_cmap_text(std::string_view data, Font& font, PredefinedChain& chain, CMapUse use)
{
    try {
        // Counted for this text only; a CMap pulled in by usecmap has a count of its own.
        std::size_t entries = 0;
        CMapReader reader(data);
        reader.run([&](std::string_view op, const std::vector<Token>& operands) {
            if (op == "endcodespacerange") {
                read_codespace(font, operands);
            } else if (op == "endcidchar") {
                // The limit is tested inside the loop too, because one operator can carry any
                // number of pairs. Pairs that are skipped count as well.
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
                    // A CID range stores the signed difference between CID and code: <20> <7E> 1
                    // gives 1 - 32 = -31, so code 65 is CID 34. A notdef range stores the CID
                    // itself, as all its codes share it.
                    if (op == "endcidrange")
                        font.cid_ranges.assign(*low, *high, std::int64_t(*cid) - std::int64_t(*low));
                    else
                        font.notdef_ranges.assign(*low, *high, *cid);
                }
            } else if (op == "usecmap") {
                if (!operands.empty() && operands.back().kind == Token::Kind::Name)
                    apply_predefined_cmap(font, operands.back().text, CMapUse::UseCMap, chain);
            } else if (op == "def") {
                // Only the encoding itself sets the direction this way, not a CMap it uses. The
                // last two operands are taken because others may have piled up before them.
                if (use == CMapUse::Encoding && operands.size() >= 2 && operands[operands.size() - 2].kind == Token::Kind::Name &&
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

// Each call starts an empty chain, so the same CMap can be read again for another font.
void apply_predefined_cmap(Font& font, std::string_view name, CMapUse use)
{
    PredefinedChain chain;
    apply_predefined_cmap(font, name, use, chain);
}

// In these encodings the code is itself the Unicode value, so the text follows from the name
// without reading any CMap. Other names, UTF8 ones included, leave the font unchanged.
void unicode_from_code(Font& font, std::string_view name)
{
    if (!name.starts_with("Uni"))
        return;
    const bool utf16 = name.find("-UTF16-") != std::string_view::npos;
    const bool utf32 = name.find("-UTF32-") != std::string_view::npos;
    if (!utf16 && !utf32 && name.find("-UCS2-") == std::string_view::npos)
        return;
    // The low count bytes of value, highest first: bytes(0xE000, 2) is E0 00.
    auto bytes = [](std::uint32_t value, int count) {
        std::string out;
        for (int i = count - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    // Each target pairs the text of a range's first code with that code. The surrogates 0xD800 to
    // 0xDFFF are left out, as they are no characters by themselves.
    font.unicode_ranges.assign(0, 0xD7FF, {bytes(0, 2), 0});
    font.unicode_ranges.assign(0xE000, 0xFFFF, {bytes(0xE000, 2), 0xE000});
    // Supplementary planes a block of 1024 at a time: one high surrogate each.
    for (std::uint32_t high = 0xD800; high <= 0xDBFF && (utf16 || utf32); ++high) {
        // Within a block only the low surrogate changes, from DC00 to DFFF, so the high one never
        // needs a carry. For high 0xD83D the text starts at D8 3D DC 00; the first code is
        // 0xD83DDC00 in UTF-16 and 0x10000 + (0x3D << 10) = 0x1F400 in UTF-32.
        std::string pair = bytes(high << 16 | 0xDC00, 4);
        std::uint32_t first = utf16 ? (high << 16 | 0xDC00) : 0x10000 + ((high - 0xD800) << 10);
        font.unicode_ranges.assign(first, first + 0x3FF, {std::move(pair), first});
    }
}

// Inflates the text anew on every call; nothing is cached.
std::optional<std::string> predefined_cmap(std::string_view name)
{
    const cjk_cmaps::PackedCMap* row = find_by_name(cjk_cmaps::packed_cmaps(), name);
    if (!row)
        return std::nullopt;
    std::string text(row->size, '\0');
    // Holds the room on the way in and the bytes written on the way out. A text longer or shorter
    // than the table says is refused, so the caller gets the whole text or nothing.
    uLongf size = row->size;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(row->data),
                   row->packed_size) != Z_OK ||
        size != row->size)
        return std::nullopt;
    return text;
}

// For the text of a CMap that is itself the font's encoding, so its WMode counts.
void read_encoding_cmap(std::string_view data, Font& font)
{
    PredefinedChain chain;
    read_encoding_cmap_text(data, font, chain, CMapUse::Encoding);
}

void read_to_unicode_cmap(std::string_view data, Font& font)
{
    try {
        // The codes' lengths come from the encoding; only a composite font whose encoding gave
        // none takes this CMap's codespace.
        const bool take_codespace = font.kind == FontKind::Composite && font.codespace.empty();
        std::size_t entries = 0;
        CMapReader reader(data);
        reader.run([&](std::string_view op, const std::vector<Token>& operands) {
            // Whether to take it was settled before reading began: the first section fills
            // font.codespace, and testing that here would turn later sections away.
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
                // Entries are counted in the branches below, not in the loop step: an array costs
                // one per element, a string one for its whole range.
                for (std::size_t i = 0; i + 2 < operands.size() && entries < kMaxCMapEntries; i += 3) {
                    auto low = code_of(operands[i]);
                    auto high = code_of(operands[i + 1]);
                    if (!low || !high || *low > *high)
                        continue;
                    const Token& dst = operands[i + 2];
                    if (dst.kind == Token::Kind::Array) {
                        // One destination per code, as many as both the range and the array hold.
                        std::uint64_t span = std::uint64_t(*high) - *low + 1;
                        // For <05> <07> with an array of two, the span is 3 and the count 2: codes
                        // 5 and 6 get text, 7 gets none. The span needs 64 bits, since a range
                        // over all four-byte codes holds 2^32.
                        std::size_t count = std::min<std::uint64_t>({span, dst.items.size(), 65536});
                        for (std::size_t k = 0; k < count && entries < kMaxCMapEntries; ++k, ++entries) {
                            std::uint32_t code = *low + std::uint32_t(k);
                            if (auto text = destination(dst.items[k]))
                                font.unicode_ranges.assign(code, code, {std::move(*text), code});
                        }
                    } else if (dst.kind == Token::Kind::String) {
                        // One target serves the whole range: <0041> <0043> <0061> is stored as the
                        // text 00 61 belonging to code 0x41.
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

}  // namespace pdf

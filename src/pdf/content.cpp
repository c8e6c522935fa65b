#include "pdf/content.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "pdf/memory_budget.h"

namespace pdf {

namespace {

bool is_white(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(unsigned char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

bool is_regular(unsigned char c) { return !is_white(c) && !is_delimiter(c); }

// Nesting deeper than this is treated as unreadable: it keeps recursion bounded on hostile input.
constexpr int k_max_depth = 256;

// The operands gathered for one operation, moved into a vector of exactly their number. The
// gathering vector keeps its capacity for the next operation: a list of millions of operations
// would otherwise allocate each operand vector several times and keep a quarter of it unused.
std::vector<Object> take_operands(std::vector<Object>& gathered)
{
    std::vector<Object> exact;
    exact.reserve(gathered.size());
    std::move(gathered.begin(), gathered.end(), std::back_inserter(exact));
    gathered.clear();
    return exact;
}

class Parser {
public:
    explicit Parser(std::string_view data) : m_data(data) {}

    OperationList parse()
    {
        OperationList ops;
        std::vector<Object> operands;
        std::size_t op_start = 0;
        for (;;) {
            skip_white_and_comments();
            if (operands.empty())
                op_start = m_pos;
            if (m_pos >= m_data.size())
                break;
            std::size_t token_start = m_pos;
            unsigned char c = byte();
            if (is_regular(c) && !starts_number(c)) {
                std::string_view word = read_regular();
                if (word == "true" || word == "false") {
                    Object o = Object::boolean(word == "true");
                    o.set_source(std::string(word));
                    operands.push_back(std::move(o));
                    continue;
                }
                if (word == "null") {
                    operands.push_back(Object::null());
                    continue;
                }
                if (word == "BI") {
                    auto end = inline_image_end(m_pos);
                    if (!end)
                        break;  // no EI: the rest stays as an opaque tail
                    ContentOp op("BI", take_operands(operands));
                    op.kind = OpKind::InlineImage;
                    op.raw = std::string(m_data.substr(token_start, *end - token_start));
                    ops.push_back(std::move(op));
                    operands.clear();
                    m_pos = *end;
                    continue;
                }
                ops.emplace_back(std::string(word), take_operands(operands));
                operands.clear();
                // Past the command's memory the list stops here; the spent budget fails the command.
                if ((ops.size() & 0xFFF) == 0 && !memory_within_budget())
                    return ops;
                continue;
            }
            auto object = read_object(0);
            if (!object) {
                m_pos = token_start;
                break;
            }
            operands.push_back(std::move(*object));
        }
        if (op_start < m_data.size()) {
            ContentOp tail;
            tail.kind = OpKind::Opaque;
            tail.raw = std::string(m_data.substr(op_start));
            ops.push_back(std::move(tail));
        }
        return ops;
    }

private:
    unsigned char byte() const { return static_cast<unsigned char>(m_data[m_pos]); }
    bool at_end() const { return m_pos >= m_data.size(); }

    void skip_white_and_comments()
    {
        while (!at_end()) {
            unsigned char c = byte();
            if (is_white(c)) {
                ++m_pos;
            } else if (c == '%') {
                while (!at_end() && byte() != '\n' && byte() != '\r')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    bool starts_number(unsigned char c) const
    {
        if ((c >= '0' && c <= '9') || c == '.')
            return true;
        // A sign alone is a malformed number, which viewers read as 0 (a lone "-" in a TJ array
        // must not end the array and hide the text after it).
        return c == '+' || c == '-';
    }

    std::string_view read_regular()
    {
        std::size_t start = m_pos;
        while (!at_end() && is_regular(byte()))
            ++m_pos;
        return m_data.substr(start, m_pos - start);
    }

    // Finds the end of "EI" for an inline image whose "BI" ends at from: past the image
    // dictionary and the data, at "EI" standing between white space and white space, a
    // delimiter or the end of the data.
    std::optional<std::size_t> inline_image_end(std::size_t from) const
    {
        std::size_t id = from;
        for (;;) {
            id = m_data.find("ID", id);
            if (id == std::string_view::npos)
                return std::nullopt;
            bool before = id == 0 || is_white(static_cast<unsigned char>(m_data[id - 1])) ||
                          is_delimiter(static_cast<unsigned char>(m_data[id - 1]));
            bool after = id + 2 >= m_data.size() || is_white(static_cast<unsigned char>(m_data[id + 2]));
            if (before && after)
                break;
            id += 2;
        }
        const std::size_t data_start = id + 3;  // "ID" and the single white-space byte after it
        // "EI" with white space before it; failing that, as viewers also take it, an "EI" right
        // after the last data byte ("…\xFFEI Q").
        for (bool white_before : {true, false}) {
            std::size_t pos = data_start;
            for (;;) {
                std::size_t ei = m_data.find("EI", pos);
                if (ei == std::string_view::npos)
                    break;
                bool before = !white_before || (ei > 0 && is_white(static_cast<unsigned char>(m_data[ei - 1])));
                bool after = ei + 2 >= m_data.size() || is_white(static_cast<unsigned char>(m_data[ei + 2])) ||
                             is_delimiter(static_cast<unsigned char>(m_data[ei + 2]));
                if (before && after)
                    return ei + 2;
                pos = ei + 1;
            }
        }
        return std::nullopt;
    }

    std::optional<Object> read_object(int depth)
    {
        if (depth > k_max_depth)
            return std::nullopt;
        skip_white_and_comments();
        if (at_end())
            return std::nullopt;
        std::size_t start = m_pos;
        unsigned char c = byte();
        std::optional<Object> result;
        if (c == '(') {
            result = read_literal_string();
        } else if (c == '<') {
            if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '<')
                result = read_dictionary(depth);
            else
                result = read_hex_string();
        } else if (c == '[') {
            result = read_array(depth);
        } else if (c == '/') {
            result = read_name();
        } else if (starts_number(c)) {
            result = read_number();
        } else if (is_regular(c)) {
            std::string_view word = read_regular();
            if (word == "true" || word == "false")
                result = Object::boolean(word == "true");
            else if (word == "null")
                result = Object::null();
            else
                return std::nullopt;  // an operator inside an array or dictionary
        } else {
            return std::nullopt;
        }
        if (result)
            result->set_source(std::string(m_data.substr(start, m_pos - start)));
        return result;
    }

    std::optional<Object> read_number()
    {
        std::string_view text = read_regular();
        bool has_point = text.find('.') != std::string_view::npos;
        if (!has_point) {
            std::int64_t value = 0;
            auto first = text.data() + (text.front() == '+' ? 1 : 0);
            auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
            if (ec == std::errc() && ptr == text.data() + text.size())
                return Object::integer(value);
        }
        // Reals, integers too large for 64 bits, and malformed numbers, read as common viewers
        // read them: a run of signs counts as one ("--5" is -5, any "-" in it makes it negative),
        // a lone sign or point is 0, and "1.2.3" reads its valid prefix. The source text is kept.
        std::size_t signs = 0;
        bool negative = false;
        for (; signs < text.size() && (text[signs] == '-' || text[signs] == '+'); ++signs)
            negative = negative || text[signs] == '-';
        std::string copy(text.substr(signs));
        char* end = nullptr;
        float value = std::strtof(copy.c_str(), &end);
        if (end == copy.c_str() || !(copy[0] == '.' || (copy[0] >= '0' && copy[0] <= '9')))
            value = 0;
        return Object::real(negative ? -value : value);
    }

    std::optional<Object> read_name()
    {
        ++m_pos;  // '/'
        std::string bytes;
        while (!at_end() && is_regular(byte())) {
            unsigned char c = byte();
            if (c == '#' && m_pos + 2 < m_data.size() + 0 &&
                hex_digit(m_data[m_pos + 1]) >= 0 &&
                hex_digit(m_data[m_pos + 2]) >= 0) {
                bytes += static_cast<char>(hex_digit(m_data[m_pos + 1]) * 16 +
                                           hex_digit(m_data[m_pos + 2]));
                m_pos += 3;
                continue;
            }
            bytes += static_cast<char>(c);
            ++m_pos;
        }
        return Object::name(std::move(bytes));
    }

    std::optional<Object> read_literal_string()
    {
        ++m_pos;  // '('
        std::string bytes;
        int nesting = 1;
        while (!at_end()) {
            char c = m_data[m_pos++];
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0)
                    return Object::literal(std::move(bytes));
            } else if (c == '\\') {
                if (at_end())
                    break;
                char e = m_data[m_pos++];
                switch (e) {
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case '\r':  // line continuation
                    if (!at_end() && m_data[m_pos] == '\n')
                        ++m_pos;
                    break;
                case '\n':
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        for (int i = 0; i < 2 && !at_end() && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++i)
                            value = value * 8 + (m_data[m_pos++] - '0');
                        bytes += static_cast<char>(value & 0xff);
                    } else {
                        bytes += e;
                    }
                }
                continue;
            } else if (c == '\r') {
                // ISO 32000-1 7.3.4.2: an unescaped end-of-line reads as a single line feed.
                if (!at_end() && m_data[m_pos] == '\n')
                    ++m_pos;
                c = '\n';
            }
            bytes += c;
        }
        return std::nullopt;  // unterminated
    }

    std::optional<Object> read_hex_string()
    {
        ++m_pos;  // '<'
        std::string bytes;
        int high = -1;
        while (!at_end()) {
            unsigned char c = byte();
            ++m_pos;
            if (c == '>') {
                if (high >= 0)
                    bytes += static_cast<char>(high << 4);
                return Object::hex(std::move(bytes));
            }
            if (is_white(c))
                continue;
            int v = hex_digit(static_cast<char>(c));
            if (v < 0)
                return std::nullopt;
            if (high < 0) {
                high = v;
            } else {
                bytes += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        return std::nullopt;
    }

    // Whether the regular token at the position is neither true, false nor null.
    bool is_bare_keyword()
    {
        std::size_t start = m_pos;
        std::string_view word = read_regular();
        m_pos = start;
        return word != "true" && word != "false" && word != "null";
    }

    std::optional<Object> read_array(int depth)
    {
        ++m_pos;  // '['
        Array items;
        for (;;) {
            skip_white_and_comments();
            if (at_end())
                return std::nullopt;
            if (byte() == ']') {
                ++m_pos;
                return Object::array(std::move(items));
            }
            // An operator inside an array ("[(a) 0 Tc (b)] TJ") is passed over, as viewers pass
            // over an element that is neither a number nor a string: the array reads on, and is
            // written back without it.
            if (is_regular(byte()) && !starts_number(byte()) && is_bare_keyword()) {
                read_regular();
                continue;
            }
            auto item = read_object(depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
    }

    std::optional<Object> read_dictionary(int depth)
    {
        m_pos += 2;  // '<<'
        Dictionary entries;
        for (;;) {
            skip_white_and_comments();
            if (at_end())
                return std::nullopt;
            if (byte() == '>') {
                if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '>') {
                    m_pos += 2;
                    return Object::dictionary(std::move(entries));
                }
                return std::nullopt;
            }
            if (byte() != '/')
                return std::nullopt;
            auto key = read_object(depth + 1);
            if (!key)
                return std::nullopt;
            auto value = read_object(depth + 1);
            if (!value)
                return std::nullopt;
            entries.emplace_back(key->bytes(), std::move(*value));
        }
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
};

}  // namespace

OperationList parse_content(std::string_view data)
{
    return Parser(data).parse();
}

std::string encode_content(std::span<const ContentOp> ops)
{
    std::string out;
    bool first = true;
    for (const auto& op : ops) {
        if (!first)
            out += '\n';
        first = false;
        if (op.kind == OpKind::Opaque) {
            out += op.raw;
            continue;
        }
        for (const auto& operand : op.operands) {
            out += serialize(operand);
            out += ' ';
        }
        out += op.kind == OpKind::InlineImage ? op.raw : op.op;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const ContentOp& op)
{
    if (op.kind == OpKind::Opaque)
        return out << "<opaque " << op.raw.size() << " bytes>";
    if (op.kind == OpKind::InlineImage)
        return out << "<inline image " << op.raw.size() << " bytes>";
    for (const auto& operand : op.operands)
        out << operand << ' ';
    return out << op.op;
}

}  // namespace pdf

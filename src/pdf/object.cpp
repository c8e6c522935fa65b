/*
 * Builds, compares and writes PDF values. The static makers fill a tagged object whose kind
 * decides which fields count, while array and dictionary elements sit in a separately owned
 * composite. Writing recurses through write_object, where a non-empty source text wins over the
 * fields, so code that changes a value has to clear that text first.
 */
#include "pdf/object.h"

#include <charconv>
#include <cmath>

namespace pdf {

Object Object::null() { return Object(); }

Object Object::boolean(bool value)
{
    Object o;
    o.m_kind = Kind::Boolean;
    o.m_integer = value ? 1 : 0;
    return o;
}

Object Object::integer(std::int64_t value)
{
    Object o;
    o.m_kind = Kind::Integer;
    o.m_integer = value;
    return o;
}

Object Object::real(float value)
{
    Object o;
    o.m_kind = Kind::Real;
    o.m_real = value;
    return o;
}

Object Object::name(std::string bytes)
{
    Object o;
    o.m_kind = Kind::Name;
    o.m_bytes = std::move(bytes);
    return o;
}

Object Object::string(std::string bytes, StringForm form)
{
    Object o;
    o.m_kind = Kind::String;
    o.m_bytes = std::move(bytes);
    o.m_form = form;
    return o;
}

Object Object::array(Array items)
{
    Object o;
    o.m_kind = Kind::Array;
    o.m_composite = std::make_unique<Composite>();
    o.m_composite->items = std::move(items);
    return o;
}

Object Object::dictionary(Dictionary entries)
{
    Object o;
    o.m_kind = Kind::Dictionary;
    o.m_composite = std::make_unique<Composite>();
    o.m_composite->entries = std::move(entries);
    return o;
}

// Copies deeply: the composite is cloned, and its elements come back through this constructor, so
// no two objects share children. The source text is copied too, so a copy serializes to the same
// bytes.
Object::Object(const Object& other)
    : m_kind(other.m_kind), m_form(other.m_form), m_generation(other.m_generation), m_real(other.m_real),
      m_integer(other.m_integer), m_bytes(other.m_bytes), m_source(other.m_source),
      m_composite(other.m_composite ? std::make_unique<Composite>(*other.m_composite) : nullptr)
{
}

Object& Object::operator=(const Object& other)
{
    if (this != &other) {
        // The copy is complete before this object changes, so a failed allocation leaves it as it
        // was. It also allows other to be one of this object's own elements, which the move would
        // otherwise destroy while it is still being read.
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace {

// Shared empties let the const accessors return a reference even when an object has no composite,
// without allocating one.
const Array k_no_items;
const Dictionary k_no_entries;

}  // namespace

const Array& Object::items() const { return m_composite ? m_composite->items : k_no_items; }

// Calling this drops the source text even when nothing is changed afterwards, and a non-const
// object picks this overload. Read through a const reference to keep the original spelling. The
// kind does not change, so on a number the new items are never written.
Array& Object::items()
{
    m_source.clear();
    if (!m_composite)
        m_composite = std::make_unique<Composite>();
    return m_composite->items;
}

const Dictionary& Object::entries() const { return m_composite ? m_composite->entries : k_no_entries; }

Object Object::reference(std::uint32_t number, std::uint16_t generation)
{
    Object o;
    o.m_kind = Kind::Reference;
    // The object number shares m_integer with integers and booleans; only the kind tells integer 5
    // from reference 5 0.
    o.m_integer = number;
    o.m_generation = generation;
    return o;
}

// Large integers are rounded to the nearest float: 16777217 comes back as 16777216. Use
// integer_value() where the exact value matters.
float Object::number() const
{
    if (m_kind == Kind::Integer)
        return static_cast<float>(m_integer);
    if (m_kind == Kind::Real)
        return m_real;
    return 0.0f;
}

// The pointer leads into this object's own entries, so it must not be used after they change or
// the object goes. Kinds without entries search the shared empty list and give nullptr.
const Object* Object::find(std::string_view key) const
{
    // The last entry wins, as it would for a reader that fills a map in order.
    const Object* found = nullptr;
    for (const auto& [k, v] : entries())
        if (k == key)
            found = &v;
    return found;
}

// Source text is ignored, so 0.5 read from "0.50" equals 0.5 read from ".5". Dictionaries compare
// as ordered lists: the same entries in another order are unequal.
bool Object::operator==(const Object& other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Boolean:
    case Kind::Integer:
        return m_integer == other.m_integer;
    case Kind::Real:
        // NaN is matched by hand because it never equals itself, and a copy should equal its
        // original.
        return m_real == other.m_real || (std::isnan(m_real) && std::isnan(other.m_real));
    case Kind::Name:
        return m_bytes == other.m_bytes;
    case Kind::String:
        // The spelling counts for strings: (A) and <41> hold the same byte but are unequal.
        return m_bytes == other.m_bytes && m_form == other.m_form;
    case Kind::Array:
        return items() == other.items();
    case Kind::Dictionary:
        return entries() == other.entries();
    case Kind::Reference:
        return m_integer == other.m_integer && m_generation == other.m_generation;
    }
    return false;
}

std::string format_real(float value)
{
    if (!std::isfinite(value))
        return "0";
    // Catches negative zero as well, which would otherwise be written as "-0".
    if (value == 0.0f)
        return "0";
    // Fixed notation of a float stays well within this: the largest has 39 digits, and the
    // smallest ones need fewer than 60 characters.
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    std::string text(buffer, end);
    // Without a point a reader takes the number for an integer, and integers stop at 2^31.
    if (std::fabs(value) >= 2147483648.0f && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

namespace {

bool is_regular_name_byte(unsigned char c)
{
    // Space, control bytes and bytes above 0x7e must be escaped, and so must '#', since it starts
    // an escape. The name "A B" is written /A#20B.
    if (c < 0x21 || c > 0x7e || c == '#')
        return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%':
        return false;
    default:
        return true;
    }
}

void write_name(std::string& out, const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    out += '/';
    for (char raw : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative, and shifting it would index
        // before the digit table.
        const auto c = static_cast<unsigned char>(raw);
        if (is_regular_name_byte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
}

void write_string(std::string& out, const std::string& bytes, StringForm form)
{
    if (form == StringForm::Hex) {
        static const char* digits = "0123456789abcdef";
        out += '<';
        for (char raw : bytes) {
            const auto c = static_cast<unsigned char>(raw);
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        out += '>';
        return;
    }
    out += '(';
    for (char c : bytes) {
        switch (c) {
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;  // a raw CR would be read back as a line feed
        default: out += c;
        }
    }
    out += ')';
}

void write_object(std::string& out, const Object& o)
{
    // Tested at every level, so untouched elements keep their spelling inside a changed array:
    // [0.50 1] with its second item replaced by 2 is written [0.50 2].
    if (!o.source().empty()) {
        out += o.source();
        return;
    }
    switch (o.kind()) {
    case Object::Kind::Null:
        out += "null";
        break;
    case Object::Kind::Boolean:
        out += o.boolean_value() ? "true" : "false";
        break;
    case Object::Kind::Integer:
        out += std::to_string(o.integer_value());
        break;
    case Object::Kind::Real:
        out += format_real(o.number());
        break;
    case Object::Kind::Name:
        write_name(out, o.bytes());
        break;
    case Object::Kind::String:
        write_string(out, o.bytes(), o.string_form());
        break;
    case Object::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& item : o.items()) {
            if (!first)
                out += ' ';
            first = false;
            write_object(out, item);
        }
        out += ']';
        break;
    }
    // Each value is followed by a space, the last one too: <</A 1 /B 2 >>. Keys are stored without
    // the slash, which write_name adds.
    case Object::Kind::Dictionary:
        out += "<<";
        for (const auto& [key, value] : o.entries()) {
            write_name(out, key);
            out += ' ';
            write_object(out, value);
            out += ' ';
        }
        out += ">>";
        break;
    case Object::Kind::Reference:
        out += std::to_string(o.reference_number()) + " " + std::to_string(o.reference_generation()) + " R";
        break;
    }
}

}  // namespace

std::string serialize(const Object& object)
{
    std::string out;
    write_object(out, object);
    return out;
}

std::ostream& operator<<(std::ostream& out, const Object& object)
{
    return out << serialize(object);
}

}  // namespace pdf

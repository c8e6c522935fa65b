// A PDF object as it appears in a content stream: the operands of content operations.
//
// Values keep the text they were read from, so an operand that passes through a rewrite
// comes out byte-identical (a real keeps "0.50", a string keeps its literal or hexadecimal
// spelling and its escapes). Any change made through the setters drops that text, and the
// encoder then writes the value in a canonical form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pdf {

enum class StringForm : std::uint8_t { Literal, Hex };

class Object;
using Array = std::vector<Object>;
using Dictionary = std::vector<std::pair<std::string, Object>>;  // insertion order kept

class Object {
public:
    // The kinds are scoped (Kind::Array), so they never hide the Array and Dictionary types.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference };
#pragma GCC diagnostic pop

    Object() = default;
    Object(const Object& other);
    Object(Object&&) noexcept = default;
    Object& operator=(const Object& other);
    Object& operator=(Object&&) noexcept = default;
    ~Object() = default;
    static Object null();
    static Object boolean(bool value);
    static Object integer(std::int64_t value);
    static Object real(float value);
    static Object name(std::string bytes);                 // bytes without the slash, #xx undone
    static Object string(std::string bytes, StringForm form = StringForm::Literal);
    static Object literal(std::string bytes) { return string(std::move(bytes), StringForm::Literal); }
    static Object hex(std::string bytes) { return string(std::move(bytes), StringForm::Hex); }
    static Object array(Array items);
    static Object dictionary(Dictionary entries);
    static Object reference(std::uint32_t number, std::uint16_t generation);

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }
    bool is_number() const { return m_kind == Kind::Integer || m_kind == Kind::Real; }
    bool is_integer() const { return m_kind == Kind::Integer; }
    bool is_real() const { return m_kind == Kind::Real; }
    bool is_name() const { return m_kind == Kind::Name; }
    bool is_name(std::string_view bytes) const { return m_kind == Kind::Name && m_bytes == bytes; }
    bool is_string() const { return m_kind == Kind::String; }
    bool is_array() const { return m_kind == Kind::Array; }
    bool is_dictionary() const { return m_kind == Kind::Dictionary; }

    bool boolean_value() const { return m_integer != 0; }
    std::int64_t integer_value() const { return m_integer; }
    // Integer or real as a 32-bit float (0 for anything else).
    float number() const;
    // Name or string bytes (empty for other kinds).
    const std::string& bytes() const { return m_bytes; }
    StringForm string_form() const { return m_form; }
    const Array& items() const;
    Array& items();
    const Dictionary& entries() const;
    // Dictionary lookup by key bytes; nullptr when absent.
    const Object* find(std::string_view key) const;
    std::uint32_t reference_number() const { return static_cast<std::uint32_t>(m_integer); }
    std::uint16_t reference_generation() const { return m_generation; }

    // The text the value was read from, when it was read and not changed since.
    const std::string& source() const { return m_source; }
    void set_source(std::string text) { m_source = std::move(text); }

    bool operator==(const Object& other) const;

private:
    // Arrays and dictionaries keep their elements apart: a content stream holds millions of
    // operands, nearly all numbers and names, and each would otherwise carry two empty
    // containers.
    struct Composite {
        Array items;
        Dictionary entries;
    };

    Kind m_kind = Kind::Null;
    StringForm m_form = StringForm::Literal;
    std::uint16_t m_generation = 0;
    float m_real = 0;
    std::int64_t m_integer = 0;   // integer, boolean, reference number
    std::string m_bytes;
    std::string m_source;
    std::unique_ptr<Composite> m_composite;  // arrays and dictionaries only
};

// PDF syntax for one object: its source text when it has one, else a canonical form.
std::string serialize(const Object& object);
// Shortest text of a 32-bit float that reads back as the same value, without exponent.
std::string format_real(float value);

std::ostream& operator<<(std::ostream& out, const Object& object);

}  // namespace pdf

/*
 * Turns loosely typed JSON into checked C++ values, or into an error text that says what was found
 * and what was expected. The free functions convert a single JSON value and know nothing of keys
 * or commands. The ArgReader methods look a key up, pass its value to one of them and wrap a
 * failure with the key and command name. The reader only points into the caller's JSON, so that
 * JSON must stay alive and unchanged while the reader, or a pointer it returned, is in use.
 */
#include "args.h"

#include <cmath>

namespace app {

namespace {

// Lives for the whole program because a reader given something other than an object keeps a
// pointer to it; a local empty object would leave that pointer dangling.
const ArgsJson k_empty_object = ArgsJson::object();

// How a JSON value is named in a type error, e.g. "floating point `1.5`", "string \"a\"".
std::string describe(const ArgsJson& v)
{
    switch (v.type()) {
    case ArgsJson::value_t::null: return "null";
    case ArgsJson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case ArgsJson::value_t::number_integer: return "integer `" + v.dump() + "`";
    case ArgsJson::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case ArgsJson::value_t::number_float: return "floating point `" + v.dump() + "`";
    case ArgsJson::value_t::string: return "string " + v.dump();
    case ArgsJson::value_t::array: return "sequence";
    case ArgsJson::value_t::object: return "map";
    default: return "value";
    }
}

// Accepts only values stored as unsigned integers, up to and including max. With max 65535, 65535
// passes, 70000 and -1 are an invalid value, and 1.0 is an invalid type because it is stored as
// floating point, even though it is whole.
std::expected<std::uint64_t, std::string> whole_number(const ArgsJson& v, std::uint64_t max, const char* expected)
{
    if (v.is_number_unsigned()) {
        std::uint64_t n = v.get<std::uint64_t>();
        if (n <= max)
            return n;
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + expected);
    }
    // is_number_integer is true for unsigned values too, so the unsigned case has to be handled
    // first; what arrives here is stored as signed.
    if (v.is_number_integer())
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + expected);
    return std::unexpected("invalid type: " + describe(v) + ", expected " + expected);
}

std::expected<float, std::string> to_float(const ArgsJson& v)
{
    if (v.is_number_unsigned())
        return static_cast<float>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return static_cast<float>(v.get<std::int64_t>());
    if (v.is_number_float())
        return static_cast<float>(v.get<double>());  // nearest float; beyond its range an infinity
    return std::unexpected("invalid type: " + describe(v) + ", expected f32");
}

std::expected<float, std::string> to_coordinate(const ArgsJson& v)
{
    auto number = to_float(v);
    if (!number)
        return number;
    // The limit is tested on the double, before rounding: 10000000.4 becomes 10000000 as a float
    // and would slip through if that were compared. Writing the test as a negated <= also refuses
    // NaN, for which every such comparison is false.
    if (!(std::fabs(v.get<double>()) <= k_max_coordinate))
        return std::unexpected("invalid value: " + describe(v) + ", expected a coordinate within ±10000000");
    return number;
}

std::expected<std::optional<std::string>, std::string> optional_text(const ArgsJson& v)
{
    // Null is a success holding an empty optional, distinct from a string of length zero.
    if (v.is_null())
        return std::optional<std::string>();
    if (v.is_string())
        return std::optional<std::string>(v.get<std::string>());
    return std::unexpected("invalid type: " + describe(v) + ", expected a string");
}

}  // namespace

std::expected<redact::RedactRect, std::string> rect_from_json(const ArgsJson& value)
{
    static const char* const keys[] = {"x", "y", "width", "height"};
    redact::RedactRect rect;
    // Runs parallel to keys, so both input forms fill the same field for the same index;
    // reordering one list without the other would swap coordinates.
    float* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    if (value.is_object()) {
        for (int i = 0; i < 4; ++i) {
            auto it = value.find(keys[i]);
            if (it == value.end())
                return std::unexpected(std::string("missing field `") + keys[i] + "`");
            auto number = to_coordinate(*it);
            if (!number)
                return std::unexpected(number.error());
            *fields[i] = *number;
        }
        // Unlike the four numbers, this key may be absent; a present value must still be null or a
        // string, or the whole rectangle fails.
        if (auto it = value.find("textToBlank"); it != value.end()) {
            auto text = optional_text(*it);
            if (!text)
                return std::unexpected(text.error());
            rect.text_to_blank = *text;
        }
        return redact::normalized(rect);
    }
    if (value.is_array()) {
        // The array form is positional: x, y, width, height, then the optional text. Thus
        // [10,20,30,40] and [10,20,30,40,null] are both accepted, while 3 or 6 elements fail
        // before any element is read.
        std::size_t n = value.size();
        if (n < 4)
            return std::unexpected("invalid length " + std::to_string(n) + ", expected struct RedactRect with 5 elements");
        if (n > 5)
            return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        for (int i = 0; i < 4; ++i) {
            auto number = to_coordinate(value[static_cast<std::size_t>(i)]);
            if (!number)
                return std::unexpected(number.error());
            *fields[i] = *number;
        }
        if (n == 5) {
            auto text = optional_text(value[4]);
            if (!text)
                return std::unexpected(text.error());
            rect.text_to_blank = *text;
        }
        return redact::normalized(rect);
    }
    return std::unexpected("invalid type: " + describe(value) + ", expected struct RedactRect");
}

// Keeps the address of args, not a copy, so a temporary must not be passed to a reader that
// outlives the statement.
ArgReader::ArgReader(std::string command, const ArgsJson& args)
    : m_command(std::move(command)), m_args(args.is_object() ? &args : &k_empty_object)
{
}

// The pointer returned leads into the caller's JSON. A key present with null counts as found here,
// so the required readers report null as a wrong type, not as a missing key.
std::expected<const ArgsJson*, std::string> ArgReader::value(const std::string& key) const
{
    auto it = m_args->find(key);
    if (it == m_args->end())
        return std::unexpected("command " + m_command + " missing required key " + key);
    return &*it;
}

std::string ArgReader::invalid(const std::string& key, const std::string& reason) const
{
    return "invalid args `" + key + "` for command `" + m_command + "`: " + reason;
}

std::expected<std::string, std::string> ArgReader::text(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    if (!(*v)->is_string())
        return std::unexpected(invalid(key, "invalid type: " + describe(**v) + ", expected a string"));
    return (*v)->get<std::string>();
}

std::expected<std::string, std::string> ArgReader::path(const std::string& key) const
{
    auto value = text(key);
    // A failure from text() already carries its full message and is passed on unchanged.
    if (value && value->find('\0') != std::string::npos)
        return std::unexpected(invalid(key, "a path cannot hold a NUL character"));
    return value;
}

std::expected<std::uint16_t, std::string> ArgReader::page_index(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    auto n = whole_number(**v, 65535, "u16");
    if (!n)
        return std::unexpected(invalid(key, n.error()));
    return static_cast<std::uint16_t>(*n);
}

std::expected<std::uint32_t, std::string> ArgReader::page_number(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    auto n = whole_number(**v, 4294967295u, "u32");
    if (!n)
        return std::unexpected(invalid(key, n.error()));
    return static_cast<std::uint32_t>(*n);
}

std::expected<float, std::string> ArgReader::number(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    // No range check follows, so 1e300 comes out as an infinity here, whereas coordinate() refuses
    // it.
    auto n = to_float(**v);
    if (!n)
        return std::unexpected(invalid(key, n.error()));
    return *n;
}

std::expected<float, std::string> ArgReader::coordinate(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    auto n = to_coordinate(**v);
    if (!n)
        return std::unexpected(invalid(key, n.error()));
    return *n;
}

std::expected<std::vector<redact::RedactRect>, std::string> ArgReader::rects(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    if (!(*v)->is_array())
        return std::unexpected(invalid(key, "invalid type: " + describe(**v) + ", expected a sequence"));
    std::vector<redact::RedactRect> rects;
    rects.reserve((*v)->size());
    // The first bad item fails the whole call; rectangles already converted are dropped, so a
    // caller never gets a partial list.
    for (const auto& item : **v) {
        auto rect = rect_from_json(item);
        if (!rect)
            return std::unexpected(invalid(key, rect.error()));
        rects.push_back(std::move(*rect));
    }
    return rects;
}

std::expected<std::vector<std::string>, std::string> ArgReader::optional_texts(const std::string& key) const
{
    auto it = m_args->find(key);
    // Looks the key up directly because value() would turn a missing key into an error.
    if (it == m_args->end() || it->is_null())
        return std::vector<std::string>();
    if (!it->is_array())
        return std::unexpected(invalid(key, "invalid type: " + describe(*it) + ", expected a sequence"));
    std::vector<std::string> texts;
    for (const auto& item : *it) {
        if (!item.is_string())
            return std::unexpected(invalid(key, "invalid type: " + describe(item) + ", expected a string"));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::expected<std::vector<const ArgsJson*>, std::string> ArgReader::objects(const std::string& key) const
{
    auto v = value(key);
    if (!v)
        return std::unexpected(v.error());
    if (!(*v)->is_array())
        return std::unexpected(invalid(key, "invalid type: " + describe(**v) + ", expected a sequence"));
    std::vector<const ArgsJson*> items;
    // Iterating by reference matters: the addresses collected are those of the elements inside the
    // caller's JSON, not of copies.
    for (const auto& item : **v) {
        if (!item.is_object())
            return std::unexpected(invalid(key, "invalid type: " + describe(item) + ", expected a map"));
        items.push_back(&item);
    }
    return items;
}

std::expected<bool, std::string> ArgReader::optional_flag(const std::string& key) const
{
    auto it = m_args->find(key);
    if (it == m_args->end() || it->is_null())
        return false;
    // There is no conversion from other types: 0, 1 and "true" are all refused.
    if (!it->is_boolean())
        return std::unexpected(invalid(key, "invalid type: " + describe(*it) + ", expected a boolean"));
    return it->get<bool>();
}

}  // namespace app

#include "redact/inline_images.h"

#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interpreter.h"
#include "pdf/filters.h"
#include "pdf/object.h"
#include "pdf/streams.h"
#include "redact/fax_codec.h"
#include "redact/image_codec.h"
#include "redact/image_data.h"
#include "redact/jbig2_codec.h"
#include "redact/placements.h"

namespace redact {

namespace {

using namespace imaging;

bool is_white(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// ---------------------------------------------------------------------------------------------
// Reading "BI … ID data EI"

struct InlineImage {
    pdf::Dictionary entries;  // as written: abbreviated or full keys
    std::string data;         // the bytes between "ID " and "EI"
};

// The first "ID" that stands between white space (or a delimiter) and white space: the same
// boundary the content parser used to find the end of the image.
std::optional<InlineImage> split_inline_image(const std::string& raw)
{
    if (raw.size() < 4 || raw.compare(0, 2, "BI") != 0 || raw.compare(raw.size() - 2, 2, "EI") != 0)
        return std::nullopt;
    std::size_t id = 2;
    for (;;) {
        id = raw.find("ID", id);
        if (id == std::string::npos)
            return std::nullopt;
        auto before = static_cast<unsigned char>(raw[id - 1]);
        bool after = id + 2 < raw.size() && is_white(static_cast<unsigned char>(raw[id + 2]));
        if ((is_white(before) || is_delimiter(before)) && after)
            break;
        id += 2;
    }
    // The white space in front of "EI" stays with the data: it may be the last sample byte of
    // unfiltered data, and every decoder ignores what follows the end of its data.
    std::size_t data_start = id + 3;
    std::size_t data_end = raw.size() - 2;
    if (data_start > data_end)
        return std::nullopt;

    // The dictionary part read by the content parser itself, as the operand of a stand-in operator.
    auto ops = pdf::parse_content("<<" + raw.substr(2, id - 2) + ">> x");
    if (ops.size() != 1 || ops[0].kind != pdf::OpKind::Operator || ops[0].op != "x" || ops[0].operands.size() != 1 ||
        !ops[0].operands[0].is_dictionary())
        return std::nullopt;
    return InlineImage{ops[0].operands[0].entries(), raw.substr(data_start, data_end - data_start)};
}

// The last entry under `key`, if any.
const pdf::Object* last_entry(const pdf::Dictionary& entries, std::string_view key)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}

// An entry under its full key or its abbreviated one (ISO 32000-1 Table 93). A dictionary that
// gives both, or one key twice, is read as viewers read it: the full key first, and of a key given
// twice the last.
const pdf::Object* entry(const pdf::Dictionary& entries, std::string_view short_key, std::string_view full_key)
{
    const pdf::Object* full = last_entry(entries, full_key);
    return full ? full : last_entry(entries, short_key);
}

// The abbreviated keys of an inline image's dictionary and their full keys.
constexpr std::pair<std::string_view, std::string_view> k_abbreviated_keys[] = {
    {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},       {"DP", "DecodeParms"}, {"F", "Filter"},
    {"H", "Height"},             {"IM", "ImageMask"},  {"I", "Interpolate"}, {"W", "Width"},        {"L", "Length"},
};

// Whether entry `index` is one that `entry` never reads: a key given again later, or an
// abbreviation whose full key is given too.
bool shadowed(const pdf::Dictionary& entries, std::size_t index)
{
    const std::string& key = entries[index].first;
    for (std::size_t later = index + 1; later < entries.size(); ++later)
        if (entries[later].first == key)
            return true;
    for (const auto& [abbreviation, full] : k_abbreviated_keys)
        if (key == abbreviation)
            return last_entry(entries, full) != nullptr;
    return false;
}


struct Filters {
    std::vector<std::string> names;     // full names, in order
    std::vector<pdf::Object> parms;     // each filter's parameters (null when none)
};

std::optional<Filters> read_filters(const pdf::Dictionary& entries)
{
    Filters filters;
    const pdf::Object* filter = entry(entries, "F", "Filter");
    std::vector<pdf::Object> items;
    if (filter && filter->is_name())
        items.push_back(*filter);
    else if (filter && filter->is_array())
        items = filter->items();
    else if (filter && !filter->is_null())
        return std::nullopt;
    const pdf::Object* parms = entry(entries, "DP", "DecodeParms");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_name())
            return std::nullopt;
        filters.names.push_back(pdf::full_filter_name(items[i].bytes()));
        pdf::Object own;
        if (parms && parms->is_array() && i < parms->items().size())
            own = parms->items()[i];
        else if (parms && parms->is_dictionary() && items.size() == 1)
            own = *parms;
        filters.parms.push_back(own.is_dictionary() ? own : pdf::Object::null());
    }
    return filters;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// The numbers, names and booleans of a parameter dictionary, as QPDF objects (the general
// filters take nothing else).
QPDFObjectHandle qpdf_parms(const pdf::Object& parms)
{
    if (!parms.is_dictionary())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : parms.entries()) {
        if (value.is_integer())
            copy.replaceKey("/" + key, QPDFObjectHandle::newInteger(value.integer_value()));
        else if (value.is_real())
            copy.replaceKey("/" + key, QPDFObjectHandle::newReal(value.number(), 6));
        else if (value.kind() == pdf::Object::Kind::Boolean)
            copy.replaceKey("/" + key, QPDFObjectHandle::newBool(value.boolean_value()));
        else if (value.is_name())
            copy.replaceKey("/" + key, QPDFObjectHandle::newName("/" + value.bytes()));
    }
    return copy;
}

// The data through the first `count` filters (all general ones, with their predictors), undone
// by QPDF in a scratch document; at most `limit` bytes. Nothing when the data does not decode or
// holds more than the limit.
std::optional<std::string> undo_filters(const std::string& data, const Filters& filters, std::size_t count,
                                        std::uint64_t limit, bool allow_longer)
{
    std::vector<QPDFObjectHandle> parms;
    for (std::size_t i = 0; i < count; ++i)
        parms.push_back(qpdf_parms(filters.parms[i]));
    auto decoded = undo_general_filters(data, std::span(filters.names).first(count), parms, limit);
    if (decoded.over_limit && !allow_longer)
        return std::nullopt;
    return std::move(decoded.data);
}

// ---------------------------------------------------------------------------------------------
// Image parameters

std::uint32_t dimension(const pdf::Object* value)
{
    if (!value || !value->is_number())
        return 0;
    return image_dimension(value->is_integer() ? static_cast<double>(value->integer_value()) : value->number());
}

struct RawLayout {
    SampleLayout layout;
    FillKind kind = FillKind::Neutral;
};

// A colour space that the page's resources name (their /ColorSpace dictionary), as an inline
// image may use it.
std::optional<ImageColour> resource_colour(QPDFObjectHandle colour_spaces, const std::string& name)
{
    if (!colour_spaces.isInitialized() || !colour_spaces.isDictionary())
        return std::nullopt;
    QPDFObjectHandle space = colour_spaces.getKey("/" + name);
    if (space.isNull())
        return std::nullopt;
    return image_colour(space);
}

// Components of an inline image's colour space (ISO 32000-1 8.9.7): the device spaces by name,
// the families given in full as arrays, and names of the page's colour space resources.
std::optional<RawLayout> raw_layout(const pdf::Dictionary& entries, QPDFObjectHandle colour_spaces)
{
    RawLayout result;
    result.layout.width = dimension(entry(entries, "W", "Width"));
    result.layout.height = dimension(entry(entries, "H", "Height"));
    const pdf::Object* bits = entry(entries, "BPC", "BitsPerComponent");
    const pdf::Object* mask = entry(entries, "IM", "ImageMask");
    if (mask && mask->kind() == pdf::Object::Kind::Boolean && mask->boolean_value()) {
        if (bits && !(bits->is_integer() && bits->integer_value() == 1))
            return std::nullopt;
        result.layout.components = 1;
        result.layout.bits = 1;
        return result;
    }
    if (!bits || !bits->is_integer())
        return std::nullopt;
    switch (bits->integer_value()) {
    case 1: case 2: case 4: case 8: case 16:
        result.layout.bits = static_cast<unsigned>(bits->integer_value());
        break;
    default:
        return std::nullopt;
    }
    const pdf::Object* space = entry(entries, "CS", "ColorSpace");
    if (!space)
        return std::nullopt;
    const pdf::Object* family = space;
    if (space->is_array()) {
        if (space->items().empty())
            return std::nullopt;
        family = &space->items()[0];
    }
    if (!family->is_name())
        return std::nullopt;
    const std::string& name = family->bytes();
    // Grey, or one palette index per pixel.
    if (name == "G" || name == "DeviceGray" ||
        (space->is_array() && (name == "CalGray" || name == "I" || name == "Indexed")))
        result.layout.components = 1;
    else if (name == "RGB" || name == "DeviceRGB" || (space->is_array() && (name == "CalRGB" || name == "Lab")))
        result.layout.components = 3;
    else if (name == "CMYK" || name == "DeviceCMYK")
        result = {{result.layout.width, result.layout.height, 4, result.layout.bits}, FillKind::Cmyk};
    else if (auto named = space->is_array() ? std::nullopt : resource_colour(colour_spaces, name))
        result = {{result.layout.width, result.layout.height, named->components, result.layout.bits}, named->kind};
    else
        return std::nullopt;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing the image back

std::string ascii_hex(std::string_view data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2 + data.size() / 32 + 1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        if (i % 64 == 63 && i + 1 < data.size())
            out += '\n';
    }
    out += '>';
    return out;
}

// "BI", the entries other than the filter, its parameters, the length and those no reader takes,
// "/F [/AHx /<filter>]",
// "ID", the data in hexadecimal, "EI". Hexadecimal digits can never spell "EI".
std::string write_inline_image(const pdf::Dictionary& entries, const std::string& filter, std::string_view data)
{
    std::string out = "BI";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, value] = entries[i];
        if (key == "F" || key == "Filter" || key == "DP" || key == "DecodeParms" || key == "L" || key == "Length" ||
            shadowed(entries, i))
            continue;
        out += ' ';
        out += pdf::serialize(pdf::Object::name(key));
        out += ' ';
        out += pdf::serialize(value);
    }
    out += " /F [/AHx /" + filter + "] ID ";
    out += ascii_hex(data);
    out += "\nEI";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Painting

// What became of one inline image: when painted, its data holds the image's new text.
using Outcome = ImageOutcome;

// The CCITTFaxDecode parameters (ISO 32000-1 Table 11); nothing when one of them makes no sense.
std::optional<FaxParams> fax_params(const pdf::Object& parms)
{
    if (!parms.is_dictionary())
        return FaxParams{};
    return read_fax_params([&](std::string_view key) {
        const pdf::Object* value = parms.find(std::string(key));
        if (!value || value->is_null())
            return ParamEntry{};
        if (value->is_integer())
            return ParamEntry{ParamEntry::Kind::Number, static_cast<double>(value->integer_value()), false};
        if (value->is_number())
            return ParamEntry{ParamEntry::Kind::Number, value->number(), false};
        if (value->kind() == pdf::Object::Kind::Boolean)
            return ParamEntry{ParamEntry::Kind::Boolean, 0, value->boolean_value()};
        return ParamEntry{ParamEntry::Kind::Other, 0, false};
    });
}

// The samples of raw, CCITT fax and JBIG2 images: what the filter chain gives, painted under the
// dictionary's layout and written back with [/AHx /Fl]; the other entries (/Decode among them) stay.
Outcome paint_samples_image(const InlineImage& image, const Filters& filters, const Matrix& ctm,
                            std::span<const RedactRect> marks, QPDFObjectHandle colour_spaces)
{
    const std::uint32_t width = dimension(entry(image.entries, "W", "Width"));
    const std::uint32_t height = dimension(entry(image.entries, "H", "Height"));
    if (width == 0 || height == 0) {
        if (pixel_rects(ctm, marks, 1, 1).empty())
            return missed();
        return unreadable("its /Width or /Height is missing or not positive");
    }
    auto rects = pixel_rects(ctm, marks, width, height);
    if (rects.empty())
        return missed();
    auto layout = raw_layout(image.entries, colour_spaces);
    if (!layout)
        return unreadable("its /BitsPerComponent or /ColorSpace cannot be used");
    auto expected = image_bytes(layout->layout);
    if (!expected)
        return unreadable("it is too large to decode");
    const bool scan = filter_path(filters.names) == FilterPath::Scan;
    std::optional<std::string> data;
    if (!scan) {
        data = undo_filters(image.data, filters, filters.names.size(), *expected, true);
        if (!data)
            return unreadable("its data is damaged");
    } else {
        const std::string& filter = filters.names.back();
        if (layout->layout.bits != 1 || layout->layout.components != 1)
            return unreadable("its " + filter + " data has one 1-bit component, not what its dictionary says");
        auto input = undo_filters(image.data, filters, filters.names.size() - 1, k_decode_limit, false);
        if (!input)
            return unreadable("the data in front of its " + filter + " filter is damaged");
        io::Result<std::string> decoded;
        if (filter == "CCITTFaxDecode") {
            auto params = fax_params(filters.parms.back());
            if (!params)
                return unreadable("its CCITTFaxDecode parameters cannot be used");
            if (params->rows == 0)
                params->rows = height;
            decoded = decode_fax(*input, *params, k_decode_limit);
        } else {
            // Inline images cannot refer to a /JBIG2Globals stream.
            auto bilevel = decode_jbig2(*input, {}, k_decode_limit);
            if (bilevel)
                decoded = std::move(bilevel->samples);
            else
                decoded = io::fail(std::move(bilevel.error()));
        }
        if (!decoded)
            return unreadable(decoded.error().text);
        data = std::move(*decoded);
    }
    auto compressed = paint_and_deflate(std::move(*data), layout->layout, *expected, rects, layout->kind);
    if (!compressed)
        return unreadable(compressed.error().text);
    return painted(write_inline_image(image.entries, "Fl", *compressed));
}

Outcome paint_jpeg_image(const InlineImage& image, const Filters& filters, const Matrix& ctm,
                   std::span<const RedactRect> marks)
{
    // Whether the image lies under a mark at all is told before anything is decoded.
    if (pixel_rects(ctm, marks, 1, 1).empty())
        return missed();
    auto file = undo_filters(image.data, filters, filters.names.size() - 1, k_decode_limit, false);
    if (!file)
        return unreadable("the data in front of its DCTDecode filter is damaged");
    ColorTransform transform = ColorTransform::Unspecified;
    const pdf::Object& dct = filters.parms.back();
    if (const pdf::Object* value = dct.is_dictionary() ? dct.find("ColorTransform") : nullptr;
        value && value->is_integer())
        transform = value->integer_value() == 0 ? ColorTransform::None : ColorTransform::YCbCr;
    Outcome outcome = repaint_jpeg(*file, transform, std::span(&ctm, 1), marks);
    if (outcome.result == ImageResult::Painted)
        outcome.data = write_inline_image(image.entries, "DCT", outcome.data);
    return outcome;
}

// The new text of an inline image that the marks cover, or why it stays as it is.
Outcome paint_inline_image(const std::string& raw, const Matrix& ctm, std::span<const RedactRect> marks,
                           QPDFObjectHandle colour_spaces)
{
    auto image = split_inline_image(raw);
    if (!image)
        return pixel_rects(ctm, marks, 1, 1).empty() ? missed() : unreadable("it cannot be read");
    auto filters = read_filters(image->entries);
    if (!filters)
        return pixel_rects(ctm, marks, 1, 1).empty() ? missed()
                                                      : unreadable("its /Filter is not a name or an array of names");
    const FilterPath path = filter_path(filters->names);
    if (path == FilterPath::RawSamples || path == FilterPath::Scan)
        return paint_samples_image(*image, *filters, ctm, marks, colour_spaces);
    if (path == FilterPath::Jpeg)
        return paint_jpeg_image(*image, *filters, ctm, marks);
    // JPXDecode (which inline images may not use), an unknown name or an image filter in the middle.
    if (pixel_rects(ctm, marks, 1, 1).empty())
        return missed();
    return unsupported("its filters (" + filter_list(filters->names) + ") are not ones this program decodes");
}

}  // namespace

ImageRedactionReport paint_inline_images(pdf::OperationList& ops, std::span<const pdf::Matrix> matrices,
                                         std::span<const RedactRect> rects, QPDFObjectHandle colour_spaces)
{
    ImageRedactionReport report;
    std::vector<RedactRect> drawn;
    for (const auto& rect : rects)
        if (!rect.text_to_blank)
            drawn.push_back(rect);
    if (drawn.empty())
        return report;
    std::size_t next = 0;
    for (auto& op : ops) {
        if (op.kind != pdf::OpKind::InlineImage)
            continue;
        if (next >= matrices.size())
            break;
        const pdf::Matrix& matrix = matrices[next++];
        Outcome outcome;
        try {
            outcome = paint_inline_image(op.raw, matrix, drawn, colour_spaces);
        } catch (const std::exception& e) {
            outcome = unreadable(std::string("it cannot be read (") + e.what() + ")");
        }
        if (outcome.result == ImageResult::Painted)
            op.raw = std::move(outcome.data);
        report.count(std::move(outcome), "inline image " + std::to_string(next));
    }
    return report;
}

pdf::OperationList redact_inline_images(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects)
{
    pdf::OperationList out(ops.begin(), ops.end());
    // Where each inline image is drawn; no resources are needed for that.
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_content(out, QPDFObjectHandle::newNull(), fonts, {}, {},
                                                  [](const pdf::Glyph&) { return false; });
    std::vector<pdf::Matrix> matrices;
    for (const auto& image : drawing.inline_images)
        matrices.push_back(image.matrix);
    paint_inline_images(out, matrices, rects);
    return out;
}

ImageRedactionReport paint_inline_images_of(QPDFObjectHandle holder, pdf::OperationList& ops,
                                            std::span<const pdf::Matrix> matrices, std::span<const RedactRect> rects)
{
    QPDFObjectHandle colour_spaces;
    try {
        QPDFObjectHandle resources = pdf::page_resources(holder);
        if (resources.isDictionary())
            colour_spaces = resources.getKey("/ColorSpace");
    } catch (const std::exception&) {
    }
    return paint_inline_images(ops, matrices, rects, colour_spaces);
}

}  // namespace redact

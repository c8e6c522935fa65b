/*
 * Turns QPDF objects into plain floats, strings and matrices, and finds the page they come from.
 * number_value does the numeric conversion for both array_number and stream_matrix, so a change to
 * what it accepts reaches boxes and matrices alike. The value readers test an object's kind before
 * asking for its value, and turn a std::exception raised on the way into their empty result or
 * fallback. Page lookups go through pdf::find_page, which takes a 0-based index.
 */
#include "inspect/pdf_values.h"

#include <cstdlib>
#include <limits>

#include <qpdf/Buffer.hh>

#include "pdf/streams.h"

namespace inspect {

io::Result<OpenedPage> open_page(const std::string& file_path, unsigned page_index)
{
    auto document = pdf::open_document(file_path);
    if (!document)
        return io::fail(std::move(document.error()).prefixed("Cannot open PDF: "));
    auto page = pdf::find_page(*document, page_index);
    if (!page)
        return io::fail(std::move(page.error()));
    return OpenedPage{std::move(*document), *page};
}

std::optional<float> number_value(QPDFObjectHandle object)
{
    try {
        // Beyond 24 significant bits the float rounds: 16777217 comes back as 16777216.
        if (object.isInteger())
            return static_cast<float>(object.getIntValue());
        if (object.isReal()) {
            std::string text = object.getRealValue();
            // Text too large for a float gives infinity, so a returned value is not necessarily
            // finite.
            return std::strtof(text.c_str(), nullptr);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

float array_number(QPDFObjectHandle array, int index, float fallback)
{
    try {
        if (array.isArray() && index >= 0 && index < array.getArrayNItems())
            if (auto value = number_value(array.getArrayItem(index)))
                return *value;
    } catch (const std::exception&) {
    }
    return fallback;
}

std::optional<std::string> name_value(QPDFObjectHandle object)
{
    try {
        // "/Widget" gives "Widget"; a bare "/" gives an empty string, which still counts as a
        // name.
        if (object.isName())
            return object.getName().substr(1);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string stream_bytes(QPDFObjectHandle stream)
{
    try {
        if (!stream.isStream())
            return {};
        // A failed decode and an exception both fall through to the stored bytes below.
        if (auto data = pdf::content_stream_data(stream))
            return std::move(*data);
    } catch (const std::exception&) {
    }
    return pdf::raw_stream_data(stream);
}

pdf::Matrix stream_matrix(QPDFObjectHandle stream)
{
    try {
        if (!stream.isStream())
            return {};
        QPDFObjectHandle array = stream.getDict().getKey("/Matrix");
        if (!array.isArray() || array.getArrayNItems() < 6)
            return {};
        float v[6];
        for (int i = 0; i < 6; ++i) {
            auto value = number_value(array.getArrayItem(i));
            // One bad entry discards the whole matrix, so values already read are never mixed with
            // defaults.
            if (!value)
                return {};
            v[i] = *value;
        }
        return {v[0], v[1], v[2], v[3], v[4], v[5]};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<QPDFObjectHandle> page_by_number(pdf::Document& document, std::uint64_t number)
{
    // Zero would wrap around in the subtraction below, and the upper bound keeps the cast from
    // cutting off high bits. Page 1 becomes index 0.
    if (number == 0 || number > std::numeric_limits<unsigned>::max())
        return std::nullopt;
    auto page = pdf::find_page(document, static_cast<unsigned>(number - 1));
    if (!page)
        return std::nullopt;
    return *page;
}

std::size_t parsed_operation_count(const pdf::OperationList& ops)
{
    std::size_t count = 0;
    for (const auto& op : ops)
        if (op.kind != pdf::OpKind::Opaque)
            ++count;
    return count;
}

}  // namespace inspect

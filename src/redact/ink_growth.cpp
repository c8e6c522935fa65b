#include "redact/ink_growth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/decode_budget.h"
#include "pdf/streams.h"
#include "redact/fax_codec.h"
#include "redact/image_codec.h"
#include "redact/image_data.h"
#include "redact/images.h"
#include "redact/jbig2_codec.h"
#include "redact/jpx_codec.h"

namespace redact {

namespace {

using imaging::Matrix;
using imaging::PixelRect;
using imaging::SampleLayout;

// How much darker than the paper the ink must be, on average, for a reach to hold ink at all: a
// quarter of the range. A reach of paper alone, or of a photograph's soft shades, grows nothing.
constexpr double k_min_contrast = 64;

// A character's width as a share of its line's height, when the mark does not say how many
// characters it holds.
constexpr float k_character_share = 0.6f;

// The widest gap between two letters of one word, as a part of the line's height: about an
// eighth (twice the rounded sixteenth). A space between words is two to three times that.
constexpr std::uint32_t k_letter_gap_share = 8;

// ---------------------------------------------------------------------------------------------
// The pure core

PixelRect bounding(const PixelRect& a, const PixelRect& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelRect clamped(const PixelRect& rect, const GrayImage& image)
{
    return {std::min(rect.x0, image.width), std::min(rect.y0, image.height), std::min(rect.x1, image.width),
            std::min(rect.y1, image.height)};
}

bool empty(const PixelRect& rect) { return rect.x0 >= rect.x1 || rect.y0 >= rect.y1; }

// Otsu's threshold over the window: the level that best splits its pixels into two classes
// (levels up to it, and above it). Nothing when the classes' means lie less than
// k_min_contrast apart, or all pixels are one level.
std::optional<std::uint8_t> ink_threshold(const GrayImage& image, const PixelRect& window)
{
    std::array<double, 256> histogram{};
    for (std::uint32_t y = window.y0; y < window.y1; ++y)
        for (std::uint32_t x = window.x0; x < window.x1; ++x)
            histogram.at(image.at(x, y)) += 1;
    double total = 0;
    double sum = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        total += histogram.at(level);
        sum += static_cast<double>(level) * histogram.at(level);
    }
    double below = 0;
    double below_sum = 0;
    double best = -1;
    std::optional<std::uint8_t> threshold;
    double contrast = 0;
    for (std::size_t level = 0; level + 1 < histogram.size(); ++level) {
        below += histogram.at(level);
        below_sum += static_cast<double>(level) * histogram.at(level);
        const double above = total - below;
        if (below == 0 || above == 0)
            continue;
        const double mean_below = below_sum / below;
        const double mean_above = (sum - below_sum) / above;
        const double spread = below * above * (mean_above - mean_below) * (mean_above - mean_below);
        if (spread > best) {
            best = spread;
            threshold = static_cast<std::uint8_t>(level);
            contrast = mean_above - mean_below;
        }
    }
    if (!threshold || contrast < k_min_contrast)
        return std::nullopt;
    return threshold;
}

// The window's pixels that are ink a word may grow over: dark, and not part of a dark run that
// crosses the window's edge along its row or its column (a rule that carries on outside).
std::vector<std::uint8_t> ink_mask(const GrayImage& image, const PixelRect& window, std::uint8_t threshold)
{
    auto dark = [&](std::uint32_t x, std::uint32_t y) { return image.at(x, y) <= threshold; };
    const std::uint32_t width = window.x1 - window.x0;
    const std::uint32_t height = window.y1 - window.y0;
    std::vector<std::uint8_t> mask(std::size_t{width} * height, 0);
    auto cell = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t& {
        return mask[std::size_t{y - window.y0} * width + (x - window.x0)];
    };
    for (std::uint32_t y = window.y0; y < window.y1; ++y)
        for (std::uint32_t x = window.x0; x < window.x1; ++x)
            cell(x, y) = dark(x, y) ? 1 : 0;

    for (std::uint32_t y = window.y0; y < window.y1; ++y) {
        std::uint32_t x = window.x0;
        while (x < window.x1) {
            if (!dark(x, y)) {
                ++x;
                continue;
            }
            const std::uint32_t start = x;
            while (x < window.x1 && dark(x, y))
                ++x;
            const bool crosses = (start == window.x0 && start > 0 && dark(start - 1, y))
                || (x == window.x1 && x < image.width && dark(x, y));
            if (crosses)
                for (std::uint32_t i = start; i < x; ++i)
                    cell(i, y) = 0;
        }
    }
    for (std::uint32_t x = window.x0; x < window.x1; ++x) {
        std::uint32_t y = window.y0;
        while (y < window.y1) {
            if (!dark(x, y)) {
                ++y;
                continue;
            }
            const std::uint32_t start = y;
            while (y < window.y1 && dark(x, y))
                ++y;
            const bool crosses = (start == window.y0 && start > 0 && dark(x, start - 1))
                || (y == window.y1 && y < image.height && dark(x, y));
            if (crosses)
                for (std::uint32_t i = start; i < y; ++i)
                    cell(x, i) = 0;
        }
    }
    return mask;
}

// The mask with every set cell grown into the square of `radius` cells around it, clipped to
// the grid: a running count along each row, then along each column, so the cost does not
// depend on the radius.
std::vector<std::uint8_t> dilated(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t radius)
{
    if (radius == 0)
        return mask;
    // Set cells of one line (`count` cells, `step` apart from `first`) spread along it.
    auto spread = [radius](const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, std::size_t first,
                           std::size_t step, std::uint32_t count) {
        std::uint32_t inside = 0;  // set cells within the radius ahead of the cell, and behind it
        for (std::uint32_t i = 0; i < count && i <= radius; ++i)
            inside += in[first + i * step] != 0 ? 1u : 0u;
        for (std::uint32_t i = 0; i < count; ++i) {
            out[first + i * step] = inside > 0 ? 1 : 0;
            if (i >= radius)
                inside -= in[first + (i - radius) * step] != 0 ? 1u : 0u;
            if (std::uint64_t{i} + radius + 1 < count)
                inside += in[first + (i + radius + 1) * step] != 0 ? 1u : 0u;
        }
    };
    std::vector<std::uint8_t> rows(mask.size(), 0);
    for (std::uint32_t y = 0; y < height; ++y)
        spread(mask, rows, std::size_t{y} * width, 1, width);
    std::vector<std::uint8_t> both(mask.size(), 0);
    for (std::uint32_t x = 0; x < width; ++x)
        spread(rows, both, x, width, height);
    return both;
}

// ---------------------------------------------------------------------------------------------
// Samples to luminance

enum class Colours { Gray, Rgb, Cmyk };

// Decoded samples and how to read them.
struct Samples {
    std::string data;
    SampleLayout layout;
    Colours colours = Colours::Gray;
    std::array<bool, 4> inverted{};     // a /Decode pair that runs from high to low
    std::vector<std::uint8_t> palette;  // an /Indexed space's luminance by index; empty for colours
};

unsigned components(Colours colours)
{
    switch (colours) {
    case Colours::Gray: return 1;
    case Colours::Rgb: return 3;
    case Colours::Cmyk: return 4;
    }
    return 1;
}

// The colour spaces whose components read as colours directly (ISO 32000-1 8.6.4, 8.6.5.2,
// 8.6.5.3, 8.6.5.5); nothing for those that need a lookup or a tint transform.
std::optional<Colours> colours_of(QPDFObjectHandle space)
{
    QPDFObjectHandle family = space;
    if (space.isArray() && space.getArrayNItems() >= 1)
        family = space.getArrayItem(0);
    if (!family.isName())
        return std::nullopt;
    const std::string name = family.getName();
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        return Colours::Gray;
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB")
        return Colours::Rgb;
    if (name == "/DeviceCMYK" || name == "/CMYK")
        return Colours::Cmyk;
    if (name == "/ICCBased") {
        auto colour = image_colour(space);
        if (!colour)
            return std::nullopt;
        switch (colour->components) {
        case 1: return Colours::Gray;
        case 3: return Colours::Rgb;
        case 4: return Colours::Cmyk;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The components whose /Decode pair (ISO 32000-1 Table 89) runs from high to low.
std::array<bool, 4> inverted_components(QPDFObjectHandle decode)
{
    std::array<bool, 4> inverted{};
    if (!decode.isArray())
        return inverted;
    for (int i = 0; i < 4 && 2 * i + 1 < decode.getArrayNItems(); ++i) {
        QPDFObjectHandle low = decode.getArrayItem(2 * i);
        QPDFObjectHandle high = decode.getArrayItem(2 * i + 1);
        if (low.isNumber() && high.isNumber())
            inverted.at(static_cast<std::size_t>(i)) = low.getNumericValue() > high.getNumericValue();
    }
    return inverted;
}

// The luminance of a colour of 0–255 components, CMYK as ink over white.
unsigned luminance(Colours colours, const std::array<unsigned, 4>& value)
{
    switch (colours) {
    case Colours::Gray: return value[0];
    case Colours::Rgb: return (77 * value[0] + 150 * value[1] + 29 * value[2]) >> 8;
    case Colours::Cmyk: {
        const unsigned ink = (77 * value[0] + 150 * value[1] + 29 * value[2]) / 256 + value[3];
        return 255 - std::min(ink, 255u);
    }
    }
    return value[0];
}

// The luminance of each entry of an /Indexed colour space's palette (ISO 32000-1 8.6.6.3), up
// to its highest index; nothing for a base space this step does not read or a palette shorter
// than its highest index needs.
std::optional<std::vector<std::uint8_t>> palette_luminance(QPDFObjectHandle space)
{
    if (!space.isArray() || space.getArrayNItems() != 4)
        return std::nullopt;
    QPDFObjectHandle family = space.getArrayItem(0);
    if (!family.isNameAndEquals("/Indexed") && !family.isNameAndEquals("/I"))
        return std::nullopt;
    auto base = colours_of(space.getArrayItem(1));
    QPDFObjectHandle highest = space.getArrayItem(2);
    if (!base || !highest.isInteger() || highest.getIntValue() < 0 || highest.getIntValue() > 255)
        return std::nullopt;
    QPDFObjectHandle lookup = space.getArrayItem(3);
    const auto entries = static_cast<std::size_t>(highest.getIntValue()) + 1;
    const unsigned count = components(*base);
    std::string table;
    if (lookup.isString()) {
        table = lookup.getStringValue();
    } else if (lookup.isStream()) {
        auto data = imaging::decode_within(lookup, entries * count);
        if (!data.data)
            return std::nullopt;
        table = std::move(*data.data);
    }
    if (table.size() < entries * count)
        return std::nullopt;
    std::vector<std::uint8_t> palette;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        std::array<unsigned, 4> value{};
        for (unsigned c = 0; c < count; ++c)
            value.at(c) = static_cast<unsigned char>(table[entry * count + c]);
        palette.push_back(static_cast<std::uint8_t>(luminance(*base, value)));
    }
    return palette;
}

// One sample as stored: the high byte of 16-bit samples.
unsigned raw_sample(const std::string& data, std::uint64_t row_start, std::uint64_t index, unsigned bits)
{
    auto byte = [&](std::uint64_t at) { return static_cast<unsigned>(static_cast<unsigned char>(data[at])); };
    switch (bits) {
    case 8: return byte(row_start + index);
    case 16: return byte(row_start + 2 * index);
    default: {
        const std::uint64_t bit = index * bits;
        return (byte(row_start + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    }
}

// One sample scaled to 0–255: smaller depths stretched.
unsigned sample_at(const std::string& data, std::uint64_t row_start, std::uint64_t index, unsigned bits)
{
    const unsigned value = raw_sample(data, row_start, index, bits);
    return bits >= 8 ? value : value * 255 / ((1u << bits) - 1);
}

// The luminance of the samples' pixels inside `crop` (which the grid holds), as a picture of the
// crop alone.
GrayImage gray_crop(const Samples& samples, const PixelRect& crop)
{
    const SampleLayout& layout = samples.layout;
    const unsigned count = layout.components;
    const std::uint64_t stride = imaging::row_bytes(layout);
    GrayImage gray{crop.x1 - crop.x0, crop.y1 - crop.y0, {}};
    gray.pixels.reserve(std::size_t{gray.width} * gray.height);
    std::array<unsigned, 4> value{};
    for (std::uint32_t y = crop.y0; y < crop.y1; ++y) {
        const std::uint64_t row = stride * y;
        for (std::uint32_t x = crop.x0; x < crop.x1; ++x) {
            if (!samples.palette.empty()) {
                const unsigned index = raw_sample(samples.data, row, x, layout.bits);
                gray.pixels.push_back(samples.palette.at(std::min<std::size_t>(index, samples.palette.size() - 1)));
                continue;
            }
            for (unsigned c = 0; c < count; ++c) {
                unsigned v = sample_at(samples.data, row, std::uint64_t{x} * count + c, layout.bits);
                value.at(c) = samples.inverted.at(c) ? 255 - v : v;
            }
            gray.pixels.push_back(static_cast<std::uint8_t>(luminance(samples.colours, value)));
        }
    }
    return gray;
}

// ---------------------------------------------------------------------------------------------
// Decoding an image XObject

// Each filter's /DecodeParms entry, null where it has none.
std::vector<QPDFObjectHandle> filter_parms(QPDFObjectHandle dict, std::size_t count)
{
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    std::vector<QPDFObjectHandle> out;
    for (std::size_t i = 0; i < count; ++i) {
        QPDFObjectHandle entry = QPDFObjectHandle::newNull();
        if (parms.isArray() && static_cast<int>(i) < parms.getArrayNItems())
            entry = parms.getArrayItem(static_cast<int>(i));
        else if (parms.isDictionary() && count == 1)
            entry = parms;
        out.push_back(entry.isDictionary() ? entry : QPDFObjectHandle::newNull());
    }
    return out;
}

// The data the last filter of the chain reads: the stored data through the general filters in
// front of it.
std::optional<std::string> last_filter_input(QPDFObjectHandle stream, std::span<const std::string> names,
                                             std::span<const QPDFObjectHandle> parms)
{
    std::vector<QPDFObjectHandle> leading;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        leading.push_back(imaging::portable_parms(parms[i]));
    auto data = imaging::undo_general_filters(pdf::raw_stream_data(stream), names.first(names.size() - 1), leading,
                                              imaging::k_decode_limit);
    if (data.over_limit)
        return std::nullopt;
    return std::move(data.data);
}

// The 1-bit rows CCITTFaxDecode or JBIG2Decode gives.
std::optional<std::string> decode_scan(QPDFObjectHandle stream, std::span<const std::string> names,
                                       std::span<const QPDFObjectHandle> parms, std::uint32_t height)
{
    auto input = last_filter_input(stream, names, parms);
    if (!input)
        return std::nullopt;
    QPDFObjectHandle last = parms.back();
    if (names.back() == "CCITTFaxDecode") {
        auto params = imaging::stream_fax_params(last);
        if (!params)
            return std::nullopt;
        if (params->rows == 0)
            params->rows = height;
        auto data = imaging::decode_fax(*input, *params, imaging::k_decode_limit);
        return data ? std::optional(std::move(*data)) : std::nullopt;
    }
    std::string globals;
    QPDFObjectHandle global_stream = last.isDictionary() ? last.getKey("/JBIG2Globals") : QPDFObjectHandle();
    if (global_stream.isInitialized() && global_stream.isStream()) {
        auto data = imaging::decode_within(global_stream, imaging::k_decode_limit);
        if (!data.data || data.over_limit)
            return std::nullopt;
        globals = std::move(*data.data);
    }
    auto image = imaging::decode_jbig2(*input, globals, imaging::k_decode_limit);
    return image ? std::optional(std::move(image->samples)) : std::nullopt;
}

// A JPEG 2000 picture's colours: the colour space of the dictionary, or else of the data, read
// from the first components that are not opacity. The data's own size and depth hold, and
// /Decode does not apply (ISO 32000-1 Table 89).
std::optional<Samples> decode_jpx_samples(QPDFObjectHandle stream, std::span<const std::string> names,
                                          std::span<const QPDFObjectHandle> parms, Samples samples)
{
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle stencil = dict.getKey("/ImageMask");
    if (stencil.isBool() && stencil.getBoolValue())
        return std::nullopt;  // a JPEG 2000 stencil mask is not allowed, and not read
    auto input = last_filter_input(stream, names, parms);
    if (!input)
        return std::nullopt;
    auto image = imaging::decode_jpx(*input, imaging::k_decode_limit);
    if (!image)
        return std::nullopt;
    if (dict.getKey("/ColorSpace").isNull()) {
        switch (image->colour) {
        case imaging::JpxColour::Gray: samples.colours = Colours::Gray; break;
        case imaging::JpxColour::Rgb: samples.colours = Colours::Rgb; break;
        case imaging::JpxColour::Cmyk: samples.colours = Colours::Cmyk; break;
        case imaging::JpxColour::Unknown: return std::nullopt;
        }
    }
    std::vector<unsigned> colours;
    for (unsigned c = 0; c < image->planes.size() && colours.size() < components(samples.colours); ++c)
        if (!image->alpha[c])
            colours.push_back(c);
    if (colours.size() < components(samples.colours))
        return std::nullopt;
    samples.data = imaging::interleave(*image, colours);
    samples.layout = {image->width, image->height, components(samples.colours), image->bits};
    samples.inverted = {};
    return samples;
}

// The colours and depth the dictionary gives, into `samples`; false for an image this step
// cannot read. A stencil mask's 0 samples are where it paints (ISO 32000-1 8.9.6.2): read as
// gray, they are the dark ones, as the fill behind a scanned page's text mask is.
bool read_sample_layout(QPDFObjectHandle dict, imaging::FilterPath path, Samples& samples)
{
    QPDFObjectHandle stencil = dict.getKey("/ImageMask");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (stencil.isBool() && stencil.getBoolValue()) {
        samples.layout.bits = 1;
    } else if (!(path == imaging::FilterPath::Jpx && space.isNull())) {
        // JPEG 2000 data may name its colour space and depth itself (Table 89).
        auto colours = colours_of(space);
        QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
        if (!colours && (path == imaging::FilterPath::RawSamples || path == imaging::FilterPath::Scan)
            && bits.isInteger() && bits.getIntValue() <= 8) {
            // Indices into a palette: one component, read through the palette, /Decode aside.
            if (auto palette = palette_luminance(space)) {
                samples.palette = std::move(*palette);
                samples.inverted = {};
                colours = Colours::Gray;
            }
        }
        if (!colours || (!bits.isInteger() && path != imaging::FilterPath::Jpx))
            return false;
        samples.colours = *colours;
        if (bits.isInteger())
            samples.layout.bits = static_cast<unsigned>(std::clamp<long long>(bits.getIntValue(), 0, 32));
    }
    samples.layout.components = components(samples.colours);
    return true;
}

std::optional<Samples> decode_jpeg_samples(QPDFObjectHandle stream, std::span<const std::string> names,
                                           std::span<const QPDFObjectHandle> parms, Samples samples)
{
    auto file = last_filter_input(stream, names, parms);
    if (!file)
        return std::nullopt;
    imaging::ColorTransform transform = imaging::ColorTransform::Unspecified;
    QPDFObjectHandle dct = parms.back();
    if (dct.isDictionary() && dct.getKey("/ColorTransform").isInteger())
        transform = dct.getKey("/ColorTransform").getIntValue() == 0 ? imaging::ColorTransform::None
                                                                     : imaging::ColorTransform::YCbCr;
    auto image = imaging::decode_jpeg(*file, transform, imaging::k_decode_limit);
    if (!image)
        return std::nullopt;
    // The picture's own size and components count, whatever the dictionary says.
    samples.layout = image->layout();
    switch (image->components) {
    case 1: samples.colours = Colours::Gray; break;
    case 3: samples.colours = Colours::Rgb; break;
    case 4:
        // Adobe applications store CMYK inverted and mark the file; a /Decode of the
        // dictionary, when there is one, says how to read the samples instead.
        samples.colours = Colours::Cmyk;
        if (image->adobe_marker && stream.getDict().getKey("/Decode").isNull())
            samples.inverted = {true, true, true, true};
        break;
    default: return std::nullopt;
    }
    samples.data = std::move(image->samples);
    return samples;
}

// Samples stored whole (unfiltered, or through general filters) or as a 1-bit scan.
std::optional<Samples> decode_plain_samples(QPDFObjectHandle stream, std::span<const std::string> names,
                                            std::span<const QPDFObjectHandle> parms, imaging::FilterPath path,
                                            Samples samples)
{
    if (path == imaging::FilterPath::Scan && (samples.layout.bits != 1 || samples.layout.components != 1))
        return std::nullopt;
    auto expected = imaging::image_bytes(samples.layout);
    if (!expected)
        return std::nullopt;
    auto data = path == imaging::FilterPath::Scan
                    ? decode_scan(stream, names, parms, samples.layout.height)
                    : imaging::decode_within(stream, *expected, imaging::SizeHint::Exact).data;
    if (!data || data->size() < *expected)
        return std::nullopt;
    samples.data = std::move(*data);
    return samples;
}

// The image's samples, decoded within the decode limit; nothing for an image this step cannot read.
std::optional<Samples> decode_samples(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return std::nullopt;
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    if (!width.isNumber() || !height.isNumber())
        return std::nullopt;
    Samples samples;
    samples.layout.width = imaging::image_dimension(width.getNumericValue());
    samples.layout.height = imaging::image_dimension(height.getNumericValue());
    samples.inverted = inverted_components(dict.getKey("/Decode"));

    const std::vector<std::string> names = pdf::stream_filters(stream);
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() ? filter.getArrayNItems() != static_cast<int>(names.size())
                         : !filter.isNull() && !filter.isName())
        return std::nullopt;
    const std::vector<QPDFObjectHandle> parms = filter_parms(dict, names.size());
    const imaging::FilterPath path = imaging::filter_path(names);
    if (!read_sample_layout(dict, path, samples))
        return std::nullopt;

    switch (path) {
    case imaging::FilterPath::RawSamples:
    case imaging::FilterPath::Scan: return decode_plain_samples(stream, names, parms, path, std::move(samples));
    case imaging::FilterPath::Jpeg: return decode_jpeg_samples(stream, names, parms, std::move(samples));
    case imaging::FilterPath::Jpx: return decode_jpx_samples(stream, names, parms, std::move(samples));
    case imaging::FilterPath::Unsupported: break;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Page space

// The page area of pixels of a width × height grid drawn under `placement` (the bounds of the
// corners mapped from the image's unit square), within `reach`: a pixel may be larger than the
// reach when a small picture is drawn large. Nothing when they do not meet.
std::optional<RedactRect> page_area(const Matrix& placement, const PixelRect& pixels, std::uint32_t width,
                                    std::uint32_t height, const RedactRect& reach)
{
    const double w = width;
    const double h = height;
    const double us[2] = {pixels.x0 / w, pixels.x1 / w};
    const double vs[2] = {1 - pixels.y0 / h, 1 - pixels.y1 / h};
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (double u : us)
        for (double v : vs) {
            pdf::Point p = pdf::apply(placement, {u, v});
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    x0 = std::max(x0, double{reach.x});
    y0 = std::max(y0, double{reach.y});
    x1 = std::min(x1, double{reach.x} + reach.width);
    y1 = std::min(y1, double{reach.y} + reach.height);
    if (!(x0 < x1 && y0 < y1))
        return std::nullopt;
    return RedactRect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                      static_cast<float>(y1 - y0), std::nullopt};
}

// `mark` widened to cover `area` too; its text stays.
RedactRect joined(RedactRect mark, const RedactRect& area)
{
    const float x0 = std::min(mark.x, area.x);
    const float y0 = std::min(mark.y, area.y);
    const float x1 = std::max(mark.x + mark.width, area.x + area.width);
    const float y1 = std::max(mark.y + mark.height, area.y + area.height);
    mark.x = x0;
    mark.y = y0;
    mark.width = x1 - x0;
    mark.height = y1 - y0;
    return mark;
}

// Characters in UTF-8 text: the bytes that do not continue a sequence.
std::size_t character_count(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool finite(const Matrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e)
        && std::isfinite(m.f);
}

std::uint32_t listed_dimension(QPDFObjectHandle value)
{
    return value.isNumber() ? imaging::image_dimension(value.getNumericValue()) : 0;
}

// The seed and reach of one mark over one placement, on the grid.
struct Seed {
    PixelRect seed;
    PixelRect reach;
};

std::optional<Seed> seed_of(const Matrix& placement, const RedactRect& mark, const SampleLayout& layout)
{
    auto seed = imaging::pixel_rect(placement, mark, layout.width, layout.height);
    if (!seed)
        return std::nullopt;
    auto reach = imaging::pixel_rect(placement, ink_reach(mark), layout.width, layout.height);
    return Seed{*seed, reach ? *reach : *seed};
}

// A rectangle of the grid on the crop that starts at `crop`'s corner, and back.
PixelRect on_crop(const PixelRect& rect, const PixelRect& crop)
{
    return {rect.x0 - crop.x0, rect.y0 - crop.y0, rect.x1 - crop.x0, rect.y1 - crop.y0};
}

PixelRect on_grid(const PixelRect& rect, const PixelRect& crop)
{
    return {rect.x0 + crop.x0, rect.y0 + crop.y0, rect.x1 + crop.x0, rect.y1 + crop.y0};
}

// Grows every mark over one image drawn under `placements`, joining the page area of what it
// reaches to the mark's entry in `grown`.
void grow_over_image(QPDFObjectHandle image, std::span<const Matrix> placements, std::span<const RedactRect> marks,
                     std::vector<RedactRect>& grown)
{
    QPDFObjectHandle dict = image.getDict();
    const SampleLayout listed{listed_dimension(dict.getKey("/Width")), listed_dimension(dict.getKey("/Height"))};
    if (listed.width == 0 || listed.height == 0)
        return;
    // Whether any mark lies over the image is told from its dictionary, before a byte is decoded.
    const bool under_a_mark = std::any_of(placements.begin(), placements.end(), [&](const Matrix& placement) {
        return std::any_of(marks.begin(), marks.end(),
                           [&](const RedactRect& mark) { return seed_of(placement, mark, listed).has_value(); });
    });
    if (!under_a_mark)
        return;
    auto samples = decode_samples(image);
    if (!samples)
        return;
    const SampleLayout& layout = samples->layout;
    for (const Matrix& placement : placements) {
        for (std::size_t i = 0; i < marks.size(); ++i) {
            auto seed = seed_of(placement, marks[i], layout);
            if (!seed)
                continue;
            // The window and one pixel around it, so that a dark run crossing the window's edge is
            // seen to go on.
            PixelRect crop = bounding(seed->seed, seed->reach);
            crop.x0 = crop.x0 > 0 ? crop.x0 - 1 : 0;
            crop.y0 = crop.y0 > 0 ? crop.y0 - 1 : 0;
            crop.x1 = crop.x1 < layout.width ? crop.x1 + 1 : layout.width;
            crop.y1 = crop.y1 < layout.height ? crop.y1 + 1 : layout.height;
            if (std::uint64_t{crop.x1 - crop.x0} * (crop.y1 - crop.y0) > imaging::k_decode_limit)
                continue;
            const GrayImage gray = gray_crop(*samples, crop);
            const PixelRect start = on_crop(seed->seed, crop);
            const PixelRect result = grow_over_ink(gray, start, on_crop(seed->reach, crop));
            if (result == start)
                continue;
            auto area = page_area(placement, on_grid(result, crop), layout.width, layout.height, ink_reach(marks[i]));
            if (area)
                grown[i] = joined(grown[i], *area);
        }
    }
}

}  // namespace

RedactRect ink_reach(const RedactRect& source)
{
    RedactRect mark = normalized(source);
    float character = mark.height * k_character_share;
    if (mark.text_to_blank && !mark.text_to_blank->empty())
        character = mark.width / static_cast<float>(character_count(*mark.text_to_blank));
    mark.x -= character;
    mark.width += 2 * character;
    mark.y -= mark.height / 2;
    mark.height *= 2;
    return mark;
}

PixelRect grow_over_ink(const GrayImage& image, const PixelRect& seed, const PixelRect& reach)
{
    if (image.pixels.size() < std::size_t{image.width} * image.height)
        return seed;
    const PixelRect start = clamped(seed, image);
    const PixelRect window = clamped(bounding(seed, reach), image);
    // Cells of the window are counted in 32 bits.
    if (empty(start) || empty(window)
        || std::uint64_t{window.x1 - window.x0} * (window.y1 - window.y0) > std::numeric_limits<std::uint32_t>::max())
        return seed;
    auto threshold = ink_threshold(image, window);
    if (!threshold)
        return seed;
    std::vector<std::uint8_t> ink = ink_mask(image, window, *threshold);

    // Letters of one word stand a little apart, words further. Ink grown by half the letter gap
    // on every side closes the gaps within a word and leaves those between words open; what the
    // seed's ink touches there is reached, and the ink under it counts.
    const std::uint32_t width = window.x1 - window.x0;
    const std::uint32_t height = window.y1 - window.y0;
    const std::uint32_t line = std::min(start.x1 - start.x0, start.y1 - start.y0);
    std::vector<std::uint8_t> joined
        = dilated(ink, width, height, (line + k_letter_gap_share) / (2 * k_letter_gap_share));
    auto index = [&](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint32_t>(y * width + x); };
    std::vector<std::uint32_t> pending;
    for (std::uint32_t y = start.y0 - window.y0; y < start.y1 - window.y0; ++y)
        for (std::uint32_t x = start.x0 - window.x0; x < start.x1 - window.x0; ++x)
            if (ink[index(x, y)] != 0 && joined[index(x, y)] == 1) {
                joined[index(x, y)] = 2;
                pending.push_back(index(x, y));
            }
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        const std::uint32_t x = at % width;
        const std::uint32_t y = at / width;
        for (std::uint32_t ny = y > 0 ? y - 1 : 0; ny <= y + 1 && ny < height; ++ny)
            for (std::uint32_t nx = x > 0 ? x - 1 : 0; nx <= x + 1 && nx < width; ++nx)
                if (joined[index(nx, ny)] == 1) {
                    joined[index(nx, ny)] = 2;
                    pending.push_back(index(nx, ny));
                }
    }
    PixelRect grown = seed;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (ink[index(x, y)] != 0 && joined[index(x, y)] == 2)
                grown = bounding(grown, {window.x0 + x, window.y0 + y, window.x0 + x + 1, window.y0 + y + 1});
    return grown;
}

std::vector<RedactRect> grow_to_ink(std::span<const imaging::ImagePlacement> images, std::span<const RedactRect> marks)
{
    std::vector<RedactRect> grown(marks.begin(), marks.end());
    if (marks.empty() || pdf::decode_budget_spent())
        return grown;
    // Each image object is decoded once, however often the page draws it. An image's stencil
    // mask (/Mask given as a stream, ISO 32000-1 8.9.6.3) covers the same unit square; in a scan
    // split into layers it is the one that holds the letters' shapes, over a flat colour.
    struct Group {
        QPDFObjectHandle image;
        std::vector<Matrix> placements;
    };
    std::vector<Group> groups;
    std::map<QPDFObjGen, std::size_t> index;
    auto add = [&](QPDFObjectHandle image, const Matrix& matrix) {
        if (image.isIndirect()) {
            auto [found, inserted] = index.emplace(image.getObjGen(), groups.size());
            if (!inserted) {
                groups[found->second].placements.push_back(matrix);
                return;
            }
        }
        groups.push_back({image, {matrix}});
    };
    for (const auto& placement : images) {
        if (!finite(placement.matrix))
            continue;
        try {
            QPDFObjectHandle image = placement.image;
            add(image, placement.matrix);
            QPDFObjectHandle mask = image.isStream() ? image.getDict().getKey("/Mask") : QPDFObjectHandle::newNull();
            if (mask.isStream())
                add(mask, placement.matrix);
        } catch (const std::exception&) {
        }
    }
    for (const auto& group : groups) {
        // What cannot be read leaves the marks as they were; what was grown before it stays.
        std::vector<RedactRect> attempt = grown;
        try {
            grow_over_image(group.image, group.placements, marks, attempt);
            grown = std::move(attempt);
        } catch (const std::exception&) {
        }
    }
    return grown;
}

}  // namespace redact

#include "redact/images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/QPDF.hh>
#include <zlib.h>

#include "pdf/filters.h"
#include "pdf/streams.h"
#include "redact/fax_codec.h"
#include "redact/image_codec.h"
#include "redact/image_data.h"
#include "redact/jbig2_codec.h"
#include "redact/jpx_codec.h"
#include "redact/placements.h"

namespace redact {

namespace {

using namespace imaging;

// Raw deflate without the zlib header, as some producers write FlateDecode data; stops at `limit`.
std::optional<std::string> inflate_raw(std::string_view data, std::uint64_t limit)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
    unsigned char chunk[1 << 16];
    int status = Z_OK;
    while (status == Z_OK && out.size() < limit) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        std::size_t produced = sizeof chunk - z.avail_out;
        out.append(reinterpret_cast<const char*>(chunk),
                   static_cast<std::size_t>(std::min<std::uint64_t>(produced, limit - out.size())));
        if (status == Z_BUF_ERROR && produced > 0)
            status = Z_OK;  // more output room was all it needed
    }
    inflateEnd(&z);
    if (out.empty() && status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Filters

using Outcome = ImageOutcome;

// Scan: CCITT fax or JBIG2, whose output is 1-bit samples painted like raw ones.
enum class Path { RawSamples, Jpeg, Scan, Jpx, Unsupported, Unreadable };

struct FilterPlan {
    Path path = Path::Unreadable;
    std::vector<std::string> names;         // full filter names, in order
    std::vector<QPDFObjectHandle> parms;    // each filter's /DecodeParms entry (null when none)
    ColorTransform transform = ColorTransform::Unspecified;
};


FilterPlan plan_filters(QPDFObjectHandle dict)
{
    FilterPlan plan;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    std::vector<QPDFObjectHandle> items;
    if (filter.isName()) {
        items.push_back(filter);
    } else if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i)
            items.push_back(filter.getArrayItem(i));
    } else if (!filter.isNull()) {
        return plan;  // a /Filter that is neither a name nor an array
    }
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].isName())
            return plan;
        plan.names.push_back(pdf::full_filter_name(items[i].getName().substr(1)));
        QPDFObjectHandle entry = QPDFObjectHandle::newNull();
        if (parms.isArray() && static_cast<int>(i) < parms.getArrayNItems())
            entry = parms.getArrayItem(static_cast<int>(i));
        else if (parms.isDictionary() && items.size() == 1)
            entry = parms;
        plan.parms.push_back(entry.isDictionary() ? entry : QPDFObjectHandle::newNull());
    }
    switch (filter_path(plan.names)) {
    case FilterPath::RawSamples:
        plan.path = Path::RawSamples;
        break;
    case FilterPath::Jpeg: {
        plan.path = Path::Jpeg;
        QPDFObjectHandle dct = plan.parms.back();
        if (dct.isDictionary() && dct.getKey("/ColorTransform").isInteger())
            plan.transform = dct.getKey("/ColorTransform").getIntValue() == 0 ? ColorTransform::None
                                                                               : ColorTransform::YCbCr;
        break;
    }
    case FilterPath::Scan:
        plan.path = Path::Scan;
        break;
    case FilterPath::Jpx:
        plan.path = Path::Jpx;
        break;
    case FilterPath::Unsupported:
        plan.path = Path::Unsupported;
        break;
    }
    return plan;
}

bool has_predictor(const FilterPlan& plan)
{
    for (QPDFObjectHandle parms : plan.parms)
        if (parms.isDictionary() && parms.getKey("/Predictor").isInteger() &&
            parms.getKey("/Predictor").getIntValue() > 1)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Image dictionaries

// /Width and /Height: integer or real, fractions dropped, saturated to 32 bits; anything else 0.
std::uint32_t dimension(QPDFObjectHandle value)
{
    if (!value.isNumber())
        return 0;
    return image_dimension(value.getNumericValue());
}

// The number of colour components of an image colour space (ISO 32000-1 8.6); nothing for a
// colour space that an image cannot use or that makes no sense.
std::optional<ImageColour> colour_layout(QPDFObjectHandle space)
{
    QPDFObjectHandle family = space;
    if (space.isArray()) {
        if (space.getArrayNItems() < 1)
            return std::nullopt;
        family = space.getArrayItem(0);
    }
    if (!family.isName())
        return std::nullopt;
    const std::string name = family.getName();
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        return ImageColour{1};
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB" || name == "/Lab")
        return ImageColour{3};
    if (name == "/DeviceCMYK" || name == "/CMYK")
        return ImageColour{4, FillKind::Cmyk};
    if (!space.isArray())
        return std::nullopt;  // the remaining families need their parameters
    if (name == "/Indexed" || name == "/I" || name == "/Separation")
        return ImageColour{1};
    if (name == "/ICCBased" && space.getArrayNItems() >= 2) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream())
            return std::nullopt;
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        if (!n.isInteger())
            return std::nullopt;
        switch (n.getIntValue()) {  // Table 66: 1, 3 or 4
        case 1: return ImageColour{1};
        case 3: return ImageColour{3};
        case 4: return ImageColour{4, FillKind::Cmyk};
        default: return std::nullopt;
        }
    }
    if (name == "/DeviceN" && space.getArrayNItems() >= 2) {
        QPDFObjectHandle names = space.getArrayItem(1);
        if (!names.isArray())
            return std::nullopt;
        int count = names.getArrayNItems();
        if (count < 1 || count > 32)  // Annex C: at most 32 colourants
            return std::nullopt;
        return ImageColour{static_cast<unsigned>(count)};
    }
    return std::nullopt;
}

struct RawImage {
    SampleLayout layout;
    FillKind kind = FillKind::Neutral;
};

// The sample layout of an image XObject (ISO 32000-1 Table 89), or nothing when it makes no sense.
std::optional<RawImage> raw_image(QPDFObjectHandle dict)
{
    RawImage image;
    image.layout.width = dimension(dict.getKey("/Width"));
    image.layout.height = dimension(dict.getKey("/Height"));
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue()) {
        // A stencil mask: one bit per pixel; /BitsPerComponent, when present, must say so.
        if (!bits.isNull() && !(bits.isInteger() && bits.getIntValue() == 1))
            return std::nullopt;
        image.layout.components = 1;
        image.layout.bits = 1;
        return image;
    }
    if (!bits.isInteger())
        return std::nullopt;
    switch (bits.getIntValue()) {
    case 1: case 2: case 4: case 8: case 16:
        image.layout.bits = static_cast<unsigned>(bits.getIntValue());
        break;
    default:
        return std::nullopt;
    }
    auto colour = colour_layout(dict.getKey("/ColorSpace"));
    if (!colour)
        return std::nullopt;
    image.layout.components = colour->components;
    image.kind = colour->kind;
    return image;
}

// ---------------------------------------------------------------------------------------------
// The paths

const char* const k_bad_layout = "its /BitsPerComponent, /ColorSpace or size cannot be used";

// Paints the filter chain's output (`data`, which may run longer than the grid) and stores it
// with FlateDecode alone; the rest of the dictionary, /Decode included, stays as it was.
Outcome paint_and_store(QPDFObjectHandle stream, const RawImage& image, std::uint64_t expected, std::string data,
                        std::span<const PixelRect> rects)
{
    auto compressed = paint_and_deflate(std::move(data), image.layout, expected, rects, image.kind);
    if (!compressed)
        return unreadable(compressed.error().text);
    pdf::store_image_stream(stream, *compressed, "FlateDecode");
    return painted();
}

Outcome redact_raw_samples(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const PixelRect> rects)
{
    auto image = raw_image(stream.getDict());
    if (!image)
        return unreadable(k_bad_layout);
    auto expected = image_bytes(image->layout);
    if (!expected)
        return unreadable("it is too large to decode");  // refused before any byte is decoded
    auto data = decode_within(stream, *expected, SizeHint::Exact).data;
    if (!data && plan.names.size() == 1 && plan.names[0] == "FlateDecode" && !has_predictor(plan))
        data = inflate_raw(pdf::raw_stream_data(stream), *expected);
    if (!data)
        return unreadable("its data is damaged");
    return paint_and_store(stream, *image, *expected, std::move(*data), rects);
}

// What the image filter at the end of the chain reads: the raw data, or the data through the
// general filters that stand in front of it (undone by QPDF in a scratch document).
std::optional<std::string> image_filter_input(QPDFObjectHandle stream, const FilterPlan& plan)
{
    std::vector<QPDFObjectHandle> parms;
    for (std::size_t i = 0; i + 1 < plan.names.size(); ++i)
        parms.push_back(portable_parms(plan.parms[i]));
    auto data = undo_general_filters(pdf::raw_stream_data(stream),
                                     std::span(plan.names).first(plan.names.size() - 1), parms, k_decode_limit);
    if (data.over_limit)
        return std::nullopt;
    return std::move(data.data);
}

Outcome store_jpeg(QPDFObjectHandle stream, Outcome outcome)
{
    if (outcome.result == ImageResult::Painted)
        pdf::store_image_stream(stream, outcome.data, "DCTDecode");
    return outcome;
}

Outcome redact_jpeg(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const Matrix> placements,
                    std::span<const RedactRect> marks)
{
    auto file = image_filter_input(stream, plan);
    if (!file)
        return unreadable("the data in front of its DCTDecode filter is damaged");
    return store_jpeg(stream, repaint_jpeg(*file, plan.transform, placements, marks));
}

// The bytes CCITTFaxDecode or JBIG2Decode gives for the image: 1-bit rows.
io::Result<std::string> decode_scan(QPDFObjectHandle stream, const FilterPlan& plan, std::uint32_t height)
{
    const std::string& filter = plan.names.back();
    auto input = image_filter_input(stream, plan);
    if (!input)
        return io::fail(io::ErrorKind::InvalidDocument, "the data in front of its " + filter + " filter is damaged");
    QPDFObjectHandle parms = plan.parms.back();
    if (filter == "CCITTFaxDecode") {
        auto params = stream_fax_params(parms);
        if (!params)
            return io::fail(io::ErrorKind::InvalidDocument, "its CCITTFaxDecode parameters cannot be used");
        if (params->rows == 0)
            params->rows = height;
        return decode_fax(*input, *params, k_decode_limit);
    }
    std::string globals;
    QPDFObjectHandle global_stream = parms.isDictionary() ? parms.getKey("/JBIG2Globals") : QPDFObjectHandle();
    if (global_stream.isInitialized() && global_stream.isStream()) {
        auto data = decode_within(global_stream, k_decode_limit);
        if (!data.data || data.over_limit)
            return io::fail(io::ErrorKind::InvalidDocument, "its /JBIG2Globals stream cannot be read");
        globals = std::move(*data.data);
    }
    auto image = decode_jbig2(*input, globals, k_decode_limit);
    if (!image)
        return io::fail(std::move(image.error()));
    return std::move(image->samples);
}

// CCITT fax and JBIG2 images: the filter's output is painted like raw 1-bit samples, laid out by
// the dictionary as viewers lay it out, and stored with FlateDecode.
Outcome redact_scan(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const PixelRect> rects)
{
    auto image = raw_image(stream.getDict());
    if (!image)
        return unreadable(k_bad_layout);
    if (image->layout.bits != 1 || image->layout.components != 1)
        return unreadable("its " + plan.names.back() + " data has one 1-bit component, not what its dictionary says");
    auto expected = image_bytes(image->layout);
    if (!expected)
        return unreadable("it is too large to decode");
    auto data = decode_scan(stream, plan, image->layout.height);
    if (!data)
        return unreadable(data.error().text);
    return paint_and_store(stream, *image, *expected, std::move(*data), rects);
}

// The colour space a JPEG 2000 image is stored with: the dictionary's, which wins over the
// data's (ISO 32000-1 Table 89, /ColorSpace), else the one its data names, which is then written
// into the dictionary (`space_name`).
struct JpxColourSpace {
    ImageColour colour;
    std::string space_name;  // empty: the dictionary's stays
};

std::expected<JpxColourSpace, std::string> jpx_colour_space(QPDFObjectHandle space, const JpxImage& image)
{
    if (!space.isNull()) {
        auto layout = colour_layout(space);
        if (!layout)
            return std::unexpected("its /ColorSpace cannot be used");
        return JpxColourSpace{*layout, {}};
    }
    switch (image.colour) {
    case JpxColour::Gray: return JpxColourSpace{{1}, "/DeviceGray"};
    case JpxColour::Rgb: return JpxColourSpace{{3}, "/DeviceRGB"};
    case JpxColour::Cmyk: return JpxColourSpace{{4, FillKind::Cmyk}, "/DeviceCMYK"};
    case JpxColour::Unknown: break;
    }
    return std::unexpected("its JPEG 2000 data names no colour space this program knows");
}

// Which of a JPEG 2000 image's components are its colours and which its opacity.
struct JpxChannels {
    std::vector<unsigned> colours;
    std::optional<unsigned> opacity;
};

// The colours are the first components not marked as opacity; the opacity is the first one
// marked so, or else the first component past the colours.
std::expected<JpxChannels, std::string> jpx_channels(const JpxImage& image, unsigned colour_components)
{
    JpxChannels channels;
    std::optional<unsigned> extra;
    for (unsigned c = 0; c < image.planes.size(); ++c) {
        if (image.alpha[c]) {
            if (!channels.opacity)
                channels.opacity = c;
        } else if (channels.colours.size() < colour_components) {
            channels.colours.push_back(c);
        } else if (!extra) {
            extra = c;
        }
    }
    if (channels.colours.size() < colour_components)
        return std::unexpected("its JPEG 2000 data has fewer components than its colour space needs");
    if (!channels.opacity)
        channels.opacity = extra;
    return channels;
}

// The opacity channel `opacity`, painted under `rects` like the colours, as a soft mask of its
// own; with /SMaskInData 2 the colours were premultiplied, which /Matte says.
std::expected<QPDFObjectHandle, std::string> jpx_soft_mask(QPDFObjectHandle stream, const JpxImage& image,
                                                           unsigned opacity, std::span<const PixelRect> rects,
                                                           unsigned colour_components, long long smask_in_data)
{
    std::string alpha = interleave(image, {opacity});
    const SampleLayout alpha_layout{image.width, image.height, 1, image.bits};
    paint_samples(alpha, alpha_layout, rects, mid_fill(1, image.bits));
    QPDF* owner = stream.getOwningQPDF();
    std::string alpha_compressed = pdf::deflate(alpha, 6);
    if (!owner || alpha_compressed.empty())
        return std::unexpected("its opacity channel could not be stored as a soft mask");
    QPDFObjectHandle soft_mask = owner->newStream(alpha_compressed);
    QPDFObjectHandle mask_dict = soft_mask.getDict();
    mask_dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    mask_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    mask_dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    mask_dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    mask_dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    mask_dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bits));
    mask_dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    if (smask_in_data == 2) {
        // Colours premultiplied by opacity are colours blended over black (11.6.5.3).
        QPDFObjectHandle matte = QPDFObjectHandle::newArray();
        for (unsigned k = 0; k < colour_components; ++k)
            matte.appendItem(QPDFObjectHandle::newInteger(0));
        mask_dict.replaceKey("/Matte", matte);
    }
    return soft_mask;
}

// The dictionary of a JPEG 2000 image stored as raw samples: the size, bit depth and colour
// space of the decoded data, which the new filter no longer carries.
void describe_jpx_samples(QPDFObjectHandle dict, const JpxImage& image, const std::string& space_name,
                          QPDFObjectHandle soft_mask)
{
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bits));
    if (!space_name.empty())
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space_name));
    // /Decode does not apply to JPEG 2000 data (Table 89) but would to raw samples.
    dict.removeKey("/Decode");
    dict.removeKey("/SMaskInData");
    if (soft_mask.isInitialized())
        dict.replaceKey("/SMask", soft_mask);
}

// JPEG 2000 images: stored afterwards as raw samples with FlateDecode, with the size, bit depth
// and colour space of the decoded data written into the dictionary, since the new filter no
// longer carries them; an opacity channel that /SMaskInData puts to use becomes a soft mask.
Outcome redact_jpx(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const Matrix> placements,
                   std::span<const RedactRect> marks)
{
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle is_mask = dict.getKey("/ImageMask");
    if (is_mask.isBool() && is_mask.getBoolValue())
        return unreadable("it is a JPEG 2000 stencil mask, which this program does not decode");
    auto input = image_filter_input(stream, plan);
    if (!input)
        return unreadable("the data in front of its JPXDecode filter is damaged");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    const bool indexed = space.isArray() && space.getArrayNItems() > 0 &&
                         (space.getArrayItem(0).isNameAndEquals("/Indexed") ||
                          space.getArrayItem(0).isNameAndEquals("/I"));
    auto image = decode_jpx(*input, k_decode_limit, indexed ? JpxSamples::Indices : JpxSamples::Colours);
    if (!image)
        return unreadable(image.error().text);
    auto stored_space = jpx_colour_space(space, *image);
    if (!stored_space)
        return unreadable(stored_space.error());
    const ImageColour colour = stored_space->colour;
    auto channels = jpx_channels(*image, colour.components);
    if (!channels)
        return unreadable(channels.error());
    QPDFObjectHandle in_data = dict.getKey("/SMaskInData");
    const long long smask_in_data = in_data.isInteger() ? in_data.getIntValue() : 0;
    // A soft mask of its own makes /SMaskInData ignored (Table 89).
    const bool keep_opacity = smask_in_data != 0 && channels->opacity && !dict.getKey("/SMask").isStream();

    auto rects = pixel_rects(placements, marks, image->width, image->height);
    if (rects.empty())
        return missed();
    const SampleLayout layout{image->width, image->height, colour.components, image->bits};
    std::string samples = interleave(*image, channels->colours);
    paint_samples(samples, layout, rects, mid_fill(colour.components, image->bits, colour.kind));
    std::string compressed = pdf::deflate(samples, 6);
    if (compressed.empty())
        return unreadable("its samples could not be compressed again");
    QPDFObjectHandle soft_mask;
    if (keep_opacity) {
        auto mask = jpx_soft_mask(stream, *image, *channels->opacity, rects, colour.components, smask_in_data);
        if (!mask)
            return unreadable(mask.error());
        soft_mask = *mask;
    }
    describe_jpx_samples(dict, *image, stored_space->space_name, soft_mask);
    pdf::store_image_stream(stream, compressed, "FlateDecode");
    return painted();
}

// Whether every placement puts the whole picture (its unit square) inside one of the marks: then
// nothing of it stays visible, and it need not be decoded at all.
bool wholly_under(std::span<const Matrix> placements, std::span<const RedactRect> marks)
{
    if (placements.empty())
        return false;
    auto inside = [](const Matrix& m, const RedactRect& r) {
        for (pdf::Point corner : {pdf::Point{0, 0}, pdf::Point{1, 0}, pdf::Point{1, 1}, pdf::Point{0, 1}}) {
            pdf::Point p = pdf::apply(m, corner);
            if (!(p.x >= r.x && p.x <= double(r.x) + r.width && p.y >= r.y && p.y <= double(r.y) + r.height))
                return false;
        }
        return true;
    };
    return std::all_of(placements.begin(), placements.end(), [&](const Matrix& m) {
        return std::any_of(marks.begin(), marks.end(), [&](const RedactRect& r) { return inside(m, r); });
    });
}

// Rows of mid grey (or of unset mask bits), deflated a row at a time, so that a picture of any
// size costs one row of memory.
std::optional<std::string> uniform_samples(std::uint64_t row_bytes, std::uint32_t rows, unsigned char value)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return std::nullopt;
    std::string row(static_cast<std::size_t>(row_bytes), static_cast<char>(value));
    std::string out;
    char buffer[65536];
    for (std::uint32_t y = 0; y <= rows; ++y) {
        bool last = y == rows;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (last && status == Z_OK));
    }
    deflateEnd(&z);
    return out;
}

// Replaces a picture that lies wholly under the marks by a uniform one of the same size, without
// reading a byte of the old data, whatever its encoding or damage. What could carry the picture
// too goes with it: its soft mask, its mask, its decode parameters (JBIG2 globals among them).
Outcome replace_uniformly(QPDFObjectHandle stream, std::uint32_t width, std::uint32_t height)
{
    QPDFObjectHandle dict = stream.getDict();
    bool stencil = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
    std::uint64_t row_bytes = stencil ? (std::uint64_t(width) + 7) / 8 : width;
    if (row_bytes > (std::uint64_t(1) << 30))
        return unreadable("it is too large to decode");
    // A stencil mask with every bit set paints nothing (its default /Decode is [0 1]).
    auto data = uniform_samples(row_bytes, height, stencil ? 0xFF : 0x80);
    if (!data)
        return unreadable("its replacement could not be compressed");
    for (const char* key : {"/SMask", "/Mask", "/Decode", "/DecodeParms", "/SMaskInData", "/Alternates", "/OC"})
        dict.removeKey(key);
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(stencil ? 1 : 8));
    if (!stencil)
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    pdf::store_image_stream(stream, *data, "FlateDecode");
    return painted();
}

// The filters of a JPEG image that redact_image would repaint from its coefficients; nothing for
// any other image, or one it would not get as far as decoding.
std::optional<FilterPlan> jpeg_to_repaint(QPDFObjectHandle stream, std::span<const Matrix> placements,
                                          std::span<const RedactRect> marks)
{
    if (!stream.isStream())
        return std::nullopt;
    QPDFObjectHandle dict = stream.getDict();
    std::uint32_t width = dimension(dict.getKey("/Width"));
    std::uint32_t height = dimension(dict.getKey("/Height"));
    if (width == 0 || height == 0 || wholly_under(placements, marks) ||
        pixel_rects(placements, marks, width, height).empty())
        return std::nullopt;
    FilterPlan plan = plan_filters(dict);
    if (plan.path != Path::Jpeg)
        return std::nullopt;
    return plan;
}

Outcome redact_image(QPDFObjectHandle stream, std::span<const Matrix> placements, std::span<const RedactRect> marks)
{
    if (!stream.isStream())
        return unreadable("it is not a stream");
    QPDFObjectHandle dict = stream.getDict();
    std::uint32_t width = dimension(dict.getKey("/Width"));
    std::uint32_t height = dimension(dict.getKey("/Height"));
    if (width > 0 && height > 0 && wholly_under(placements, marks))
        return replace_uniformly(stream, width, height);
    if (width == 0 || height == 0) {
        // Without a grid the image cannot be painted; whether it lies under a mark still can be told.
        if (pixel_rects(placements, marks, 1, 1).empty())
            return missed();
        return unreadable("its /Width or /Height is missing or not positive");
    }
    auto rects = pixel_rects(placements, marks, width, height);
    if (rects.empty())
        return missed();
    FilterPlan plan = plan_filters(dict);
    switch (plan.path) {
    case Path::RawSamples:
        return redact_raw_samples(stream, plan, rects);
    case Path::Jpeg:
        return redact_jpeg(stream, plan, placements, marks);
    case Path::Scan:
        return redact_scan(stream, plan, rects);
    case Path::Jpx:
        return redact_jpx(stream, plan, placements, marks);
    case Path::Unsupported:
        return unsupported("its filters (" + filter_list(plan.names) + ") are not ones this program decodes");
    case Path::Unreadable:
        break;
    }
    return unreadable("its /Filter is not a name or an array of names");
}

// One image object and every matrix it is drawn under on this page.
struct ImageGroup {
    QPDFObjectHandle image;
    std::vector<Matrix> placements;
    std::string name;  // how the command's error text names it
};

// Groups the placements by image object, in the order images are first drawn, so each image is
// decoded and encoded once however often it is drawn. An image's soft mask (/SMask) and stencil
// mask (/Mask given as a stream) cover the same unit square (ISO 32000-1 11.6.5.3, 8.9.6.3) and
// join with the same matrices.
std::vector<ImageGroup> group_placements(std::span<const ImagePlacement> placements)
{
    std::vector<ImageGroup> groups;
    std::map<QPDFObjGen, std::size_t> index;
    auto add = [&](QPDFObjectHandle image, const Matrix& matrix, const std::string& name) {
        if (!image.isIndirect() || !image.isStream())
            return;
        auto [found, inserted] = index.emplace(image.getObjGen(), groups.size());
        if (inserted)
            groups.push_back({image, {}, name});
        auto& list = groups[found->second].placements;
        if (std::find(list.begin(), list.end(), matrix) == list.end())
            list.push_back(matrix);
    };
    auto object = [](QPDFObjectHandle image) { return " (object " + std::to_string(image.getObjectID()) + ")"; };
    for (const auto& placement : placements) {
        try {
            QPDFObjectHandle image = placement.image;
            const std::string name = (placement.name.empty() ? "image" : "image " + placement.name) + object(image);
            add(image, placement.matrix, name);
            QPDFObjectHandle dict = image.getDict();
            QPDFObjectHandle soft = dict.getKey("/SMask");
            QPDFObjectHandle stencil = dict.getKey("/Mask");
            add(soft, placement.matrix, "the soft mask" + object(soft) + " of " + name);
            add(stencil, placement.matrix, "the stencil mask" + object(stencil) + " of " + name);
        } catch (const std::exception&) {
        }
    }
    return groups;
}

}  // namespace

std::optional<ImageColour> image_colour(QPDFObjectHandle space)
{
    try {
        return colour_layout(space);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool ImageRedactionReport::operator==(const ImageRedactionReport& other) const
{
    return painted == other.painted && unsupported == other.unsupported && unreadable == other.unreadable;
}

void ImageRedactionReport::count(imaging::ImageOutcome outcome, std::string name)
{
    switch (outcome.result) {
    case imaging::ImageResult::Painted: ++painted; return;
    case imaging::ImageResult::Missed: return;
    case imaging::ImageResult::Unsupported: ++unsupported; break;
    case imaging::ImageResult::Unreadable: ++unreadable; break;
    }
    unpainted.push_back({std::move(name), std::move(outcome.reason)});
}

std::string unpainted_image_error(const UnpaintedImage& image, std::optional<unsigned> page_index)
{
    std::string name = image.name;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (page_index)
        name += " on page " + std::to_string(static_cast<unsigned long>(*page_index) + 1);
    return name + " lies under a redaction area but cannot be redacted: " + image.reason + ". Nothing was written.";
}

ImageRedactionReport redact_page_images(QPDFObjectHandle page, std::span<const RedactRect> rects)
{
    if (rects.empty())
        return {};
    try {
        return redact_placed_images(find_image_placements(page), rects);
    } catch (const std::exception&) {
        return {};
    }
}

ImageRedactionReport redact_placed_images(std::span<const imaging::ImagePlacement> placements,
                                          std::span<const RedactRect> rects)
{
    return StartedImageRedaction(placements, rects).finish();
}

struct StartedImageRedaction::State {
    std::vector<RedactRect> rects;
    std::vector<ImageGroup> groups;
    std::vector<bool> reached;                   // per group: a mark reaches one of its placements
    std::vector<std::future<Outcome>> repaints;  // per group; valid for a JPEG whose repaint started
};

StartedImageRedaction::StartedImageRedaction(std::span<const imaging::ImagePlacement> placements,
                                             std::span<const RedactRect> rects)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    if (rects.empty())
        return;
    state.rects.assign(rects.begin(), rects.end());
    state.groups = group_placements(placements);
    state.repaints.resize(state.groups.size());
    for (const ImageGroup& group : state.groups) {
        bool reached = true;  // what cannot be told is taken as reached
        try {
            reached = !pixel_rects(group.placements, rects, 1, 1).empty();
        } catch (const std::exception&) {
        }
        state.reached.push_back(reached);
    }
    // One repaint runs beside the page's work (a page rarely shows more than one photo under its
    // marks); the others run in finish(), one at a time, so that memory holds at most two decoded
    // pictures.
    for (std::size_t i = 0; i < state.groups.size(); ++i) {
        if (std::any_of(state.repaints.begin(), state.repaints.end(), [](const auto& r) { return r.valid(); }))
            break;
        const ImageGroup& group = state.groups[i];
        try {
            auto plan = jpeg_to_repaint(group.image, group.placements, rects);
            if (!plan)
                continue;
            auto file = image_filter_input(group.image, *plan);
            if (!file)
                continue;  // finish() says why
            state.repaints[i] = std::async(std::launch::async, [file = std::move(*file), transform = plan->transform,
                                                                placements = group.placements, marks = state.rects] {
                return repaint_jpeg(file, transform, placements, marks);
            });
        } catch (const std::exception&) {
            // finish() meets the same fault and reports it.
        }
    }
}

StartedImageRedaction::StartedImageRedaction(StartedImageRedaction&&) noexcept = default;
StartedImageRedaction& StartedImageRedaction::operator=(StartedImageRedaction&&) noexcept = default;
StartedImageRedaction::~StartedImageRedaction() = default;

ImageRedactionReport StartedImageRedaction::finish()
{
    State& state = *m_state;
    // The images painted here first, while the started repaint goes on; each image is its own
    // object, so the order of the stores does not matter. The report keeps the drawing order.
    std::vector<Outcome> outcomes(state.groups.size());
    for (bool started : {false, true})
        for (std::size_t i = 0; i < state.groups.size(); ++i) {
            if (state.repaints[i].valid() != started)
                continue;
            const ImageGroup& group = state.groups[i];
            try {
                outcomes[i] = started ? store_jpeg(group.image, state.repaints[i].get())
                                      : redact_image(group.image, group.placements, state.rects);
            } catch (const std::exception& e) {
                outcomes[i] = unreadable(std::string("it cannot be read (") + e.what() + ")");
            }
        }
    ImageRedactionReport report;
    for (std::size_t i = 0; i < state.groups.size(); ++i)
        report.count(std::move(outcomes[i]), state.groups[i].name);
    state.groups.clear();
    state.repaints.clear();
    return report;
}

bool StartedImageRedaction::paints_any_of(const std::set<QPDFObjGen>& images) const
{
    for (std::size_t i = 0; i < m_state->groups.size(); ++i)
        if (m_state->reached[i] && images.count(m_state->groups[i].image.getObjGen()))
            return true;
    return false;
}

ImageRedactionQueue::ImageRedactionQueue(std::size_t in_flight) : m_in_flight(std::max<std::size_t>(1, in_flight)) {}

ImageRedactionQueue::~ImageRedactionQueue() = default;

std::size_t ImageRedactionQueue::default_in_flight()
{
    // Batch runs start a process per core, each with its own queue: a few at once per process
    // keep the memory of decoded pictures bounded there, and already hide the repaints behind
    // the pages' other work.
    constexpr unsigned k_most = 4;
    return std::clamp(std::thread::hardware_concurrency(), 2u, k_most);
}

void ImageRedactionQueue::finish_front()
{
    auto [started, page_index] = std::move(m_waiting.front());
    m_waiting.pop_front();
    ImageRedactionReport report = started.finish();
    if (!report.unpainted.empty() && !m_failure)
        m_failure.emplace(std::move(report.unpainted.front()), page_index);
}

void ImageRedactionQueue::settle(std::span<const imaging::ImagePlacement> placements)
{
    if (m_waiting.empty())
        return;
    std::set<QPDFObjGen> images;
    for (const ImageGroup& group : group_placements(placements))
        images.insert(group.image.getObjGen());
    // Finishing in order keeps an image painted twice painted in the order of its pages.
    std::size_t last = 0;
    for (std::size_t i = 0; i < m_waiting.size(); ++i)
        if (m_waiting[i].first.paints_any_of(images))
            last = i + 1;
    while (last-- > 0)
        finish_front();
}

void ImageRedactionQueue::add(StartedImageRedaction started, unsigned page_index)
{
    m_waiting.emplace_back(std::move(started), page_index);
    while (m_waiting.size() > m_in_flight)
        finish_front();
}

void ImageRedactionQueue::finish_all()
{
    while (!m_waiting.empty())
        finish_front();
}

}  // namespace redact

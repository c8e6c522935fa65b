#include "redact/images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <zlib.h>

#include "pdf/filters.h"
#include "pdf/streams.h"
#include "redact/image_codec.h"
#include "redact/placements.h"

namespace redact {

namespace {

using namespace imaging;

// Thrown from inside QPDF's decoders to stop them once enough bytes have arrived.
struct LimitReached : std::exception {
    const char* what() const noexcept override { return "decoded image data reached its limit"; }
};

// Collects decoded bytes up to a limit; at the limit it keeps what fits and stops the decoder,
// so a small stream that inflates to gigabytes never gets the memory to do so.
class BoundedSink : public Pipeline {
public:
    explicit BoundedSink(std::uint64_t limit) : Pipeline("image data", nullptr), m_limit(limit) {}

    void write(unsigned char const* data, size_t length) override
    {
        if (m_data.empty())
            m_data.reserve(static_cast<std::size_t>(m_limit));
        std::uint64_t room = m_limit - m_data.size();
        if (length > room) {
            m_data.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(room));
            m_full = true;
            throw LimitReached();
        }
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

    // True when the decoder had more to give than the limit.
    bool full() const { return m_full; }
    std::string take() { return std::move(m_data); }

private:
    std::uint64_t m_limit;
    std::string m_data;
    bool m_full = false;
};

// The stream's data through its filters, by QPDF, stopped at `limit` bytes. Data that QPDF cannot
// decode gives nothing; data that breaks off gives what came before the break.
std::optional<std::string> decode_with_qpdf(QPDFObjectHandle stream, std::uint64_t limit, bool* over_limit)
{
    BoundedSink sink(limit);
    bool attempted = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    *over_limit = sink.full();
    if (sink.full() || (ok && attempted))
        return sink.take();
    return std::nullopt;
}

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

enum class Outcome { Missed, Painted, Unsupported, Unreadable };

enum class Path { RawSamples, Jpeg, Unsupported, Unreadable };

struct FilterPlan {
    Path path = Path::Unreadable;
    std::vector<std::string> names;         // full filter names, in order
    std::vector<QPDFObjectHandle> parms;    // each filter's /DecodeParms entry (null when none)
    ColorTransform transform = ColorTransform::Unspecified;
};

// Abbreviated names belong to inline images (ISO 32000-1 Table 94), but some writers use them
// in image XObjects too.
std::string full_filter_name(const std::string& name)
{
    static const std::map<std::string, std::string> abbreviations = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
    };
    auto found = abbreviations.find(name);
    return found == abbreviations.end() ? name : found->second;
}

// The general-purpose filters of ISO 32000-1 7.4, which QPDF undoes.
bool is_general_filter(const std::string& name)
{
    return name == "FlateDecode" || name == "LZWDecode" || name == "RunLengthDecode" || name == "ASCIIHexDecode" ||
           name == "ASCII85Decode";
}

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
        plan.names.push_back(full_filter_name(items[i].getName().substr(1)));
        QPDFObjectHandle entry = QPDFObjectHandle::newNull();
        if (parms.isArray() && static_cast<int>(i) < parms.getArrayNItems())
            entry = parms.getArrayItem(static_cast<int>(i));
        else if (parms.isDictionary() && items.size() == 1)
            entry = parms;
        plan.parms.push_back(entry.isDictionary() ? entry : QPDFObjectHandle::newNull());
    }
    std::size_t general = 0;
    while (general < plan.names.size() && is_general_filter(plan.names[general]))
        ++general;
    if (general == plan.names.size()) {
        plan.path = Path::RawSamples;
    } else if (general + 1 == plan.names.size() && plan.names.back() == "DCTDecode") {
        plan.path = Path::Jpeg;
        QPDFObjectHandle dct = plan.parms.back();
        if (dct.isDictionary() && dct.getKey("/ColorTransform").isInteger())
            plan.transform = dct.getKey("/ColorTransform").getIntValue() == 0 ? ColorTransform::None
                                                                               : ColorTransform::YCbCr;
    } else {
        // JBIG2Decode, JPXDecode, CCITTFaxDecode, Crypt, an unknown name or DCTDecode in the middle.
        plan.path = Path::Unsupported;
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
    double number = value.getNumericValue();
    if (!(number > 0))
        return 0;
    if (number >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(number);
}

struct ColourLayout {
    unsigned components = 0;
    FillKind kind = FillKind::Neutral;
};

// The number of colour components of an image colour space (ISO 32000-1 8.6); nothing for a
// colour space that an image cannot use or that makes no sense.
std::optional<ColourLayout> colour_layout(QPDFObjectHandle space)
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
        return ColourLayout{1};
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB" || name == "/Lab")
        return ColourLayout{3};
    if (name == "/DeviceCMYK" || name == "/CMYK")
        return ColourLayout{4, FillKind::Cmyk};
    if (!space.isArray())
        return std::nullopt;  // the remaining families need their parameters
    if (name == "/Indexed" || name == "/I" || name == "/Separation")
        return ColourLayout{1};
    if (name == "/ICCBased" && space.getArrayNItems() >= 2) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream())
            return std::nullopt;
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        if (!n.isInteger())
            return std::nullopt;
        switch (n.getIntValue()) {  // Table 66: 1, 3 or 4
        case 1: return ColourLayout{1};
        case 3: return ColourLayout{3};
        case 4: return ColourLayout{4, FillKind::Cmyk};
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
        return ColourLayout{static_cast<unsigned>(count)};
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
// The two paths

// Every pixel rectangle that the marks give over all placements of one image.
std::vector<PixelRect> marked_pixels(std::span<const Matrix> placements, std::span<const RedactRect> marks,
                                     std::uint32_t width, std::uint32_t height)
{
    std::vector<PixelRect> rects;
    for (const auto& placement : placements) {
        auto more = pixel_rects(placement, marks, width, height);
        rects.insert(rects.end(), more.begin(), more.end());
    }
    return rects;
}

Outcome redact_raw_samples(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const PixelRect> rects)
{
    auto image = raw_image(stream.getDict());
    if (!image)
        return Outcome::Unreadable;
    auto expected = image_bytes(image->layout);
    if (!expected)
        return Outcome::Unreadable;  // refused before any byte is decoded
    bool over_limit = false;
    auto data = decode_with_qpdf(stream, *expected, &over_limit);
    if (!data && plan.names.size() == 1 && plan.names[0] == "FlateDecode" && !has_predictor(plan))
        data = inflate_raw(pdf::raw_stream_data(stream), *expected);
    // Short data is a damaged image: it is left as it is rather than padded with guesses.
    if (!data || data->size() < *expected)
        return Outcome::Unreadable;
    data->resize(static_cast<std::size_t>(*expected));
    paint_samples(*data, image->layout, rects, mid_fill(image->layout.components, image->layout.bits, image->kind));
    std::string compressed = pdf::deflate(*data, 6);
    if (compressed.empty())
        return Outcome::Unreadable;
    pdf::store_image_stream(stream, compressed, "FlateDecode");
    return Outcome::Painted;
}

// The numbers, names and booleans of a /DecodeParms dictionary, made direct so they can move into
// another document (the general filters take nothing else).
QPDFObjectHandle scalar_copy(QPDFObjectHandle parms)
{
    if (!parms.isDictionary())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    for (const auto& key : parms.getKeys()) {
        QPDFObjectHandle value = parms.getKey(key);
        if (value.isInteger())
            copy.replaceKey(key, QPDFObjectHandle::newInteger(value.getIntValue()));
        else if (value.isReal())
            copy.replaceKey(key, QPDFObjectHandle::newReal(value.getNumericValue(), 6));
        else if (value.isBool())
            copy.replaceKey(key, QPDFObjectHandle::newBool(value.getBoolValue()));
        else if (value.isName())
            copy.replaceKey(key, QPDFObjectHandle::newName(value.getName()));
    }
    return copy;
}

// The JPEG file inside the stream: the raw data, or the data through the general filters that
// stand in front of DCTDecode (undone by QPDF in a scratch document).
std::optional<std::string> jpeg_file(QPDFObjectHandle stream, const FilterPlan& plan)
{
    std::string raw = pdf::raw_stream_data(stream);
    if (plan.names.size() == 1)
        return raw;
    QPDF scratch;
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    scratch.setLogger(logger);
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle copy = scratch.newStream(raw);
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    QPDFObjectHandle parms = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i + 1 < plan.names.size(); ++i) {
        names.appendItem(QPDFObjectHandle::newName("/" + plan.names[i]));
        parms.appendItem(scalar_copy(plan.parms[i]));
    }
    copy.getDict().replaceKey("/Filter", names);
    copy.getDict().replaceKey("/DecodeParms", parms);
    bool over_limit = false;
    auto data = decode_with_qpdf(copy, k_decode_limit, &over_limit);
    if (over_limit)
        return std::nullopt;
    return data;
}

Outcome redact_jpeg(QPDFObjectHandle stream, const FilterPlan& plan, std::span<const Matrix> placements,
                    std::span<const RedactRect> marks)
{
    auto file = jpeg_file(stream, plan);
    if (!file)
        return Outcome::Unreadable;
    auto image = decode_jpeg(*file, plan.transform);
    if (!image)
        return Outcome::Unreadable;
    // Viewers stretch the decoded picture over the placement, so its own size sets the grid even
    // when the dictionary's /Width and /Height disagree with it.
    auto rects = marked_pixels(placements, marks, image->width, image->height);
    if (rects.empty())
        return Outcome::Missed;
    FillKind kind = FillKind::Neutral;
    if (image->components == 4)
        kind = image->adobe_marker ? FillKind::InvertedCmyk : FillKind::Cmyk;
    paint_samples(image->samples, image->layout(), rects, mid_fill(image->components, 8, kind));
    auto encoded = encode_jpeg(*image, 90);
    if (!encoded)
        return Outcome::Unreadable;
    pdf::store_image_stream(stream, *encoded, "DCTDecode");
    return Outcome::Painted;
}

Outcome redact_image(QPDFObjectHandle stream, std::span<const Matrix> placements, std::span<const RedactRect> marks)
{
    if (!stream.isStream())
        return Outcome::Unreadable;
    QPDFObjectHandle dict = stream.getDict();
    std::uint32_t width = dimension(dict.getKey("/Width"));
    std::uint32_t height = dimension(dict.getKey("/Height"));
    if (width == 0 || height == 0)
        return Outcome::Unreadable;
    auto rects = marked_pixels(placements, marks, width, height);
    if (rects.empty())
        return Outcome::Missed;
    FilterPlan plan = plan_filters(dict);
    switch (plan.path) {
    case Path::RawSamples:
        return redact_raw_samples(stream, plan, rects);
    case Path::Jpeg:
        return redact_jpeg(stream, plan, placements, marks);
    case Path::Unsupported:
        return Outcome::Unsupported;
    case Path::Unreadable:
        break;
    }
    return Outcome::Unreadable;
}

// One image object and every matrix it is drawn under on this page.
struct ImageGroup {
    QPDFObjectHandle image;
    std::vector<Matrix> placements;
};

// Groups the placements by image object, in the order images are first drawn, so each image is
// decoded and encoded once however often it is drawn. An image's soft mask (/SMask) and stencil
// mask (/Mask given as a stream) cover the same unit square (ISO 32000-1 11.6.5.3, 8.9.6.3) and
// join with the same matrices.
std::vector<ImageGroup> group_placements(std::vector<ImagePlacement> placements)
{
    std::vector<ImageGroup> groups;
    std::map<QPDFObjGen, std::size_t> index;
    auto add = [&](QPDFObjectHandle image, const Matrix& matrix) {
        if (!image.isIndirect() || !image.isStream())
            return;
        auto [found, inserted] = index.emplace(image.getObjGen(), groups.size());
        if (inserted)
            groups.push_back({image, {}});
        auto& list = groups[found->second].placements;
        if (std::find(list.begin(), list.end(), matrix) == list.end())
            list.push_back(matrix);
    };
    for (const auto& placement : placements) {
        try {
            add(placement.image, placement.matrix);
            QPDFObjectHandle image = placement.image;
            QPDFObjectHandle dict = image.getDict();
            add(dict.getKey("/SMask"), placement.matrix);
            add(dict.getKey("/Mask"), placement.matrix);
        } catch (const std::exception&) {
        }
    }
    return groups;
}

}  // namespace

ImageRedactionReport redact_page_images(pdf::Document&, QPDFObjectHandle page, std::span<const RedactRect> rects)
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
    ImageRedactionReport report;
    if (rects.empty())
        return report;
    std::vector<ImageGroup> groups;
    try {
        groups = group_placements({placements.begin(), placements.end()});
    } catch (const std::exception&) {
        return report;
    }
    for (const auto& group : groups) {
        Outcome outcome = Outcome::Unreadable;
        try {
            outcome = redact_image(group.image, group.placements, rects);
        } catch (const std::exception&) {
            outcome = Outcome::Unreadable;  // the image keeps whatever it held
        }
        switch (outcome) {
        case Outcome::Painted: ++report.painted; break;
        case Outcome::Unsupported: ++report.unsupported; break;
        case Outcome::Unreadable: ++report.unreadable; break;
        case Outcome::Missed: break;
        }
    }
    return report;
}

void redact_images(pdf::Document& document, QPDFObjectHandle page, std::span<const RedactRect> rects)
{
    redact_page_images(document, page, rects);
}

}  // namespace redact

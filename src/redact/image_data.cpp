#include "redact/image_data.h"

#include <exception>
#include <limits>
#include <utility>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

#include "pdf/filters.h"
#include "redact/jpeg_blocks.h"

namespace redact::imaging {

namespace {

// Thrown from inside QPDF's decoders to stop them once enough bytes have arrived.
struct LimitReached : std::exception {
    const char* what() const noexcept override { return "decoded image data reached its limit"; }
};

// Collects decoded bytes up to a limit; at the limit it keeps what fits and stops the decoder,
// so a small stream that inflates to gigabytes never gets the memory to do so.
class BoundedSink : public Pipeline {
public:
    BoundedSink(std::uint64_t limit, SizeHint hint) : Pipeline("image data", nullptr), m_limit(limit), m_hint(hint) {}

    void write(unsigned char const* data, size_t length) override
    {
        if (m_data.empty() && m_hint == SizeHint::Exact)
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
    SizeHint m_hint;
    std::string m_data;
    bool m_full = false;
};

}  // namespace

FilterPath filter_path(std::span<const std::string> names)
{
    std::size_t general = 0;
    while (general < names.size() && pdf::is_general_filter(names[general]))
        ++general;
    if (general == names.size())
        return FilterPath::RawSamples;
    if (general + 1 != names.size())
        return FilterPath::Unsupported;
    const std::string& last = names.back();
    if (last == "DCTDecode")
        return FilterPath::Jpeg;
    if (last == "CCITTFaxDecode" || last == "JBIG2Decode")
        return FilterPath::Scan;
    if (last == "JPXDecode")
        return FilterPath::Jpx;
    return FilterPath::Unsupported;
}

std::string filter_list(std::span<const std::string> names)
{
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

LimitedData decode_within(QPDFObjectHandle stream, std::uint64_t limit, SizeHint hint)
{
    BoundedSink sink(limit, hint);
    bool attempted = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    LimitedData result;
    result.over_limit = sink.full();
    if (sink.full() || (ok && attempted))
        result.data = sink.take();
    return result;
}

LimitedData undo_general_filters(std::string data, std::span<const std::string> names,
                                 std::span<const QPDFObjectHandle> parms, std::uint64_t limit)
{
    if (names.empty())
        return {std::move(data), false};
    QPDF scratch;
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    scratch.setLogger(logger);
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle stream = scratch.newStream(data);
    QPDFObjectHandle filter_names = QPDFObjectHandle::newArray();
    QPDFObjectHandle filter_parms = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i < names.size(); ++i) {
        filter_names.appendItem(QPDFObjectHandle::newName("/" + names[i]));
        filter_parms.appendItem(i < parms.size() ? parms[i] : QPDFObjectHandle::newNull());
    }
    stream.getDict().replaceKey("/Filter", filter_names);
    stream.getDict().replaceKey("/DecodeParms", filter_parms);
    return decode_within(stream, limit);
}

QPDFObjectHandle portable_parms(QPDFObjectHandle parms)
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

std::optional<FaxParams> stream_fax_params(QPDFObjectHandle parms)
{
    if (!parms.isDictionary())
        return FaxParams{};
    return read_fax_params([&](std::string_view key) {
        QPDFObjectHandle value = parms.getKey("/" + std::string(key));
        if (value.isNull())
            return ParamEntry{};
        if (value.isNumber())
            return ParamEntry{ParamEntry::Kind::Number, value.getNumericValue(), false};
        if (value.isBool())
            return ParamEntry{ParamEntry::Kind::Boolean, 0, value.getBoolValue()};
        return ParamEntry{ParamEntry::Kind::Other, 0, false};
    });
}

std::uint32_t image_dimension(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

io::Result<std::string> paint_and_deflate(std::string data, const SampleLayout& layout, std::uint64_t expected,
                                          std::span<const PixelRect> rects, FillKind kind)
{
    // Short data is a damaged image: it is not padded with guesses.
    if (data.size() < expected)
        return io::fail(io::ErrorKind::InvalidDocument, "its data holds fewer samples than its /Width and /Height need");
    data.resize(static_cast<std::size_t>(expected));
    paint_samples(data, layout, rects, mid_fill(layout.components, layout.bits, kind));
    std::string compressed = pdf::deflate(data, 6);
    if (compressed.empty())
        return io::fail(io::ErrorKind::Internal, "its samples could not be compressed again");
    return compressed;
}

ImageOutcome repaint_jpeg(std::string_view file, ColorTransform transform, std::span<const Matrix> placements,
                          std::span<const RedactRect> marks)
{
    const char* const damaged = "its JPEG data is damaged";
    auto frame = read_jpeg_frame(file);
    if (!frame)
        return unreadable(damaged);
    auto rects = pixel_rects(placements, marks, frame->width, frame->height);
    if (rects.empty())
        return missed();
    // A picture that is whole but larger than a decode may take is not damaged: say which.
    if (std::uint64_t(frame->width) * frame->height * frame->components > k_decode_limit)
        return unreadable("it is too large to decode: its samples would take more than " +
                          std::to_string(k_decode_limit >> 20) + " MiB");
    auto repainted = paint_jpeg_blocks(file, rects, transform);
    if (!repainted)
        return unreadable(repainted.error() == BlockPaintError::Damaged ? damaged
                                                                        : "its samples could not be encoded again as JPEG");
    return painted(std::move(*repainted));
}

}  // namespace redact::imaging

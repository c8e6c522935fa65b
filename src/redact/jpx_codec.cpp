/*
 * Decodes JPEG 2000 data held in memory into one plane of 8-bit or 16-bit samples per component,
 * all of the image's full size, and can weave chosen planes into one pixel-ordered string.
 * OpenJPEG pulls the bytes through three stream callbacks that share a MemoryStream, while its
 * first error message is kept to complete the text of a failure. The header is read first and its
 * size checked against the memory limit, and only then are the samples decoded. The components are
 * checked next, because the conversion to planes divides by their subsampling steps and by their
 * largest sample value.
 */
#include "redact/jpx_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include <openjpeg.h>

namespace redact::imaging {

namespace {

// Views the caller's bytes without owning them. The callbacks keep position between 0 and
// data.size().
struct MemoryStream {
    std::string_view data;
    std::uint64_t position = 0;
};

OPJ_SIZE_T read_stream(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    if (stream->position >= stream->data.size())
        return static_cast<OPJ_SIZE_T>(-1);  // the end, as OpenJPEG expects it
    // A read near the end is cut short: with 10 bytes left, a request for 65536 returns 10 and the
    // next one reports the end.
    auto n = std::min<std::uint64_t>(size, stream->data.size() - stream->position);
    std::memcpy(buffer, stream->data.data() + stream->position, static_cast<std::size_t>(n));
    stream->position += n;
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T skip_stream(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // The distance really moved is returned, with its sign. From position 5, a skip of -8 stops at
    // 0 and returns -5.
    if (count < 0) {
        auto back = std::min<std::uint64_t>(static_cast<std::uint64_t>(-count), stream->position);
        stream->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    // Moving ahead stops at the end of the data: at position 90 of 100, a skip of 20 moves 10.
    auto ahead = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), stream->data.size() - std::min<std::uint64_t>(stream->position, stream->data.size()));
    stream->position += ahead;
    return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL seek_stream(OPJ_OFF_T offset, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // An offset equal to the size is allowed; the next read then reports the end.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > stream->data.size())
        return OPJ_FALSE;
    stream->position = static_cast<std::uint64_t>(offset);
    return OPJ_TRUE;
}

void on_error(const char* message, void* user)
{
    auto* error = static_cast<std::string*>(user);
    // Only the first message is kept, and its trailing line break is cut because failure() puts it
    // at the end of a sentence.
    if (error->empty() && message) {
        *error = message;
        while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
    }
}

void ignore_message(const char*, void*) {}

struct CodecFree {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A JP2 file starts with its signature box (ISO/IEC 15444-1 I.5.1); anything else is taken as
// a bare codestream.
bool is_jp2_file(std::string_view data)
{
    // The signature contains zero bytes, so it is compared by length with memcmp and not as a C
    // string.
    static const char signature[] = "\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A";
    return data.size() >= 12 && std::memcmp(data.data(), signature, 12) == 0;
}

std::string failure(const std::string& what, const std::string& error)
{
    return error.empty() ? what : what + ": " + error;
}

using Codec = std::unique_ptr<opj_codec_t, CodecFree>;
using Image = std::unique_ptr<opj_image_t, ImageFree>;

// A decoder for the data's kind (JP2 file or bare codestream), reporting errors into `error`.
io::Result<Codec> start_decoder(std::string_view data, std::string& error)
{
    Codec codec(opj_create_decompress(is_jp2_file(data) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return io::fail(io::ErrorKind::Internal, "the JPEG 2000 decoder could not start");
    // The handlers go in before the setup call so that a message from a failed setup reaches
    // `error`. The codec keeps the address of that string, which therefore has to outlive it.
    opj_set_error_handler(codec.get(), on_error, &error);
    opj_set_warning_handler(codec.get(), ignore_message, nullptr);
    opj_set_info_handler(codec.get(), ignore_message, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return io::fail(io::ErrorKind::Internal, failure("the JPEG 2000 decoder could not start", error));
    // Data that ends early is damaged, not an image to guess the rest of.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    // Code blocks decode in parallel: a scanned page takes seconds on one core.
    if (opj_has_thread_support())
        opj_codec_set_threads(codec.get(), static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    return codec;
}

// Checks the components OpenJPEG gave; their largest precision.
io::Result<unsigned> component_precision(const opj_image_t& image, JpxSamples samples)
{
    unsigned max_precision = 0;
    for (unsigned c = 0; c < image.numcomps; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        // component_plane relies on these checks: it divides by dx and dy, subtracts 1 from w and
        // h, and divides by a top value that would be 0 at precision 0. Precision above 16 would
        // not fit its two-byte samples.
        if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
            comp.prec > 16)
            return io::fail(io::ErrorKind::Unsupported, "the JPEG 2000 data has a component this program cannot read");
        max_precision = std::max(max_precision, static_cast<unsigned>(comp.prec));
    }
    // Indices are stored unscaled, and this bound keeps them in one byte each.
    if (samples == JpxSamples::Indices && max_precision > 8)
        return io::fail(io::ErrorKind::Unsupported, "the JPEG 2000 data holds palette indices of more than 8 bits");
    return max_precision;
}

// One component as a plane of `bits`-bit samples over the whole grid (subsampled components
// stretched, each sample over its block): scaled to the full range, or as they are for indices.
std::string component_plane(const opj_image_comp_t& comp, std::uint32_t width, std::uint32_t height, unsigned bits,
                            JpxSamples samples)
{
    const unsigned bytes = bits / 8;
    const std::uint32_t full = bits == 16 ? 0xFFFF : 0xFF;
    // Signed samples are shifted to start at 0: at 8 bits, -128 becomes 0 and 127 becomes 255.
    const std::int64_t offset = comp.sgnd ? std::int64_t{1} << (comp.prec - 1) : 0;
    const std::int64_t top = (std::int64_t{1} << comp.prec) - 1;
    std::string plane(std::size_t{width} * height * bytes, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        // The last row or column repeats where the grid runs past the component. With dx 2 and w
        // 2, columns 0 to 4 read samples 0, 0, 1, 1, 1.
        std::uint32_t cy = std::min(y / comp.dy, comp.h - 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t cx = std::min(x / comp.dx, comp.w - 1);
            std::int64_t v = std::clamp<std::int64_t>(comp.data[std::size_t{cy} * comp.w + cx] + offset, 0, top);
            // Adding top / 2 rounds to the nearest value. A 10-bit 512 becomes (512 × 65535 + 511)
            // / 1023 = 32800, while 8-bit samples in an 8-bit plane come out unchanged.
            auto scaled = samples == JpxSamples::Indices ? static_cast<std::uint32_t>(v)
                                                         : static_cast<std::uint32_t>((v * full + top / 2) / top);
            std::size_t at = (std::size_t{y} * width + x) * bytes;
            // Two-byte samples are stored high byte first, so 32800 is written as 0x80, 0x20.
            if (bytes == 2) {
                plane[at] = static_cast<char>(scaled >> 8);
                plane[at + 1] = static_cast<char>(scaled & 0xFF);
            } else {
                plane[at] = static_cast<char>(scaled);
            }
        }
    }
    return plane;
}

// The colour the data names, else the one its count of colour components implies.
JpxColour colour_of(const opj_image_t& image, const std::vector<bool>& alpha)
{
    // Alpha does not count as colour: without a named space, four components give Rgb if one is
    // alpha and Cmyk if none is.
    unsigned colour_count = 0;
    for (bool a : alpha)
        colour_count += a ? 0 : 1;
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: return JpxColour::Gray;
    case OPJ_CLRSPC_SRGB: return JpxColour::Rgb;
    case OPJ_CLRSPC_CMYK: return JpxColour::Cmyk;
    default:
        return colour_count == 1   ? JpxColour::Gray
               : colour_count == 3 ? JpxColour::Rgb
               : colour_count == 4 ? JpxColour::Cmyk
                                   : JpxColour::Unknown;
    }
}

}  // namespace

io::Result<JpxImage> decode_jpx(std::string_view data, std::uint64_t limit, JpxSamples samples)
{
    if (data.empty())
        return io::fail(io::ErrorKind::InvalidDocument, "the JPEG 2000 data is empty");
    // Declared before the codec so that it is destroyed after it, since the error handler writes
    // here.
    std::string error;
    auto codec = start_decoder(data, error);
    if (!codec)
        return io::fail(std::move(codec.error()));

    MemoryStream source{data};
    std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!stream)
        return io::fail(io::ErrorKind::Internal, "the JPEG 2000 decoder could not start");
    // The null argument is the free function: source lives in this call's frame, and the stream
    // must not release it.
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), data.size());
    opj_stream_set_read_function(stream.get(), read_stream);
    opj_stream_set_skip_function(stream.get(), skip_stream);
    opj_stream_set_seek_function(stream.get(), seek_stream);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec->get(), &header) || !header)
        return io::fail(io::ErrorKind::InvalidDocument, failure("the JPEG 2000 data is damaged", error));
    Image image(header);
    // Both extents must be positive, or the unsigned subtractions below would wrap. A nonzero
    // component count also keeps the divisor of the limit check from being 0.
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0 || image->numcomps > 32)
        return io::fail(io::ErrorKind::InvalidDocument, "the JPEG 2000 data has no usable size");
    const std::uint32_t width = image->x1 - image->x0;
    const std::uint32_t height = image->y1 - image->y0;
    // OpenJPEG holds every sample as a 32-bit integer while it decodes.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Dividing the limit avoids a product that could overflow. Three components take 12 bytes a
    // pixel, so a limit of 12,000,000 admits 1,000,000 pixels.
    if (pixels > limit / (std::uint64_t{4} * image->numcomps))
        return io::fail(io::ErrorKind::LimitReached, "the JPEG 2000 image is too large to decode");
    if (!opj_decode(codec->get(), stream.get(), image.get()) || !opj_end_decompress(codec->get(), stream.get()))
        return io::fail(io::ErrorKind::InvalidDocument, failure("the JPEG 2000 data is damaged", error));
    // Nothing below converts YCC to RGB, so such samples are refused instead of being labelled
    // with a wrong colour.
    if (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC)
        return io::fail(io::ErrorKind::Unsupported, "JPEG 2000 data in a YCC colour space is not supported");

    auto precision = component_precision(*image, samples);
    if (!precision)
        return io::fail(std::move(precision.error()));
    JpxImage out;
    out.width = width;
    out.height = height;
    // One depth serves all planes: components of 8 and 12 bits both become 16-bit planes, which
    // lets interleave use a single sample size.
    out.bits = *precision > 8 ? 16 : 8;
    for (unsigned c = 0; c < image->numcomps; ++c) {
        out.planes.push_back(component_plane(image->comps[c], width, height, out.bits, samples));
        out.alpha.push_back(image->comps[c].alpha != 0);
    }
    out.colour = colour_of(*image, out.alpha);
    return out;
}

// Writes, pixel by pixel, one sample from each listed plane in the order given; a plane may be
// listed twice, and an empty list gives an empty string. An index without a plane makes at() throw
// once there is a pixel to copy. Each plane must hold width × height samples of image.bits, as
// decode_jpx builds them, because offsets inside a plane are not checked.
std::string interleave(const JpxImage& image, const std::vector<unsigned>& components)
{
    const std::size_t bytes = image.bits / 8;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    std::string out(pixels * bytes * components.size(), '\0');
    std::size_t at = 0;
    for (std::size_t p = 0; p < pixels; ++p)
        for (unsigned c : components)
            for (std::size_t b = 0; b < bytes; ++b)
                out[at++] = image.planes.at(c)[p * bytes + b];
    return out;
}

}  // namespace redact::imaging

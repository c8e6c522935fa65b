#include "redact/jpeg_blocks.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include <jpeglib.h>

#include "redact/jpeg_common.h"

namespace redact::imaging {

namespace {

// ---------------------------------------------------------------------------------------------
// The fill in the coded components

using Fill = std::array<int, 4>;

// R, G, B to Y, Cb, Cr as JFIF defines them and libjpeg decodes them.
void to_ycc(Fill& fill)
{
    const double r = fill[0], g = fill[1], b = fill[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = -0.168735892 * r - 0.331264108 * g + 0.5 * b + 128;
    const double cr = 0.5 * r - 0.418687589 * g - 0.081312411 * b + 128;
    fill[0] = std::clamp(static_cast<int>(std::lround(y)), 0, 255);
    fill[1] = std::clamp(static_cast<int>(std::lround(cb)), 0, 255);
    fill[2] = std::clamp(static_cast<int>(std::lround(cr)), 0, 255);
}

// The value of each coded component that decodes to the engine's fill: the decoded samples
// mid_fill gives, through YCbCr for colour and through YCCK for CMYK (whose C, M and Y are coded
// as the R, G and B of their complements).
Fill coded_fill(const jpeg_decompress_struct& cinfo)
{
    const auto components = static_cast<unsigned>(cinfo.num_components);
    FillKind kind = FillKind::Neutral;
    if (components == 4)
        kind = cinfo.saw_Adobe_marker ? FillKind::InvertedCmyk : FillKind::Cmyk;
    const auto decoded = mid_fill(components, 8, kind);
    Fill fill{};
    std::copy(decoded.begin(), decoded.end(), fill.begin());
    if (cinfo.jpeg_color_space == JCS_YCbCr) {
        to_ycc(fill);
    } else if (cinfo.jpeg_color_space == JCS_YCCK) {
        for (unsigned k = 0; k < 3; ++k)
            fill[k] = 255 - fill[k];
        to_ycc(fill);
    }
    return fill;
}

// ---------------------------------------------------------------------------------------------
// Where the paint falls in each component

// Samples [from, to) of a component along one axis.
struct SampleSpan {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// The samples of a component that hold anything of pixels [p0, p1) of an axis `size` pixels
// long, where the component has `factor` samples for every `max_factor` pixels and `blocks`
// blocks. Paint up to the edge runs on to the end of the last block.
SampleSpan component_span(std::uint32_t p0, std::uint32_t p1, std::uint32_t size, unsigned factor, unsigned max_factor,
                          std::uint64_t blocks)
{
    const std::uint64_t end = blocks * 8;
    SampleSpan span;
    span.from = std::min<std::uint64_t>(std::uint64_t{p0} * factor / max_factor, end);
    span.to = p1 >= size ? end : (std::uint64_t{p1} * factor + max_factor - 1) / max_factor;
    span.to = std::min(span.to, end);
    return span;
}

// The bits of positions [from, to) of the 8 starting at `start`: bit k is position start + k.
unsigned span_bits(const SampleSpan& span, std::uint64_t start)
{
    const std::uint64_t from = std::max(span.from, start) - start;
    const std::uint64_t to = std::min(span.to, start + 8) - start;
    return from >= to ? 0u : (0xFFu >> (8 - (to - from))) << from;
}

// One component's blocks and which of their samples the paint covers: bit 8 × row + column of a
// block's mask, blocks in rows.
struct ComponentPaint {
    std::uint32_t blocks_wide = 0;
    std::uint32_t blocks_high = 0;
    std::vector<std::uint64_t> masks;
};

void add_rect(ComponentPaint& paint, const SampleSpan& xs, const SampleSpan& ys)
{
    if (xs.from >= xs.to || ys.from >= ys.to)
        return;
    for (std::uint64_t by = ys.from / 8; by <= (ys.to - 1) / 8; ++by) {
        const unsigned rows = span_bits(ys, by * 8);
        for (std::uint64_t bx = xs.from / 8; bx <= (xs.to - 1) / 8; ++bx) {
            const std::uint64_t columns = span_bits(xs, bx * 8);
            std::uint64_t mask = 0;
            for (unsigned row = 0; row < 8; ++row)
                if (rows >> row & 1u)
                    mask |= columns << (8 * row);
            paint.masks[by * paint.blocks_wide + bx] |= mask;
        }
    }
}

ComponentPaint component_paint(const jpeg_decompress_struct& cinfo, int component, std::span<const PixelRect> rects)
{
    const jpeg_component_info& info = cinfo.comp_info[component];
    ComponentPaint paint{info.width_in_blocks, info.height_in_blocks, {}};
    paint.masks.assign(std::size_t{paint.blocks_wide} * paint.blocks_high, 0);
    const auto h = static_cast<unsigned>(info.h_samp_factor), v = static_cast<unsigned>(info.v_samp_factor);
    const auto h_max = static_cast<unsigned>(cinfo.max_h_samp_factor);
    const auto v_max = static_cast<unsigned>(cinfo.max_v_samp_factor);
    for (const auto& rect : rects) {
        add_rect(paint, component_span(rect.x0, rect.x1, cinfo.image_width, h, h_max, paint.blocks_wide),
                 component_span(rect.y0, rect.y1, cinfo.image_height, v, v_max, paint.blocks_high));
    }
    return paint;
}

// ---------------------------------------------------------------------------------------------
// Painting one block

constexpr std::uint64_t k_whole_block = ~std::uint64_t{0};

// The DCT basis as JPEG scales it: basis[u][x] = C(u) / 2 · cos((2x + 1) u π / 16), with
// C(0) = 1 / √2 and C(u) = 1 otherwise, so that a flat block of level v has DC 8 v.
const std::array<std::array<double, 8>, 8>& dct_basis()
{
    static const auto basis = [] {
        std::array<std::array<double, 8>, 8> b{};
        for (unsigned u = 0; u < 8; ++u)
            for (unsigned x = 0; x < 8; ++x)
                b[u][x] = (u == 0 ? std::numbers::sqrt2 / 4 : 0.5) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
        return b;
    }();
    return basis;
}

// One pass of the separable transform over the rows of `in`: out[r][j] = Σ_i weight(i, j) in[r][i],
// written transposed so that two passes cover both axes.
template <class Weight> std::array<double, 64> transform_rows(const std::array<double, 64>& in, Weight weight)
{
    std::array<double, 64> out{};
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned j = 0; j < 8; ++j) {
            double sum = 0;
            for (unsigned i = 0; i < 8; ++i)
                sum += weight(i, j) * in[r * 8 + i];
            out[j * 8 + r] = sum;
        }
    return out;
}

int quantiser(const JQUANT_TBL& table, unsigned k) { return std::max(1, static_cast<int>(table.quantval[k])); }

// The block's samples, level-shifted (0 is mid grey), as an exact inverse DCT gives them.
std::array<double, 64> decode_block(const JCOEF* block, const JQUANT_TBL& table)
{
    std::array<double, 64> coefficients{};
    for (unsigned k = 0; k < 64; ++k)
        coefficients[k] = static_cast<double>(block[k]) * quantiser(table, k);
    const auto& basis = dct_basis();
    auto inverse = [&](unsigned u, unsigned x) { return basis[u][x]; };
    return transform_rows(transform_rows(coefficients, inverse), inverse);
}

// Quantises the DCT of `samples` into the block, within the magnitudes a baseline Huffman code
// can carry.
void encode_block(const std::array<double, 64>& samples, const JQUANT_TBL& table, JCOEF* block)
{
    const auto& basis = dct_basis();
    auto forward = [&](unsigned x, unsigned u) { return basis[u][x]; };
    const auto coefficients = transform_rows(transform_rows(samples, forward), forward);
    for (unsigned k = 0; k < 64; ++k) {
        const long value = std::lround(coefficients[k] / quantiser(table, k));
        block[k] = static_cast<JCOEF>(std::clamp(value, k == 0 ? -1024L : -1023L, 1023L));
    }
}

// Paints `value` into the samples of `mask`: a whole block becomes flat (DC alone), a part of
// one is decoded, painted and encoded again.
void paint_block(JCOEF* block, std::uint64_t mask, const JQUANT_TBL& table, int value)
{
    if (mask == k_whole_block) {
        std::fill(block, block + DCTSIZE2, JCOEF{0});
        block[0] = static_cast<JCOEF>(std::lround(8.0 * (value - 128) / quantiser(table, 0)));
        return;
    }
    std::array<double, 64> samples = decode_block(block, table);
    for (unsigned k = 0; k < 64; ++k)
        if (mask >> k & 1u)
            samples[k] = value - 128;
    encode_block(samples, table, block);
}

// ---------------------------------------------------------------------------------------------
// Reading and writing the coefficients

struct TranscodeWork {
    jpeg_decompress_struct source{};
    jpeg_compress_struct result{};
    JpegErrors source_errors;
    JpegErrors result_errors;
    jpeg_progress_mgr progress{};
    jvirt_barray_ptr* coefficients = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool source_created = false;
    bool result_created = false;

    ~TranscodeWork()
    {
        if (result_created)
            jpeg_destroy_compress(&result);
        if (source_created)
            jpeg_destroy_decompress(&source);
        std::free(buffer);
    }
};

void start_reading(jpeg_decompress_struct& cinfo, std::string_view data)
{
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
}

// Bytes of the coefficient arrays the image needs: 128 for each block, blocks rounded up to whole
// MCUs as libjpeg stores them.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo)
{
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& info = cinfo.comp_info[c];
        const auto h = static_cast<std::uint64_t>(info.h_samp_factor);
        const auto v = static_cast<std::uint64_t>(info.v_samp_factor);
        bytes += (info.width_in_blocks + h - 1) / h * h * ((info.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
    }
    return bytes;
}

// Reads the headers and every coefficient; false when the image is not one this can hold.
// Coefficients take two bytes where a decoded sample takes one, so they get twice the limit.
bool read_source(TranscodeWork& work, std::string_view data, ColorTransform transform, std::uint64_t limit)
{
    jpeg_decompress_struct& cinfo = work.source;
    start_reading(cinfo, data);
    work.source_created = true;
    limit_scans(cinfo, work.progress);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !settle_colour_space(cinfo, transform))
        return false;
    const SampleLayout layout{cinfo.image_width, cinfo.image_height, static_cast<unsigned>(cinfo.num_components), 8};
    if (!image_bytes(layout, limit) || coefficient_bytes(cinfo) > limit * 2)
        return false;
    // Room for the arrays and libjpeg's own tables; beyond it libjpeg fails instead of growing.
    const std::uint64_t room = limit * 2 + (std::uint64_t{1} << 24);
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(room, LONG_MAX));
    work.coefficients = jpeg_read_coefficients(&cinfo);
    return work.coefficients != nullptr && !work.source_errors.truncated;
}

void paint_component(TranscodeWork& work, int component, std::span<const PixelRect> rects, int value)
{
    jpeg_decompress_struct& cinfo = work.source;
    const ComponentPaint paint = component_paint(cinfo, component, rects);
    const JQUANT_TBL* table = cinfo.comp_info[component].quant_table;
    for (std::uint32_t by = 0; by < paint.blocks_high; ++by) {
        const std::uint64_t* masks = paint.masks.data() + std::size_t{by} * paint.blocks_wide;
        if (std::all_of(masks, masks + paint.blocks_wide, [](std::uint64_t mask) { return mask == 0; }))
            continue;
        JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                           work.coefficients[component], by, 1, TRUE);
        for (std::uint32_t bx = 0; bx < paint.blocks_wide; ++bx)
            if (masks[bx] != 0)
                paint_block(row[0][bx], masks[bx], *table, value);
    }
}

bool paint_source(TranscodeWork& work, std::span<const PixelRect> rects)
{
    const Fill fill = coded_fill(work.source);
    for (int c = 0; c < work.source.num_components; ++c) {
        if (!work.source.comp_info[c].quant_table)
            return false;
        paint_component(work, c, rects, fill[static_cast<std::size_t>(c)]);
    }
    return true;
}

// The Adobe marker as libjpeg writes it, with the source's colour transform: "Adobe", version
// 100, no flags, the transform code.
void write_adobe_marker(jpeg_compress_struct& cinfo, UINT8 transform)
{
    const JOCTET marker[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 14, marker, sizeof marker);
}

bool same_table(const JHUFF_TBL& a, const JHUFF_TBL& b)
{
    if (!std::equal(a.bits + 1, a.bits + 17, b.bits + 1))
        return false;
    int symbols = 0;
    for (int length = 1; length <= 16; ++length)
        symbols += a.bits[length];
    return std::equal(a.huffval, a.huffval + std::min(symbols, 256), b.huffval);
}

// Whether every Huffman table the source defines is the standard one of its slot, as the
// result holds them after its defaults.
bool standard_tables(const jpeg_decompress_struct& source, const jpeg_compress_struct& result)
{
    for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
        const JHUFF_TBL* pairs[2][2] = {{source.dc_huff_tbl_ptrs[slot], result.dc_huff_tbl_ptrs[slot]},
                                         {source.ac_huff_tbl_ptrs[slot], result.ac_huff_tbl_ptrs[slot]}};
        for (const auto& [own, standard] : pairs)
            if (own && (!standard || !same_table(*own, *standard)))
                return false;
    }
    return true;
}

// Writes the coefficients with the source's tables, sampling, restart interval and scan kind;
// of its markers only a bare JFIF header and the Adobe marker.
bool write_result(TranscodeWork& work)
{
    jpeg_compress_struct& cinfo = work.result;
    const jpeg_decompress_struct& source = work.source;
    jpeg_create_compress(&cinfo);
    work.result_created = true;
    jpeg_copy_critical_parameters(&work.source, &cinfo);
    cinfo.write_JFIF_header = source.saw_JFIF_marker;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.restart_interval = source.restart_interval;
    // The source's own Huffman tables cannot be kept, since a painted block may need a code they
    // lack. A file coded with the standard tables is written with them again (one pass, the
    // common case); one with tables of its own gets tables fitted to its coefficients (a second
    // pass), so that the result stays near the source's size.
    cinfo.optimize_coding = standard_tables(source, cinfo) ? FALSE : TRUE;
    if (source.progressive_mode)
        jpeg_simple_progression(&cinfo);
    jpeg_mem_dest(&cinfo, &work.buffer, &work.size);
    jpeg_write_coefficients(&cinfo, work.coefficients);
    if (source.saw_Adobe_marker)
        write_adobe_marker(cinfo, source.Adobe_transform);
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

std::optional<JpegFrame> read_jpeg_frame(std::string_view data)
{
    if (data.empty())
        return std::nullopt;
    auto work = std::make_unique<TranscodeWork>();
    set_up_errors(*reinterpret_cast<j_common_ptr>(&work->source), work->source_errors);
    jpeg_decompress_struct& cinfo = work->source;
    const bool read = guarded(work->source_errors, [&] {
        start_reading(cinfo, data);
        work->source_created = true;
        return jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && settle_colour_space(cinfo, {});
    });
    if (!read)
        return std::nullopt;
    return JpegFrame{cinfo.image_width, cinfo.image_height, static_cast<unsigned>(cinfo.num_components)};
}

std::expected<std::string, BlockPaintError> paint_jpeg_blocks(std::string_view data, std::span<const PixelRect> rects,
                                                              ColorTransform transform, std::uint64_t limit)
{
    if (data.empty())
        return std::unexpected(BlockPaintError::Damaged);
    auto work = std::make_unique<TranscodeWork>();
    set_up_errors(*reinterpret_cast<j_common_ptr>(&work->source), work->source_errors);
    set_up_errors(*reinterpret_cast<j_common_ptr>(&work->result), work->result_errors);
    auto read_and_paint = [&] { return read_source(*work, data, transform, limit) && paint_source(*work, rects); };
    if (!guarded(work->source_errors, read_and_paint))
        return std::unexpected(BlockPaintError::Damaged);
    if (!guarded(work->result_errors, [&] { return write_result(*work); }))
        return std::unexpected(BlockPaintError::NotWritten);
    return std::string(reinterpret_cast<const char*>(work->buffer), work->size);
}

}  // namespace redact::imaging

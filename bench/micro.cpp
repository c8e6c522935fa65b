// Micro-benchmarks of the engine's hot paths (Google Benchmark):
//   content tokenizer and encoder, in MB/s of content;
//   the text engine (interpret, decide, cut), in operations/s;
//   the content interpreter for 1k, 10k and 100k text-showing operations on one page;
//   a 4000 × 3000 JPEG photo painted under a small and a large area, in its DCT coefficients
//   and by decoding, painting and encoding it again.
//
//   bench_micro [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/glyph_removal.h"
#include "redact/image_codec.h"
#include "redact/jpeg_blocks.h"

namespace {

// Running text as text producers write it: positioned lines, Tj and kerned TJ, some graphics.
std::string text_content(unsigned lines)
{
    std::ostringstream out;
    out << "q 0.9 0.9 0.9 rg 36 36 540 720 re f Q\nBT /F1 10 Tf 12 TL\n";
    for (unsigned i = 0; i < lines; ++i) {
        float y = 740.0f - 11.5f * float(i % 60);
        out << "1 0 0 1 72 " << y << " Tm\n";
        if (i % 2)
            out << "(lorem ipsum dolor sit amet consectetur adipiscing elit) Tj\n";
        else
            out << "[(confidential client) -250 (account number) 120 <0041004200430044>] TJ\n";
        if (i % 60 == 59)
            out << "ET\n0.2 w 72 60 m 540 60 l S\nBT /F1 10 Tf\n";
    }
    out << "ET\n";
    return out.str();
}

// `count` short text-showing operations spread over rows of a dense table.
std::string dense_content(unsigned count)
{
    std::ostringstream out;
    out << "BT /F1 4 Tf\n";
    for (unsigned i = 0; i < count; ++i) {
        if (i % 100 == 0)
            out << "1 0 0 1 20 " << 780.0f - 0.0075f * float(i) << " Tm\n";
        else
            out << "5.7 0 Td\n";
        out << '(' << (i * 7919u) % 1000 << ") Tj\n";
    }
    out << "ET\n";
    return out.str();
}

void BM_ParseContent(benchmark::State& state)
{
    std::string data = text_content(6000);  // about 400 KB
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::parse_content(data));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_ParseContent);

void BM_EncodeContent(benchmark::State& state)
{
    std::string data = text_content(6000);
    pdf::OperationList ops = pdf::parse_content(data);
    std::size_t size = pdf::encode_content(ops).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::encode_content(ops));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_EncodeContent);

// Encoding operations whose operands were changed (no source text left): the canonical path.
void BM_EncodeChangedContent(benchmark::State& state)
{
    pdf::OperationList ops = pdf::parse_content(text_content(6000));
    for (auto& op : ops)
        for (auto& operand : op.operands)
            operand.set_source({});
    std::size_t size = pdf::encode_content(ops).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::encode_content(ops));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_EncodeChangedContent);

// Helvetica from the compiled-in metrics, as a direct resource dictionary.
QPDFObjectHandle text_resources()
{
    return QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

// The whole text engine on one operation list: interpret, decide, cut.
void remove_text(const pdf::OperationList& ops, QPDFObjectHandle resources, std::span<const redact::RedactRect> rects)
{
    pdf::FontCache fonts;
    pdf::Drawing drawing = pdf::interpret_content(ops, resources, fonts, {}, {}, redact::glyphs_near(rects));
    std::vector<bool> removed = redact::glyphs_to_remove(drawing.glyphs, rects);
    std::vector<redact::GlyphCut> cuts;
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i])
            cuts.push_back(redact::cut_of(drawing.glyphs[i]));
    benchmark::DoNotOptimize(redact::cut_glyphs(ops, std::move(cuts)));
}

void BM_RemoveText(benchmark::State& state)
{
    pdf::OperationList ops = pdf::parse_content(text_content(unsigned(state.range(0))));
    std::vector<redact::RedactRect> rects = {
        {72, 738, 60, 12, std::string("lorem ipsum")},
        {180, 600, 160, 12, std::string("account number")},
        {72, 500, 200, 12, std::string()},
        {300, 300, 200, 120, std::nullopt},
    };
    QPDFObjectHandle resources = text_resources();
    for (auto _ : state)
        remove_text(ops, resources, rects);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ops.size()));
}
BENCHMARK(BM_RemoveText)->Arg(60)->Arg(6000)->Unit(benchmark::kMillisecond);

// The interpreter alone over one page with that many text-showing operations, every glyph laid
// out and none kept (as the select-all and image walks use it).
void BM_InterpretDensePage(benchmark::State& state)
{
    pdf::OperationList ops = pdf::parse_content(dense_content(unsigned(state.range(0))));
    QPDFObjectHandle resources = text_resources();
    for (auto _ : state) {
        pdf::FontCache fonts;
        benchmark::DoNotOptimize(
            pdf::interpret_content(ops, resources, fonts, {}, {}, pdf::GlyphFilter::none()));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InterpretDensePage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The whole text engine on one dense page.
void BM_RemoveTextDensePage(benchmark::State& state)
{
    pdf::OperationList ops = pdf::parse_content(dense_content(unsigned(state.range(0))));
    std::vector<redact::RedactRect> rects = {
        {20, 700, 120, 5, std::string()},
        {200, 500, 150, 4, std::string("12")},
        {300, 300, 200, 100, std::nullopt},
    };
    QPDFObjectHandle resources = text_resources();
    for (auto _ : state)
        remove_text(ops, resources, rects);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ops.size()));
}
BENCHMARK(BM_RemoveTextDensePage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 4000 × 3000 photo-like JPEG (gradients, a little noise, 4:2:0, quality 90: about 0.9 MB),
// made once.
const std::string& large_photo()
{
    static const std::string file = [] {
        redact::imaging::JpegImage image{4000, 3000, 3, false, {}};
        image.samples.resize(std::size_t{4000} * 3000 * 3);
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < image.samples.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t pixel = i / 3;
            const auto x = static_cast<unsigned>(pixel % 4000), y = static_cast<unsigned>(pixel / 4000);
            image.samples[i] = static_cast<char>((x / 20 + y / 15 + (i % 3) * 40 + (seed >> 30)) & 0xFF);
        }
        return *redact::imaging::encode_jpeg(image, 90);
    }();
    return file;
}

// The painted area: Arg 0 a name plate of 600 × 200 pixels, Arg 1 a quarter of the photo.
std::vector<redact::imaging::PixelRect> photo_area(std::int64_t which)
{
    if (which == 0)
        return {{1203, 1407, 1803, 1607}};
    return {{1001, 751, 3001, 2251}};
}

void BM_JpegPaintCoefficients(benchmark::State& state)
{
    const auto rects = photo_area(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(redact::imaging::paint_jpeg_blocks(large_photo(), rects));
}
BENCHMARK(BM_JpegPaintCoefficients)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// How JPEG images were painted before: every pixel decoded, painted and encoded again.
void BM_JpegPaintDecodeEncode(benchmark::State& state)
{
    using namespace redact::imaging;
    const auto rects = photo_area(state.range(0));
    for (auto _ : state) {
        auto image = decode_jpeg(large_photo());
        paint_samples(image->samples, image->layout(), rects, mid_fill(3, 8));
        benchmark::DoNotOptimize(encode_jpeg(*image, 90));
    }
}
BENCHMARK(BM_JpegPaintDecodeEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The executable's heap setting (see main.cpp), so large lists cost here what they cost there.
int main(int argc, char** argv)
{
    mallopt(M_TOP_PAD, 16 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

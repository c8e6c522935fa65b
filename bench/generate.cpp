// Writes the large documents the whole-command benchmarks run on. The PDF is written directly
// (objects, cross-reference table, trailer) so that even the image-heavy file takes seconds,
// not minutes; images are encoded once and stored as separate objects so the file size is real.
//
//   bench_generate OUT_DIR [--image-mb N]
//   bench_generate OUT_DIR --page-side     the documents the window is timed on (bench/page_timing.py)
//
// Documents (all deterministic):
//   text500.pdf    500 pages of Flate-compressed text (Tj and kerned TJ lines), a JPEG photo and
//                  a Flate RGB image on every page, an info dictionary and an XMP stream
//   ops20k.pdf     3 pages; page 2 holds 20,000 text-showing operations in one Flate stream
//   images.pdf     image-heavy: large JPEG photos, two per page, about N MB (default 300)
// A file bench_docs.txt lists each document with the page and marks the runner redacts.
// With --page-side: text300.pdf (as text500.pdf, 300 pages) and images50.pdf (images.pdf, 50 MB).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

// Deterministic pseudo-random numbers (xorshift64*).
struct Random {
    std::uint64_t state;
    // The multiplication spreads small seeds over the state, and the added 1 turns seed 0 into
    // state 1. A state of 0 would stay 0 for good, since shifts and xors of zero give zero.
    explicit Random(std::uint64_t seed) : state(seed * 2685821657736338717ull + 1) {}
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // Returns 0 to n - 1, so n must not be 0. Every draw advances the state: adding or removing
    // one changes everything generated after it from the same Random.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Compresses into a buffer of the worst-case size given by compressBound. compress2 then sets size
// to the bytes really used and the string is cut to that. The result is a zlib stream, which is
// what /FlateDecode expects.
std::string deflate_bytes(const std::string& data, int level = 6)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

// A photo-like RGB picture: smooth gradients, a few shapes and sensor noise, so that JPEG
// gives realistic sizes (noise sets the bytes per pixel).
std::string picture(unsigned width, unsigned height, std::uint64_t seed, unsigned noise)
{
    Random random(seed);
    std::string pixels(std::size_t(width) * height * 3, '\0');
    // The disc's centre lies anywhere in the picture and its radius is 1 to height / 2 + 1, so it
    // is never empty and may run over the edge.
    unsigned cx = random.below(width), cy = random.below(height), radius = 1 + random.below(height / 2 + 1);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            std::size_t at = (std::size_t(y) * width + x) * 3;
            long dx = long(x) - long(cx), dy = long(y) - long(cy);
            // Compares squared distances, which avoids a square root for every pixel.
            bool inside = dx * dx + dy * dy < long(radius) * long(radius);
            int r = int(255 * x / width), g = int(255 * y / height), b = inside ? 200 : 60;
            // With noise 60 the offset runs from -30 to 29. With noise 0 no number is drawn, which
            // also keeps below() from dividing by zero. One offset serves all three channels, so
            // the noise changes brightness and leaves the tint mostly alone.
            int n = noise ? int(random.below(noise)) - int(noise / 2) : 0;
            // The clamp is needed near the ends of the gradients: 254 + 29 would otherwise wrap
            // round to a dark value when cut to a byte.
            pixels[at] = static_cast<char>(std::clamp(r + n, 0, 255));
            pixels[at + 1] = static_cast<char>(std::clamp(g + n, 0, 255));
            pixels[at + 2] = static_cast<char>(std::clamp(b + n, 0, 255));
        }
    return pixels;
}

// Encodes tightly packed RGB rows, 3 bytes per pixel without padding, so rgb must hold width *
// height * 3 bytes. libjpeg's standard error handler ends the process on an error, so no failure
// comes back to the caller.
std::string jpeg(const std::string& rgb, unsigned width, unsigned height, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and may replace it as the
    // output grows. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes afterwards,
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
    // The const_cast only satisfies the signature, as the encoder reads the row without changing
    // it.
    while (info.next_scanline < info.image_height) {
        auto* row = reinterpret_cast<JSAMPLE*>(const_cast<char*>(rgb.data()) + std::size_t(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    // The memory from jpeg_mem_dest belongs to the caller and is not released by
    // jpeg_destroy_compress. It is freed after the copy into out.
    std::free(buffer);
    return out;
}

// Writes objects straight to the file and records their offsets for the xref table.
class PdfWriter {
public:
    explicit PdfWriter(const fs::path& path) : m_out(path, std::ios::binary)
    {
        if (!m_out)
            throw std::runtime_error("cannot write " + path.string());
        m_out << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        // The header is 15 bytes: 9 for the version line with its newline, and 6 for the percent
        // sign, four high bytes and newline. It bypasses put(), so the count is set by hand; the
        // high bytes mark the file as binary.
        m_offset = 15;
    }

    // Hands out object numbers from 1 up, before the object is written, so that objects can refer
    // to each other in either direction. Each reserved number must be written before finish(), or
    // its table entry would keep offset 0.
    int reserve() { m_offsets.push_back(0); return static_cast<int>(m_offsets.size()); }

    void object(int number, const std::string& body)
    {
        begin(number);
        put(body);
        put("\nendobj\n");
    }

    void stream(int number, const std::string& dict_entries, const std::string& data)
    {
        begin(number);
        // /Length counts the data alone; the newline before endstream is not part of it. The
        // caller passes data already encoded the way its /Filter entry says.
        put("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        put(data);
        put("\nendstream\nendobj\n");
    }

    // Writes the table, trailer and end marker, and must be the last call. root and info are the
    // object numbers of the catalog and the info dictionary.
    void finish(int root, int info)
    {
        // Taken before the table is written, because startxref must give the offset at which the
        // word xref begins.
        std::size_t xref = m_offset;
        std::ostringstream table;
        // Entry 0 is the head of the free list and has no object, hence the + 1: five objects give
        // "0 6" here and /Size 6 in the trailer.
        table << "xref\n0 " << m_offsets.size() + 1 << "\n0000000000 65535 f \n";
        char line[32];
        for (auto offset : m_offsets) {
            // Each entry must be exactly 20 bytes, including the blank before the newline, because
            // readers compute an entry's position from its number.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            table << line;
        }
        table << "trailer\n<< /Size " << m_offsets.size() + 1 << " /Root " << root << " 0 R /Info " << info
              << " 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
        put(table.str());
        m_out.close();
        // Checked after close, which flushes the stream's buffer, so a write that fails only at
        // the end, as on a full disk, is also reported.
        if (!m_out)
            throw std::runtime_error("write failed");
    }

private:
    void begin(int number)
    {
        // Object numbers start at 1 and the vector at 0. at() throws for a number that reserve()
        // never gave out.
        m_offsets.at(std::size_t(number) - 1) = m_offset;
        put(std::to_string(number) + " 0 obj\n");
    }
    // All output after the header goes through here, which keeps m_offset equal to the file
    // position. Writing to m_out directly would shift every later table entry.
    void put(const std::string& text)
    {
        m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
        m_offset += text.size();
    }

    std::ofstream m_out;
    std::size_t m_offset = 0;
    std::vector<std::size_t> m_offsets;
};

const char* const k_words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                               "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore",
                               "magna", "aliqua", "account", "number", "confidential", "client", "invoice"};

std::string sentence(Random& random, unsigned words)
{
    std::string out;
    for (unsigned i = 0; i < words; ++i) {
        if (i)
            out += ' ';
        out += k_words[random.below(sizeof k_words / sizeof *k_words)];
    }
    return out;
}

// Object numbers shared by all pages of a document. begin_document fills them in and end_document
// needs them again.
struct Common {
    int catalog, pages, font, info, metadata;
};

Common begin_document(PdfWriter& writer)
{
    // Braced initializers are evaluated from left to right, so the catalog is object 1, pages 2,
    // font 3, info 4 and metadata 5. The catalog and the page tree are written only by
    // end_document, once the pages are known.
    Common c{writer.reserve(), writer.reserve(), writer.reserve(), writer.reserve(), writer.reserve()};
    writer.object(c.font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    writer.object(c.info, "<< /Title (Benchmark document) /Author (Orvane bench) /Producer (bench_generate) >>");
    std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"
                      "<?xpacket end='w'?>";
    writer.stream(c.metadata, "/Type /Metadata /Subtype /XML", xmp);
    return c;
}

// page_numbers sets the page order. The pages already name c.pages as their parent although it is
// written here, which works because its number was reserved at the start.
void end_document(PdfWriter& writer, const Common& c, const std::vector<int>& page_numbers)
{
    std::string kids;
    for (int n : page_numbers)
        kids += std::to_string(n) + " 0 R ";
    writer.object(c.pages, "<< /Type /Pages /Count " + std::to_string(page_numbers.size()) + " /Kids [" + kids + "] >>");
    writer.object(c.catalog, "<< /Type /Catalog /Pages " + std::to_string(c.pages) + " 0 R /Metadata " +
                                 std::to_string(c.metadata) + " 0 R >>");
    writer.finish(c.catalog, c.info);
}

// One page of running text: 60 lines at 12-point spacing, alternately Tj and kerned TJ, with a
// few graphics operations, in the shape text producers write.
std::string text_page_content(Random& random, unsigned page, bool with_images)
{
    std::ostringstream out;
    out << "q 0.9 0.9 0.9 rg 36 36 540 720 re f Q\n";
    if (with_images)
        out << "q 240 0 0 160 330 560 cm /Im1 Do Q\nq 120 0 0 80 72 40 cm /Im2 Do Q\n";
    out << "BT /F1 10 Tf 12 TL\n";
    for (unsigned line = 0; line < 60; ++line) {
        float y = 740.0f - 11.5f * float(line);
        out << "1 0 0 1 72 " << y << " Tm\n";
        if (line == 0) {
            // A fixed first line, so that the marks in bench_docs.txt find known words: page index
            // 250 prints "Page 251".
            out << "(Page " << page + 1 << " confidential client account number 4711-0815) Tj\n";
            continue;
        }
        if (line % 2) {
            out << '(' << sentence(random, 8) << ") Tj\n";
        } else {
            // The numbers are thousandths of the font size and are subtracted from the position:
            // at 10 points, -250 opens a gap of 2.5 points and 120 pulls the next string back by
            // 1.2. The line has 3 + 3 + 2 words, as many as a Tj line.
            out << "[(" << sentence(random, 3) << ") -250 (" << sentence(random, 3) << ") 120 (" << sentence(random, 2)
                << ")] TJ\n";
        }
    }
    out << "ET\n0.2 w 72 60 m 540 60 l S\n";
    return out.str();
}

void write_text_pages(const fs::path& path, unsigned page_count)
{
    PdfWriter writer(path);
    Common c = begin_document(writer);
    // One generator runs through all pages, so their texts differ while each run of the program
    // gives the same file.
    Random random(500);
    // A handful of distinct images, each stored anew on every page (as separate objects).
    std::vector<std::string> photos;
    for (int i = 0; i < 4; ++i)
        photos.push_back(jpeg(picture(480, 320, 10 + i, 60), 480, 320, 85));
    std::string flat = deflate_bytes(picture(120, 80, 99, 0));
    std::vector<int> page_numbers;
    for (unsigned p = 0; p < page_count; ++p) {
        // The page's number is reserved first but its object is written last, after the streams it
        // refers to.
        int page = writer.reserve(), content = writer.reserve(), im1 = writer.reserve(), im2 = writer.reserve();
        writer.stream(im1, "/Type /XObject /Subtype /Image /Width 480 /Height 320 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /DCTDecode",
                      photos[p % photos.size()]);
        writer.stream(im2, "/Type /XObject /Subtype /Image /Width 120 /Height 80 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /FlateDecode",
                      flat);
        writer.stream(content, "/Filter /FlateDecode", deflate_bytes(text_page_content(random, p, true)));
        writer.object(page, "<< /Type /Page /Parent " + std::to_string(c.pages) +
                                " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(c.font) +
                                " 0 R >> /XObject << /Im1 " + std::to_string(im1) + " 0 R /Im2 " + std::to_string(im2) +
                                " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        page_numbers.push_back(page);
    }
    end_document(writer, c, page_numbers);
}

// 20,000 short text-showing operations on one page: a dense table of figures.
std::string dense_page_content(Random& random, unsigned count)
{
    std::ostringstream out;
    out << "BT /F1 4 Tf\n";
    unsigned per_line = 100;
    for (unsigned i = 0; i < count; ++i) {
        // 20,000 operations at 100 per line make 200 rows. Row 199 is at 780 - 756.2 = 23.8, and
        // the last column starts at 20 + 99 * 5.7 = 584.3, so every operation begins inside the
        // 612 by 792 page. Td moves relative to the previous column, and Tm starts a new row at an
        // absolute position.
        unsigned row = i / per_line, column = i % per_line;
        if (column == 0)
            out << "1 0 0 1 20 " << 780.0f - 3.8f * float(row) << " Tm\n";
        else
            out << "5.7 0 Td\n";
        out << '(' << random.below(1000) << ") Tj\n";
    }
    out << "ET\n";
    return out.str();
}

void write_ops20k(const fs::path& path)
{
    PdfWriter writer(path);
    Common c = begin_document(writer);
    Random random(20000);
    std::vector<int> page_numbers;
    for (unsigned p = 0; p < 3; ++p) {
        int page = writer.reserve(), content = writer.reserve();
        // Index 1 is the dense page, the one bench_docs.txt names. The other two are plain text
        // without images, because the resources below define only the font.
        std::string data = p == 1 ? dense_page_content(random, 20000) : text_page_content(random, p, false);
        writer.stream(content, "/Filter /FlateDecode", deflate_bytes(data));
        writer.object(page, "<< /Type /Page /Parent " + std::to_string(c.pages) +
                                " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(c.font) +
                                " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        page_numbers.push_back(page);
    }
    end_document(writer, c, page_numbers);
}

void write_images(const fs::path& path, unsigned megabytes)
{
    PdfWriter writer(path);
    Common c = begin_document(writer);
    Random random(300);
    const unsigned width = 2400, height = 1600;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i)
        photos.push_back(jpeg(picture(width, height, 300 + i, 40), width, height, 90));
    // The size of the first photo stands for all three, which differ only in seed, so the file
    // comes close to the wanted size without meeting it exactly.
    std::size_t per_page = 2 * photos[0].size();
    // The 64-bit shift keeps sizes of 4096 MB and more from overflowing 32 bits. The division
    // rounds down, and max keeps at least one page.
    unsigned pages = std::max(1u, unsigned((std::uint64_t(megabytes) << 20) / per_page));
    std::vector<int> page_numbers;
    for (unsigned p = 0; p < pages; ++p) {
        int page = writer.reserve(), content = writer.reserve(), im1 = writer.reserve(), im2 = writer.reserve();
        std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                           std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
        // Neighbouring pages pair the three photos differently: 0 and 1, then 1 and 2, then 2 and
        // 0. Each is stored as a new object, so the repeats still add to the file size.
        writer.stream(im1, dict, photos[p % photos.size()]);
        writer.stream(im2, dict, photos[(p + 1) % photos.size()]);
        std::string text = "q 540 0 0 360 36 400 cm /Im1 Do Q\nq 540 0 0 360 36 20 cm /Im2 Do Q\n"
                           "BT /F1 10 Tf 1 0 0 1 36 770 Tm (Scan " + std::to_string(p + 1) + ": " +
                           sentence(random, 6) + ") Tj ET\n";
        writer.stream(content, "/Filter /FlateDecode", deflate_bytes(text));
        writer.object(page, "<< /Type /Page /Parent " + std::to_string(c.pages) +
                                " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(c.font) +
                                " 0 R >> /XObject << /Im1 " + std::to_string(im1) + " 0 R /Im2 " +
                                std::to_string(im2) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        page_numbers.push_back(page);
    }
    end_document(writer, c, page_numbers);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bench_generate OUT_DIR [--image-mb N | --page-side]\n";
        return 2;
    }
    fs::path dir = argv[1];
    unsigned image_mb = 300;
    bool page_side = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--image-mb" && i + 1 < argc)
            image_mb = static_cast<unsigned>(std::stoul(argv[++i]));
        else if (std::string(argv[i]) == "--page-side")
            page_side = true;
    }
    try {
        fs::create_directories(dir);
        // Returns before bench_docs.txt is written, so these two documents are not listed for the
        // runner.
        if (page_side) {
            write_text_pages(dir / "text300.pdf", 300);
            write_images(dir / "images50.pdf", 50);
            return 0;
        }
        write_text_pages(dir / "text500.pdf", 500);
        write_ops20k(dir / "ops20k.pdf");
        write_images(dir / "images.pdf", image_mb);
        // What the runner redacts: page index, then the rectangles as JSON. Text marks select
        // words of the first line (y 740) and a drawn area covers the text column and the photo.
        std::ofstream list(dir / "bench_docs.txt");
        // Each entry must stay on one line with no blank in the file name, since the runner splits
        // it at blanks and takes the rest as JSON. The drawn area, x 300 to 500 and y 540 to 660,
        // overlaps the photo placed at x 330 to 570 and y 560 to 720.
        list << "text500.pdf 250 [{\"x\":72,\"y\":738,\"width\":60,\"height\":12,\"textToBlank\":\"Page 251\"},"
                "{\"x\":180,\"y\":738,\"width\":160,\"height\":12,\"textToBlank\":\"client account number\"},"
                "{\"x\":72,\"y\":680,\"width\":200,\"height\":12,\"textToBlank\":\"\"},"
                "{\"x\":300,\"y\":540,\"width\":200,\"height\":120}]\n";
        // The first mark, y 700 to 705, takes in the baselines of rows 20 and 21, at 704 and
        // 700.2.
        list << "ops20k.pdf 1 [{\"x\":20,\"y\":700,\"width\":120,\"height\":5,\"textToBlank\":\"\"},"
                "{\"x\":200,\"y\":500,\"width\":150,\"height\":4,\"textToBlank\":\"12\"},"
                "{\"x\":300,\"y\":300,\"width\":200,\"height\":100}]\n";
        // Index 10 is the page labelled "Scan 11", so images.pdf needs at least 11 pages for this
        // entry. The area, x 100 to 300 and y 450 to 600, lies wholly inside the upper photo.
        list << "images.pdf 10 [{\"x\":36,\"y\":768,\"width\":120,\"height\":12,\"textToBlank\":\"Scan 11\"},"
                "{\"x\":100,\"y\":450,\"width\":200,\"height\":150}]\n";
    } catch (const std::exception& e) {
        std::cerr << "bench_generate: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

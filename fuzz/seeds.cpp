// Writes the seed corpus of fuzz_redact: small PDFs made here, each exercising one part of the
// engine (simple and two-byte fonts, TJ arrays, forms, images, masks, annotations, inline
// images, several content streams, filters, damaged cross-reference spacing).
//
//   fuzz_seeds OUT_DIR

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/filters.h"

namespace {

namespace fs = std::filesystem;

const char* const k_helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One PDF to make. The list in seeds() fills it by position, so reordering the fields changes what
// those initializers mean; a new field belongs at the end, with a default.
struct Seed {
    std::string name;
    std::vector<std::string> contents;  // page content streams
    std::string resources;              // may use objects made by `extra`
    // Called by write() once /Contents and /Font are in place, so it may extend or replace them;
    // left empty, the page stays as built.
    std::function<void(QPDF&, QPDFObjectHandle page)> extra;
    bool compress = false;
    bool object_streams = false;
};

// Copies the entries of `dict` one by one into the new stream's own dictionary. The data is stored
// as given: if `dict` names a /Filter, the caller must pass bytes already encoded that way, as
// image_flate does with pdf::deflate.
QPDFObjectHandle stream(QPDF& qpdf, const std::string& dict, const std::string& data)
{
    QPDFObjectHandle s = qpdf.newStream(data);
    QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
    for (const auto& key : d.getKeys())
        s.getDict().replaceKey(key, d.getKey(key));
    return s;
}

std::string write(const Seed& seed)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle page = qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Parent", pages);
    QPDFObjectHandle font = qpdf.makeIndirectObject(QPDFObjectHandle::parse(k_helvetica));
    QPDFObjectHandle resources = QPDFObjectHandle::parse(seed.resources.empty() ? "<< >>" : seed.resources);
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
        fonts = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
    }
    fonts.replaceKey("/F1", font);
    page.replaceKey("/Resources", resources);
    if (seed.contents.size() == 1) {
        page.replaceKey("/Contents", qpdf.newStream(seed.contents[0]));
    } else {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (const auto& c : seed.contents)
            array.appendItem(qpdf.newStream(c));
        page.replaceKey("/Contents", array);
    }
    pages.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    if (seed.extra)
        seed.extra(qpdf, page);
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // A fixed file ID keeps the same seed from giving different bytes on each run.
    writer.setStaticID(true);
    writer.setCompressStreams(seed.compress);
    // With no decoding on write, streams that already carry a filter keep their encoded bytes,
    // which the Flate and ASCII85 seeds rely on.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setObjectStreamMode(seed.object_streams ? qpdf_o_generate : qpdf_o_disable);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::vector<Seed> seeds()
{
    const std::string hello = "BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -14 Td (Second line) Tj ET";
    std::vector<Seed> list;
    list.push_back({"text", {hello}, "", {}});
    // T*, ' and " each start a new line with the leading of 14, taking the baseline from 700 to
    // 686, 672 and 658. The " operator also sets word spacing 2 and character spacing 1.
    list.push_back({"tj_array", {"BT /F1 12 Tf 1 0 0 1 72 700 Tm [(Hel) -120 (lo) 250 (wor) (ld)] TJ 14 TL "
                                 "T* (next) ' 2 1 (quoted) \" ET"}, "", {}});
    // Two of the three Q have no matching q. The first text passes through both matrices: 24 × 2 ×
    // 0.5 gives size 24 at (0.5 × 10 + 36, 0.5 × 1300 + 36) = (41, 686). In the second, 72 700 TD
    // sets the leading to -700, so T* moves up by 700 and (x) lands at y = 1400, above the page's
    // 792.
    list.push_back({"state", {"q 0.5 0 0 0.5 36 36 cm BT /F1 24 Tf 2 0 0 2 10 1300 Tm (Hello) Tj ET Q Q Q "
                              "q 1 0 0 1 0 0 cm BT 72 700 TD (Hello) Tj T* (x) Tj ET Q"}, "", {}});
    list.push_back({"two_byte", {"BT /F2 12 Tf 72 700 Td <00480065006C006C006F> Tj [<0048> -200 <0069>] TJ ET"},
                    "",
                    [](QPDF& qpdf, QPDFObjectHandle page) {
                        // /W mixes its two forms, and they overlap: CID 72 (0048) gets 700 from
                        // the list, CID 105 (0069) gets 500 from the range 100 to 200, and the
                        // last range, 0 to 65535, gives 400 to both again. The width used depends
                        // on which entry the reader lets win.
                        QPDFObjectHandle cid = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 600 "
                            "/W [72 [700 710] 100 200 500 0 65535 400] >>"));
                        QPDFObjectHandle type0 = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>"));
                        type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
                        page.getKey("/Resources").getKey("/Font").replaceKey("/F2", type0);
                    }});
    // The doubled backslashes leave octal escapes in the PDF string: \344\270\255 is the bytes E4
    // B8 AD, one character in UTF-8, and \351 is E9. The hex string opens with the UTF-16 byte
    // order mark.
    list.push_back({"utf16", {"BT /F1 12 Tf 72 700 Td <FEFF00480069> Tj (\\344\\270\\255 caf\\351) Tj ET"}, "", {}});
    list.push_back({"form", {"q 1 0 0 1 10 10 cm /Fm1 Do Q " + hello}, "",
                    [&](QPDF& qpdf, QPDFObjectHandle page) {
                        // Offsets add up through the nesting: the page's cm adds (10, 10) and the
                        // outer /Matrix (5, 5), so "Hello form" at (70, 700) lands at (85, 715)
                        // and "Hello inner" at (80, 705) lands at (95, 720).
                        QPDFObjectHandle inner = qpdf.makeIndirectObject(stream(
                            qpdf, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>",
                            "BT /F1 10 Tf 80 705 Td (Hello inner) Tj ET"));
                        QPDFObjectHandle form = qpdf.makeIndirectObject(stream(
                            qpdf, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 5 5] >>",
                            "BT /F1 10 Tf 70 700 Td (Hello form) Tj ET /Fm2 Do"));
                        // The outer form's resources hold only /Fm2 and the inner form has none,
                        // so /F1 inside both can be found only through the page's resources.
                        QPDFObjectHandle res = QPDFObjectHandle::parse("<< /XObject << >> >>");
                        res.getKey("/XObject").replaceKey("/Fm2", inner);
                        form.getDict().replaceKey("/Resources", res);
                        page.getKey("/Resources").replaceKey("/XObject",
                                                             QPDFObjectHandle::parse("<< >>"));
                        page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", form);
                    }});
    // The image fills 200 × 100 units from (60, 650), so the text at (72, 700) is drawn over it.
    // `dict` and `data` are captured by copy because write() calls the inner lambda after this one
    // has returned.
    auto image_seed = [](std::string name, std::string dict, std::string data) {
        return Seed{name, {"q 200 0 0 100 60 650 cm /Im1 Do Q BT /F1 12 Tf 72 700 Td (Hello) Tj ET"}, "",
                    [dict, data](QPDF& qpdf, QPDFObjectHandle page) {
                        QPDFObjectHandle image = qpdf.makeIndirectObject(stream(qpdf, dict, data));
                        page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
                        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
                    }};
    };
    std::string rgb;
    for (int i = 0; i < 4 * 2; ++i)
        rgb += std::string{char(i * 30), char(255 - i * 30), char(i * 7)};
    list.push_back(image_seed("image_raw",
                              "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 >>",
                              rgb));
    list.push_back(image_seed("image_flate",
                              "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 /Filter /FlateDecode >>",
                              pdf::deflate(rgb)));
    // At one bit per sample each 8-pixel row fills exactly one byte. /Decode [1 0] inverts the
    // samples, so AA (10101010) starts with a black pixel and 55 (01010101) with a white one.
    list.push_back(image_seed("image_gray_1bit",
                              "<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 1 /Decode [1 0] >>",
                              std::string("\xAA\x55", 2)));
    list.push_back(image_seed("image_indexed",
                              "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                              "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /SMask << /Type /XObject "
                              "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                              "/Length 4 >> >>",
                              std::string("\x00\x01\x01\x00", 4)));
    list.push_back({"annotations", {hello}, "",
                    [](QPDF& qpdf, QPDFObjectHandle page) {
                        QPDFObjectHandle ap = qpdf.makeIndirectObject(
                            stream(qpdf, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 10 10 re f"));
                        QPDFObjectHandle a1 = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                            "<< /Type /Annot /Subtype /Square /Rect [70 690 150 720] >>"));
                        a1.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
                        a1.getKey("/AP").replaceKey("/N", ap);
                        QPDFObjectHandle a2 = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                            "<< /Type /Annot /Subtype /Text /Rect [500 100 520 120] >>"));
                        page.replaceKey("/Annots", QPDFObjectHandle::newArray({a1, a2}));
                    }});
    list.push_back({"inline_image", {"q 20 0 0 20 72 690 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q " + hello},
                    "", {}});
    // The string opened in the first stream is closed in the second, so these two make sense only
    // when read together as one content.
    list.push_back({"several_streams", {"q BT /F1 12 Tf 72 700 Td (Hello", ") Tj ET Q", "BT /F1 12 Tf 72 680 Td (third) Tj ET"},
                    "", {}});
    list.push_back({"nested_operands", {"/Span << /ActualText (Hello) /MCID 0 /A [1 [2 [3 <414243>]] true null] >> BDC " +
                                        hello + " EMC"},
                    "", {}});
    list.push_back({"compressed", {hello}, "", {}, true, true});
    list.push_back({"ascii85_content", {hello}, "",
                    [](QPDF&, QPDFObjectHandle page) {
                        QPDFObjectHandle content = page.getKey("/Contents");
                        content.replaceStreamData("87cURD]i,\"Ebo80~>", QPDFObjectHandle::newName("/ASCII85Decode"),
                                                  QPDFObjectHandle::newNull());
                    }});
    return list;
}

// Stray spaces around the final "startxref" and "xref": the damage the repair retry undoes.
std::string with_spaced_xref(std::string pdf)
{
    // Searching from the end finds the last startxref. The keyword is 9 characters long, so the
    // spaces go between it and its line break; without a match the bytes come back unchanged.
    auto at = pdf.rfind("startxref\n");
    if (at != std::string::npos)
        pdf.insert(at + 9, "  ");
    return pdf;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds OUT_DIR\n";
        return 2;
    }
    fs::path dir = argv[1];
    fs::create_directories(dir);
    try {
        for (const auto& seed : seeds()) {
            std::string bytes = write(seed);
            std::ofstream(dir / (seed.name + ".pdf"), std::ios::binary) << bytes;
            // The text seed is written without object streams, so this damaged copy of it has a
            // classic cross-reference table.
            if (seed.name == "text")
                std::ofstream(dir / "spaced_xref.pdf", std::ios::binary) << with_spaced_xref(bytes);
        }
    } catch (const std::exception& e) {
        std::cerr << "fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

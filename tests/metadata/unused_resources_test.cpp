#include "metadata/unused_resources.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "faults.h"
#include "fixtures.h"
#include "metadata/hidden_information.h"

namespace {

using testing_support::add_page;
using testing_support::indirect;
using testing_support::ref;
using testing_support::TempDir;
using Json = nlohmann::json;

QPDFObjectHandle content(QPDF& q, const std::string& data, const std::string& dict = "<< >>")
{
    QPDFObjectHandle s = q.newStream(data);
    s.replaceDict(QPDFObjectHandle::parse(&q, dict));
    return s;
}

QPDFObjectHandle form(QPDF& q, const std::string& data, const std::string& resources = "")
{
    return content(q, data,
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                       + (resources.empty() ? std::string() : " /Resources " + resources) + " >>");
}

// A Type 3 font whose glyphs A, B and C (codes 65 to 67) each draw a square of their own size,
// or run the procedures given; `extra` adds entries (/Resources).
QPDFObjectHandle type3_font(QPDF& q, std::vector<std::string> procedures = {}, const std::string& extra = "")
{
    const char* glyphs[] = {"A", "B", "C"};
    std::string procs;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string data = i < procedures.size()
            ? procedures[i]
            : "1000 0 0 0 " + std::to_string(100 * (i + 1)) + " " + std::to_string(100 * (i + 1)) + " d1 0 0 "
                + std::to_string(100 * (i + 1)) + " " + std::to_string(100 * (i + 1)) + " re f";
        procs += std::string(" /") + glyphs[i] + " " + ref(content(q, data));
    }
    return indirect(q,
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs <<"
                        + procs
                        + " >> /Encoding << /Type /Encoding /Differences [65 /A /B /C] >> "
                          "/FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] "
                        + extra + " >>");
}

const std::string k_helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// What a resources dictionary holds, category by category, its entries with the glyph
// procedures of Type 3 fonts in parentheses and the resources of forms, patterns and Type 3
// fonts in braces: "Font /T3(/A){Font /G} | XObject /Fm1{…}".
std::string listing(QPDFObjectHandle resources, int depth = 0)
{
    if (!resources.isDictionary() || depth > 1)
        return "";
    std::string out;
    for (const auto& category : resources.getKeys()) {
        QPDFObjectHandle entries = resources.getKey(category);
        if (!entries.isDictionary())
            continue;
        out += (out.empty() ? "" : " | ") + category.substr(1);
        for (const auto& name : entries.getKeys()) {
            QPDFObjectHandle value = entries.getKey(name);
            out += " " + name;
            QPDFObjectHandle dict = value.isStream() ? value.getDict() : value;
            if (dict.isDictionary() && dict.getKey("/CharProcs").isDictionary()) {
                std::string procs;
                for (const auto& glyph : dict.getKey("/CharProcs").getKeys())
                    procs += glyph;
                out += "(" + procs + ")";
            }
            if (dict.isDictionary() && dict.getKey("/Resources").isDictionary())
                out += "{" + listing(dict.getKey("/Resources"), depth + 1) + "}";
        }
    }
    return out;
}

struct Case {
    const char* name;
    // Builds the pages; returns the resources dictionary to look at afterwards.
    std::function<QPDFObjectHandle(QPDF&)> build;
    std::string kept;  // its listing afterwards
    unsigned glyph_procedures;
    unsigned resources;
};

void run_cases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdf::Document document = testing_support::empty_document();
        QPDFObjectHandle inspected = c.build(document.get());
        metadata::UnusedResourceCounts counts = metadata::remove_unused_resources(document);
        EXPECT_EQ(listing(inspected), c.kept);
        EXPECT_EQ(counts.glyph_procedures, c.glyph_procedures);
        EXPECT_EQ(counts.resources, c.resources);
    }
}

// The page's /Resources and /Contents entries for add_page.
std::string page_dict(QPDF& q, const std::string& data, QPDFObjectHandle resources)
{
    return "<< /Type /Page /MediaBox [0 0 200 200] /Contents " + ref(content(q, data))
        + (resources.isNull() ? std::string() : " /Resources " + ref(resources)) + " >>";
}

TEST(UnusedResources, Type3GlyphProcedures)
{
    run_cases({
        {"only the glyph still shown keeps its procedure",
         [](QPDF& q) {
             QPDFObjectHandle r = indirect(q, "<< /Font << /T3 " + ref(type3_font(q)) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf 0 0 Td (A) Tj ET", r));
             return r;
         },
         "Font /T3(/A)", 2, 0},
        {"codes of every text operator count, TJ arrays and quotes too",
         [](QPDF& q) {
             QPDFObjectHandle r = indirect(q, "<< /Font << /T3 " + ref(type3_font(q)) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf [(A) 100 (x)] TJ 0 0 0 (C) \" ET", r));
             return r;
         },
         "Font /T3(/A/C)", 1, 0},
        {"a glyph procedure's text keeps its font; what only removed glyphs named goes",
         [](QPDF& q) {
             QPDFObjectHandle font
                 = type3_font(q, {"1000 0 d0 BT /G 1 Tf (x) Tj ET", "1000 0 d0 BT /H 1 Tf (y) Tj ET"},
                              "/Resources << /Font << /G " + k_helvetica + " /H " + k_helvetica + " >> >>");
             QPDFObjectHandle r = indirect(q, "<< /Font << /T3 " + ref(font) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf (A) Tj ET", r));
             return r;
         },
         "Font /T3(/A){Font /G}", 2, 1},
        {"a glyph procedure without resources of its own uses the page's",
         [](QPDF& q) {
             QPDFObjectHandle font = type3_font(q, {"1000 0 d0 BT /F2 1 Tf (x) Tj ET"});
             QPDFObjectHandle r = indirect(
                 q, "<< /Font << /T3 " + ref(font) + " /F2 " + k_helvetica + " /F3 " + k_helvetica + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf (A) Tj ET", r));
             return r;
         },
         "Font /F2 /T3(/A)", 2, 1},
        {"a glyph procedure that shows its own font ends",
         [](QPDF& q) {
             QPDFObjectHandle font
                 = type3_font(q, {"1000 0 d0 BT /Self 1 Tf (B) Tj ET", "1000 0 d0 BT /Self 1 Tf (A) Tj ET"});
             font.replaceKey("/Resources", QPDFObjectHandle::parse(&q, "<< /Font << /Self " + ref(font) + " >> >>"));
             QPDFObjectHandle r = indirect(q, "<< /Font << /T3 " + ref(font) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf (A) Tj ET", r));
             return r;
         },
         "Font /T3(/A/B){Font /Self(/A/B){}}", 1, 0},
        {"a form draws with the font the page selected",
         [](QPDF& q) {
             QPDFObjectHandle fm = form(q, "BT (B) Tj ET", "<< >>");
             QPDFObjectHandle r
                 = indirect(q, "<< /Font << /T3 " + ref(type3_font(q)) + " >> /XObject << /Fm1 " + ref(fm) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf ET /Fm1 Do", r));
             return r;
         },
         "Font /T3(/B) | XObject /Fm1{}", 2, 0},
        {"two fonts sharing their procedures keep what either shows",
         [](QPDF& q) {
             QPDFObjectHandle one = type3_font(q);
             QPDFObjectHandle two = type3_font(q);
             two.replaceKey("/CharProcs", one.getKey("/CharProcs"));
             QPDFObjectHandle r = indirect(q, "<< /Font << /One " + ref(one) + " /Two " + ref(two) + " >> >>");
             add_page(q, page_dict(q, "BT /One 10 Tf (A) Tj /Two 10 Tf (C) Tj ET", r));
             return r;
         },
         "Font /One(/A/C) /Two(/A/C)", 1, 0},
        {"a font still selected but showing nothing stays without procedures; one named by nothing goes",
         [](QPDF& q) {
             QPDFObjectHandle r
                 = indirect(q, "<< /Font << /T3 " + ref(type3_font(q)) + " /Gone " + ref(type3_font(q)) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf [] TJ ET", r));
             return r;
         },
         "Font /T3()", 3, 1},
        {"a base encoding names codes this step cannot tell: every glyph stays",
         [](QPDF& q) {
             QPDFObjectHandle font = type3_font(q);
             font.getKey("/Encoding").replaceKey("/BaseEncoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
             QPDFObjectHandle r = indirect(q, "<< /Font << /T3 " + ref(font) + " >> >>");
             add_page(q, page_dict(q, "BT /T3 10 Tf (Az) Tj ET", r));
             return r;
         },
         "Font /T3(/A/B/C)", 0, 0},
        {"a font set by a graphics state keeps every glyph",
         [](QPDF& q) {
             QPDFObjectHandle r
                 = indirect(q, "<< /ExtGState << /GS1 << /Font [" + ref(type3_font(q)) + " 10] >> >> >>");
             add_page(q, page_dict(q, "/GS1 gs BT (A) Tj ET", r));
             return r;
         },
         "ExtGState /GS1", 0, 0},
    });
}

TEST(UnusedResources, EntriesNoContentNames)
{
    run_cases({
        {"each operator keeps the kind it names; the rest goes",
         [](QPDF& q) {
             QPDFObjectHandle r = indirect(
                 q,
                 "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica
                     + " >> /ExtGState << /G1 << /CA 0.5 >> /G2 << /LW 2 >> >>"
                       " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
                       "/FunctionType 2 /Domain [0 1] /N 1 >> >> /Sh2 << /ShadingType 2 >> >>"
                       " /ColorSpace << /CS1 [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /CS2 /DeviceRGB /CS3 "
                       "/DeviceGray /DefaultRGB /DeviceRGB >>"
                       " /Properties << /P1 << /Type /OCG /Name (kept) >> /P2 << /Type /OCG /Name (layer) >> >>"
                       " /XObject << /Im1 "
                     + ref(content(q, "x",
                                   "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                   "/ColorSpace /DeviceGray >>"))
                     + " >> >>");
             add_page(q,
                      page_dict(q,
                                "/G1 gs /Sh1 sh /CS1 cs 0.5 sc /OC /P1 BDC EMC BI /W 1 /H 1 /BPC 8 /CS /CS3 ID x EI "
                                "BT /F1 1 Tf ET",
                                r));
             return r;
         },
         "ColorSpace /CS1 /CS3 /DefaultRGB | ExtGState /G1 | Font /F1 | Properties /P1 | Shading /Sh1 | XObject", 0, 6},
        {"a resources dictionary shared by two pages keeps what either names",
         [](QPDF& q) {
             QPDFObjectHandle r = indirect(
                 q, "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " /F3 " + k_helvetica + " >> >>");
             add_page(q, page_dict(q, "BT /F1 1 Tf ET", r));
             add_page(q, page_dict(q, "BT /F2 1 Tf ET", r));
             return r;
         },
         "Font /F1 /F2", 0, 1},
        {"a font dictionary shared by two resources dictionaries keeps what either names",
         [](QPDF& q) {
             QPDFObjectHandle fonts
                 = indirect(q, "<< /F1 " + k_helvetica + " /F2 " + k_helvetica + " /F3 " + k_helvetica + " >>");
             QPDFObjectHandle r = indirect(q, "<< /Font " + ref(fonts) + " >>");
             add_page(q, page_dict(q, "BT /F1 1 Tf ET", r));
             add_page(q, page_dict(q, "BT /F2 1 Tf ET", indirect(q, "<< /Font " + ref(fonts) + " >>")));
             return r;
         },
         "Font /F1 /F2", 0, 1},
        {"a direct resources dictionary that two forms hold in memory keeps what either names",
         [](QPDF& q) {
             QPDFObjectHandle one
                 = form(q, "BT /F1 1 Tf ET",
                        "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " /F3 " + k_helvetica + " >> >>");
             QPDFObjectHandle two = form(q, "BT /F2 1 Tf ET");
             two.getDict().replaceKey("/Resources", one.getDict().getKey("/Resources"));
             QPDFObjectHandle r = indirect(q, "<< /XObject << /A " + ref(one) + " /B " + ref(two) + " >> >>");
             add_page(q, page_dict(q, "/A Do /B Do", r));
             return one.getDict().getKey("/Resources");
         },
         "Font /F1 /F2", 0, 1},
        {"resources inherited from the page tree",
         [](QPDF& q) {
             QPDFObjectHandle r = indirect(q, "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " >> >>");
             q.getRoot().getKey("/Pages").replaceKey("/Resources", r);
             add_page(q, page_dict(q, "BT /F2 1 Tf ET", QPDFObjectHandle::newNull()));
             return r;
         },
         "Font /F2", 0, 1},
        {"a form without resources of its own names its drawer's",
         [](QPDF& q) {
             QPDFObjectHandle fm = form(q, "BT /F2 1 Tf ET");
             QPDFObjectHandle r
                 = indirect(q,
                            "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " >> /XObject << /Fm1 " + ref(fm)
                                + " /Fm2 " + ref(form(q, "")) + " >> >>");
             add_page(q, page_dict(q, "q /Fm1 Do Q", r));
             return r;
         },
         "Font /F2 | XObject /Fm1", 0, 2},
        {"names in a form, a pattern cell and a soft mask count against their own resources",
         [](QPDF& q) {
             QPDFObjectHandle fm
                 = form(q, "BT /A 1 Tf ET", "<< /Font << /A " + k_helvetica + " /B " + k_helvetica + " >> >>");
             QPDFObjectHandle cell
                 = content(q, "BT /C 1 Tf ET",
                           "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 "
                           "10] /XStep 10 /YStep 10 /Resources << /Font << /C "
                               + k_helvetica + " /D " + k_helvetica + " >> >> >>");
             QPDFObjectHandle mask
                 = form(q, "BT /E 1 Tf ET", "<< /Font << /E " + k_helvetica + " /F " + k_helvetica + " >> >>");
             QPDFObjectHandle r
                 = indirect(q,
                            "<< /XObject << /Fm1 " + ref(fm) + " >> /Pattern << /P1 " + ref(cell)
                                + " >> /ExtGState << /M << /SMask << /S /Luminosity /G " + ref(mask) + " >> >> >> >>");
             add_page(q, page_dict(q, "/Fm1 Do /Pattern cs /P1 scn /M gs", r));
             return r;
         },
         "ExtGState /M | Pattern /P1{Font /C} | XObject /Fm1{Font /A}", 0, 3},
        {"a graphics state bringing transparency stays though nothing sets it",
         [](QPDF& q) {
             QPDFObjectHandle mask = form(q, "0 0 1 1 re f");
             QPDFObjectHandle r = indirect(q,
                                           "<< /ExtGState << /Alpha << /CA 0.5 >> /Fill << /ca 0 >> /Blend << /BM "
                                           "/Multiply >> /Blends << /BM [/Screen /Normal] >> /Mask << /SMask << /S "
                                           "/Luminosity /G "
                                               + ref(mask)
                                               + " >> >> /Plain << /BM /Normal /ca 1 /CA 1.0 /SMask /None >> /Old << "
                                                 "/BM /Compatible >> /Width << /LW 3 >> >> >>");
             add_page(q, page_dict(q, "", r));
             return r;
         },
         "ExtGState /Alpha /Blend /Blends /Fill /Mask", 0, 3},
        // Some producers give every form a direct copy of one large resources dictionary, of
        // which each uses a little; a renderer still composites a transparency group on its own
        // only while the group's graphics states bring transparency, used or not.
        {"nested transparency groups, each with a direct copy of the resources, keep what they use",
         [](QPDF& q) {
             auto copy = [](const std::string& xobjects) {
                 return "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " /F3 " + k_helvetica
                     + " >> /ExtGState << /Faint << /ca 0.2 >> /Opaque << /ca 1 /LW 2 >> >>" + xobjects + " >>";
             };
             QPDFObjectHandle group = QPDFObjectHandle::parse("<< /S /Transparency >>");
             QPDFObjectHandle inner = form(q, "BT /F2 1 Tf (in) Tj ET", copy(""));
             QPDFObjectHandle outer
                 = form(q, "q /Inner Do Q BT /F1 1 Tf (out) Tj ET", copy(" /XObject << /Inner " + ref(inner) + " >>"));
             inner.getDict().replaceKey("/Group", group);
             outer.getDict().replaceKey("/Group", group);
             QPDFObjectHandle r = indirect(q, copy(" /XObject << /Outer " + ref(outer) + " >>"));
             add_page(q, page_dict(q, "/Outer Do BT /F3 1 Tf ET", r));
             return outer.getDict().getKey("/Resources");
         },
         "ExtGState /Faint | Font /F1 | XObject /Inner{ExtGState /Faint | Font /F2}", 0, 9},
        {"an annotation's appearance names its own resources",
         [](QPDF& q) {
             QPDFObjectHandle ap
                 = form(q, "BT /F1 1 Tf ET", "<< /Font << /F1 " + k_helvetica + " /F2 " + k_helvetica + " >> >>");
             QPDFObjectHandle r = ap.getDict().getKey("/Resources");
             QPDFObjectHandle page = add_page(q, page_dict(q, "", QPDFObjectHandle::newNull()));
             page.replaceKey("/Annots",
                             QPDFObjectHandle::parse(&q,
                                                     "[<< /Type /Annot /Subtype /Stamp /Rect [0 0 1 1] "
                                                     "/AP << /N "
                                                         + ref(ap) + " >> >>]"));
             return r;
         },
         "Font /F1", 0, 1},
    });
}

// Content that cannot be read keeps the resources it uses whole, with every glyph of their Type 3
// fonts; so do resources the document reaches without any content using them.
TEST(UnusedResources, KeepsWhatItCannotTellIsUnused)
{
    auto resources = [](QPDF& q) {
        QPDFObjectHandle fm
            = form(q, "BT /F2 1 Tf ET", "<< /Font << /F2 " + k_helvetica + " /F3 " + k_helvetica + " >> >>");
        return indirect(q,
                        "<< /Font << /T3 " + ref(type3_font(q)) + " /F9 " + k_helvetica + " >> /XObject << /Fm1 "
                            + ref(fm) + " >> >>");
    };
    run_cases({
        {"damaged compressed data",
         [&](QPDF& q) {
             QPDFObjectHandle r = resources(q);
             QPDFObjectHandle damaged = content(q, "not deflate data at all", "<< /Filter /FlateDecode >>");
             add_page(q,
                      "<< /Type /Page /MediaBox [0 0 200 200] /Contents " + ref(damaged) + " /Resources " + ref(r)
                          + " >>");
             return r;
         },
         // The form's own content is readable: its unused font still goes.
         "Font /F9 /T3(/A/B/C) | XObject /Fm1{Font /F2}", 0, 1},
        {"a tail the parser cannot read",
         [&](QPDF& q) {
             QPDFObjectHandle r = resources(q);
             add_page(q, page_dict(q, "BT /T3 1 Tf (A) Tj ET ] (unterminated", r));
             return r;
         },
         "Font /F9 /T3(/A/B/C) | XObject /Fm1{Font /F2}", 0, 1},
        {"contents that are not streams",
         [&](QPDF& q) {
             QPDFObjectHandle r = resources(q);
             add_page(q, "<< /Type /Page /MediaBox [0 0 200 200] /Contents [ (text) ] /Resources " + ref(r) + " >>");
             return r;
         },
         "Font /F9 /T3(/A/B/C) | XObject /Fm1{Font /F2}", 0, 1},
        {"a form's damaged data keeps the form's resources",
         [&](QPDF& q) {
             QPDFObjectHandle r = resources(q);
             QPDFObjectHandle fm = r.getKey("/XObject").getKey("/Fm1");
             fm.replaceStreamData("garbage", QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
             add_page(q, page_dict(q, "/Fm1 Do", r));
             return r;
         },
         "Font | XObject /Fm1{Font /F2 /F3}", 0, 2},
        {"a form that nothing draws but the document refers to is read",
         [](QPDF& q) {
             QPDFObjectHandle fonts
                 = indirect(q, "<< /F1 " + k_helvetica + " /F2 " + k_helvetica + " /F3 " + k_helvetica + " >>");
             QPDFObjectHandle r = indirect(q, "<< /Font " + ref(fonts) + " >>");
             q.getRoot().replaceKey("/Spare", form(q, "BT /F2 1 Tf ET", "<< /Font " + ref(fonts) + " >>"));
             add_page(q, page_dict(q, "BT /F1 1 Tf ET", r));
             return r;
         },
         "Font /F1 /F2", 0, 1},
        {"resources of a page tree node that no page inherits",
         [](QPDF& q) {
             QPDFObjectHandle fonts = indirect(q, "<< /F1 " + k_helvetica + " /F2 " + k_helvetica + " >>");
             q.getRoot().getKey("/Pages").replaceKey("/Resources",
                                                     QPDFObjectHandle::parse(&q, "<< /Font " + ref(fonts) + " >>"));
             QPDFObjectHandle r = indirect(q, "<< /Font " + ref(fonts) + " >>");
             add_page(q, page_dict(q, "BT /F1 1 Tf ET", r));
             return r;
         },
         "Font /F1 /F2", 0, 0},
        {"forms nested deeper than the walk reads: nothing goes",
         [](QPDF& q) {
             QPDFObjectHandle next = form(q, "");
             for (int i = 0; i < 120; ++i)
                 next = form(q, "/N Do", "<< /XObject << /N " + ref(next) + " >> >>");
             QPDFObjectHandle r
                 = indirect(q, "<< /Font << /F9 " + k_helvetica + " >> /XObject << /N " + ref(next) + " >> >>");
             add_page(q, page_dict(q, "/N Do", r));
             return r;
         },
         "Font /F9 | XObject /N{XObject /N{}}", 0, 0},
        {"the interactive form's default resources share the fonts",
         [&](QPDF& q) {
             QPDFObjectHandle r = resources(q);
             q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse(&q, "<< /Fields [] /DR " + ref(r) + " >>"));
             add_page(q, page_dict(q, "", r));
             return r;
         },
         // The form is read all the same: its own unused font goes.
         "Font /F9 /T3(/A/B/C) | XObject /Fm1{Font /F2}", 0, 1},
    });
}

// Through the whole apply: text drawn with a Type 3 font is redacted with hidden information
// removal on, and the file keeps nothing of the glyphs that drew it.
TEST(UnusedResources, RedactedType3TextLeavesNoGlyphProcedures)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    testing_support::build_pdf(
        input,
        {testing_support::TestPage{{"BT /T3 20 Tf 72 700 Td (ABC) Tj ET BT /F1 12 Tf 72 500 Td (Kept words) Tj ET"},
                                   "<< /Font << /F1 " + k_helvetica + " /T3 7 0 R >> >>"}},
        [](QPDF& q) {
            QPDFObjectHandle font
                = type3_font(q,
                             {"1000 0 d0 0 0 m 111.25 0 l 0 111.25 l f", "1000 0 d0 0 0 m 222.25 0 l 0 222.25 l f",
                              "1000 0 d0 0 0 m 333.25 0 l 0 333.25 l f"});
            QPDFObjectHandle page = q.getAllPages().at(0);
            page.getKey("/Resources").getKey("/Font").replaceKey("/T3", font);
        });
    Json args{{"filePath", input},
              {"outputPath", output},
              {"pages",
               Json::array({Json{{"pageIndex", 0},
                                 {"rects", Json::array({Json{{"x", 60}, {"y", 690}, {"width", 120}, {"height", 40}}})},
                                 {"rectOpacity", 1}}})},
              {"removeHiddenInformation", true},
              {"markedTexts", Json::array()}};
    std::string summary = testing_support::summary_of(testing_support::invoke("redact_document", args.dump()));
    EXPECT_NE(summary.find("| 3 unused glyph procedure(s) removed | "), std::string::npos) << summary;
    testing_support::expect_clean_read(output);

    std::string expanded = dir.file("expanded.pdf");
    auto qdf = testing_support::run_tool({"qpdf", "--qdf", "--object-streams=disable", output, expanded});
    ASSERT_EQ(qdf.exit_code, 0) << qdf.err;
    std::string bytes = testing_support::file_bytes(expanded);
    for (const char* gone : {"111.25", "222.25", "333.25"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    EXPECT_NE(bytes.find("Kept words"), std::string::npos);

    // Without the removal the procedures stay: the check above looks where they would be.
    args["outputPath"] = dir.file("kept.pdf");
    args["removeHiddenInformation"] = false;
    testing_support::summary_of(testing_support::invoke("redact_document", args.dump()));
    ASSERT_EQ(testing_support::run_tool({"qpdf", "--qdf", "--object-streams=disable", dir.file("kept.pdf"), expanded})
                  .exit_code,
              0);
    EXPECT_NE(testing_support::file_bytes(expanded).find("222.25"), std::string::npos);
}

}  // namespace

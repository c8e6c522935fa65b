// What a redacted page leaves outside its content: form fields, popups and replies, the
// thumbnail, and the structure tree's texts. Whole redact_areas calls, read back with QPDF and
// poppler.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "faults.h"
#include "fixtures.h"

namespace {

using testing_support::area_json;
using testing_support::ref;
using testing_support::indirect;
using testing_support::file_bytes;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::load;
using testing_support::TestPage;
using testing_support::TempDir;

// qpdf finds no damage, and poppler renders every page and lists the document without a word
// on its error stream.
void expect_clean_read(const std::string& path)
{
    testing_support::expect_clean_read(path);
    // With its structure tree, which poppler reads only when asked.
    auto info = testing_support::run_tool({"pdfinfo", "-struct", path});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.err, "");
}

// The page: "Hello" far from the mark, and "Secret" under it in marked content 0 of a
// paragraph whose alternate texts spell it out. A text field whose value sits on the parent
// field has its only widget under the mark; a note under the mark has a popup and a reply
// outside it. The page has a thumbnail.
void build_page_with_leftovers(const std::string& path)
{
    const std::string content = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET "
                                "/P << /MCID 0 >> BDC BT /F1 12 Tf 310 120 Td (Secret) Tj ET EMC";
    build_pdf(path, {TestPage{{content}, "", "[0 0 612 792]", "/StructParents 0"}}, [](QPDF& q) {
        QPDFObjectHandle page = q.getAllPages().at(0);
        page.replaceKey("/Resources",
                        QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
        QPDFObjectHandle thumb = q.newStream(std::string("thumb-secret-pixels"));
        thumb.replaceDict(QPDFObjectHandle::parse("<< /Width 19 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
        page.replaceKey("/Thumb", thumb);

        QPDFObjectHandle root = indirect(q, "<< /Type /StructTreeRoot >>");
        QPDFObjectHandle document = indirect(q, "<< /Type /StructElem /S /Document /P " + ref(root) + " >>");
        QPDFObjectHandle paragraph = indirect(q, "<< /Type /StructElem /S /P /P " + ref(document) + " /Pg " + ref(page) +
                                                     " /K 0 /Alt (struct-alt-secret) /ActualText (struct-actual-secret) >>");
        QPDFObjectHandle form_element = indirect(q, "<< /Type /StructElem /S /Form /P " + ref(document) + " >>");
        document.replaceKey("/K", QPDFObjectHandle::newArray({paragraph, form_element}));
        root.replaceKey("/K", document);
        q.getRoot().replaceKey("/StructTreeRoot", root);

        QPDFObjectHandle field = indirect(q, "<< /FT /Tx /T (name) /V (field-value-secret) /DV (field-default-secret) >>");
        QPDFObjectHandle look = q.newStream(std::string("BT /F1 9 Tf 2 2 Td (appearance-secret) Tj ET"));
        look.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 40 10] >>"));
        QPDFObjectHandle widget = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [305 130 345 140] /F 4 /P " + ref(page) +
                                                  " /Parent " + ref(field) + " >>");
        widget.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", look}}));
        widget.replaceKey("/StructParent", QPDFObjectHandle::newInteger(1));
        form_element.replaceKey("/K", QPDFObjectHandle::parse(&q, "<< /Type /OBJR /Pg " + ref(page) + " /Obj " + ref(widget) + " >>"));
        root.replaceKey("/ParentTree", QPDFObjectHandle::parse(&q, "<< /Nums [0 [" + ref(paragraph) + "] 1 " +
                                                                      ref(form_element) + "] >>"));
        root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(2));
        field.replaceKey("/Kids", QPDFObjectHandle::newArray({widget}));
        q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse(&q, "<< /Fields [" + ref(field) + "] /CO [" + ref(field) +
                                                                          "] /DA (/Helv 0 Tf 0 g) >>"));

        QPDFObjectHandle note = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [320 105 330 115] /Contents (note-secret) >>");
        QPDFObjectHandle popup =
            indirect(q, "<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] /Parent " + ref(note) + " >>");
        note.replaceKey("/Popup", popup);
        QPDFObjectHandle reply =
            indirect(q, "<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] /Contents (reply) /IRT " + ref(note) + " >>");
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({widget, note, popup, reply}));
    });
}

TEST(RedactionLeftovers, NothingOutsideTheContentStillTellsTheSecret)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    build_page_with_leftovers(input);
    auto args = testing_support::redact_areas_args(input, output, Json::array({area_json(300, 100, 50, 50)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out).get<std::string>(),
              "1 op(s) blanked (main stream: 1, XObjects: 0) | 2 annotation(s) removed | 2 BT blocks scanned | 12 ops | "
              "1 area(s) redacted | 0 path(s) cut");

    std::string bytes = file_bytes(output);
    for (const char* gone : {"field-value-secret", "field-default-secret", "appearance-secret", "note-secret",
                             "thumb-secret-pixels", "struct-alt-secret", "struct-actual-secret"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    expect_clean_read(output);

    // Read back as qpdf's JSON shows it: the form has no field left, the reply stands alone.
    auto json = testing_support::run_tool({"qpdf", "--json", "--json-key=acroform", output});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["acroform"]["fields"].size(), 0u) << doc["acroform"].dump();

    auto out = load(output);
    QPDFObjectHandle page = out->getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/Thumb"));
    ASSERT_EQ(page.getKey("/Annots").getArrayNItems(), 1);
    QPDFObjectHandle reply = page.getKey("/Annots").getArrayItem(0);
    EXPECT_EQ(reply.getKey("/Contents").getUTF8Value(), "reply");
    EXPECT_FALSE(reply.hasKey("/IRT"));
    QPDFObjectHandle form = out->getRoot().getKey("/AcroForm");
    EXPECT_EQ(form.getKey("/Fields").getArrayNItems(), 0);
    EXPECT_EQ(form.getKey("/CO").getArrayNItems(), 0);
    QPDFObjectHandle elements = out->getRoot().getKey("/StructTreeRoot").getKey("/K").getKey("/K");
    QPDFObjectHandle paragraph = elements.getArrayItem(0);
    EXPECT_EQ(paragraph.getKey("/S").getName(), "/P");
    EXPECT_FALSE(paragraph.hasKey("/Alt"));
    EXPECT_FALSE(paragraph.hasKey("/ActualText"));
    // The form element no longer refers to the deleted widget.
    EXPECT_EQ(elements.getArrayItem(1).getKey("/S").getName(), "/Form");
    EXPECT_FALSE(elements.getArrayItem(1).hasKey("/K"));
}

TEST(RedactionLeftovers, MarksThatMissTheTextKeepTheStructureTexts)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    build_page_with_leftovers(input);
    // Over "Hello" only: no annotation, no marked content touched; the thumbnail still goes,
    // since the page now shows a box.
    auto args = testing_support::redact_areas_args(input, output, Json::array({area_json(70, 695, 40, 20)}));
    auto run = testing_support::invoke("redact_areas", args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto out = load(output);
    QPDFObjectHandle page = out->getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/Thumb"));
    EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 4);
    EXPECT_EQ(out->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);
    QPDFObjectHandle elements = out->getRoot().getKey("/StructTreeRoot").getKey("/K").getKey("/K");
    EXPECT_EQ(elements.getArrayItem(0).getKey("/Alt").getUTF8Value(), "struct-alt-secret");
    EXPECT_EQ(elements.getArrayItem(1).getKey("/K").getKey("/Type").getName(), "/OBJR");
    expect_clean_read(output);
}

}  // namespace

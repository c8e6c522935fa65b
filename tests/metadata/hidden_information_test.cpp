/*
 * Checks that hidden content is taken out of PDFs and that its neighbours stay. Some tests write a
 * PDF to a temporary folder, run the command through remove_hidden and then look at the summary
 * line, the raw output bytes and the reloaded objects. Others build a document in memory and call
 * metadata::remove_hidden_information or contains_marked_text directly, which suits loops and
 * tables of small cases. build_full_house supplies the richest input, and the expected counts and
 * array positions in the tests that use it are tied to what it builds, so the two have to change
 * together.
 */
#include "metadata/hidden_information.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>


#include "faults.h"
#include "fixtures.h"

namespace {

using testing_support::error_of;
using testing_support::summary_of;
using testing_support::ref;
using testing_support::expect_clean_read;
using testing_support::indirect;
using testing_support::file_bytes;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::build_pdf;
using testing_support::load;
using testing_support::TestPage;
using testing_support::TempDir;

// Makes a stream object in q. The parsed dictionary replaces the stream's own dictionary as a
// whole, so dict has to list every entry the stream needs. Parsing against q lets the text hold
// references such as those written by ref.
QPDFObjectHandle stream(QPDF& q, const std::string& data, const std::string& dict)
{
    QPDFObjectHandle s = q.newStream(data);
    s.replaceDict(QPDFObjectHandle::parse(&q, dict));
    return s;
}

// Runs the command the way a caller outside the program would, with JSON arguments. A discarded
// JSON value for marked leaves the markedTexts key out altogether, while a null value is sent as
// null, so both forms can be tested.
testing_support::RunResult remove_hidden(const std::string& input, const std::string& output, const Json& marked)
{
    Json args{{"filePath", input}, {"outputPath", output}};
    if (!marked.is_discarded())
        args["markedTexts"] = marked;
    return testing_support::invoke("remove_hidden_information", args.dump());
}

// The titles of the outline, depth first, each indented by its level, with its /Count.
void outline_lines(QPDFObjectHandle parent, int level, std::vector<std::string>& out)
{
    // Follows /First and /Next with no memory of visited items, so it finishes only on an outline
    // without loops. After a removal this makes the walk a check in itself: a leftover cycle would
    // never return.
    for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
        std::string line = std::string(static_cast<std::size_t>(level) * 2, ' ') + item.getKey("/Title").getUTF8Value();
        // The count is shown only when the item has one, so a leaf prints its bare title and a
        // closed item with two children prints "Appendix -2".
        if (item.getKey("/Count").isInteger())
            line += " " + std::to_string(item.getKey("/Count").getIntValue());
        // An item that moved up a level must name its new parent, so the back link is compared
        // with the node the walk came from.
        EXPECT_EQ(item.getKey("/Parent").getObjGen(), parent.getObjGen()) << line;
        out.push_back(line);
        outline_lines(item, level + 1, out);
    }
}

// A document with something of every kind the command removes, each holding a recognisable
// secret, beside things of the same places that stay: a link to a web address, a go-to open
// action, outline items and destinations whose names hold no marked text.
void build_full_house(const std::string& path)
{
    const std::string content = "BT /F1 12 Tf 72 700 Td (Visible page text) Tj ET";
    // The callback edits the document after its two plain pages exist. References are written into
    // parsed text with ref, so an object has to be made as an indirect object before the text that
    // names it.
    build_pdf(path, {TestPage{{content}}, TestPage{{content}}}, [](QPDF& q) {
        QPDFObjectHandle catalog = q.getRoot();
        QPDFObjectHandle page = q.getAllPages().at(0);
        QPDFObjectHandle page2 = q.getAllPages().at(1);

        // Scripts and launch actions: a go-to open action followed by a script, document-level
        // actions, a document script, links and a widget with actions.
        catalog.replaceKey("/OpenAction", QPDFObjectHandle::parse(&q, "<< /S /GoTo /D [" + ref(page2) +
                                                                          " /Fit] /Next << /S /JavaScript /JS (open-js-secret) >> >>"));
        // No document is passed to parse here because the text holds no references; with one in
        // it, parsing would need q.
        catalog.replaceKey("/AA", QPDFObjectHandle::parse("<< /WC << /S /JavaScript /JS (close-js-secret) >> >>"));
        // This script is kept in a stream and reached by reference, unlike the others, which are
        // plain strings. Dropping the action must therefore also keep the stream's data out of the
        // output.
        QPDFObjectHandle doc_script = stream(q, "app.alert('doc-js-secret')", "<< >>");
        QPDFObjectHandle js_action = indirect(q, "<< /S /JavaScript /JS " + ref(doc_script) + " >>");
        QPDFObjectHandle names = QPDFObjectHandle::parse(&q, "<< /JavaScript << /Names [(init) " + ref(js_action) + "] >> >>");

        // An attached file in the name tree and one in an annotation.
        QPDFObjectHandle data = stream(q, "attached-content-secret", "<< /Type /EmbeddedFile >>");
        QPDFObjectHandle filespec = indirect(q, "<< /Type /Filespec /F (plan-secret.txt) /UF (plan-secret.txt) /Desc "
                                            "(attachment-description-secret) /EF << /F " + ref(data) + " >> >>");
        names.replaceKey("/EmbeddedFiles", QPDFObjectHandle::parse(&q, "<< /Names [(plan-secret.txt) " + ref(filespec) + "] >>"));
        // The second attached file hangs from an annotation and is missing from the name tree, so
        // looking through /EmbeddedFiles alone would find one file instead of two.
        QPDFObjectHandle annot_data = stream(q, "annotation-attached-secret", "<< >>");
        QPDFObjectHandle attachment = indirect(q, "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 20 20] /Contents "
                                                  "(attachment-note-secret) /FS << /Type /Filespec /F (a.bin) /EF << /F " +
                                                      ref(annot_data) + " >> >> >>");

        // Named destinations: one of each form whose name holds the marked text, one of each that stays.
        QPDFObjectHandle dest_tree = QPDFObjectHandle::parse(
            &q, "<< /Names [(Chapter-SMITH-case) [" + ref(page2) + " /Fit] (intro) [" + ref(page) + " /Fit]] >>");
        names.replaceKey("/Dests", dest_tree);
        catalog.replaceKey("/Names", names);
        // The older form of named destinations is a dictionary keyed by names rather than strings.
        // "/smith.old" is matched by the mark "smith" because a mark may be found anywhere inside
        // the name.
        catalog.replaceKey("/Dests", QPDFObjectHandle::parse(&q, "<< /smith.old [" + ref(page2) + " /Fit] /kept [" + ref(page) +
                                                                     " /Fit] >>"));

        QPDFObjectHandle js_link = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /JavaScript /JS "
                                               "(link-js-secret) >> >>");
        QPDFObjectHandle launch = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [5 5 9 9] /A << /S /Launch /F "
                                              "(launch-secret.exe) >> >>");
        QPDFObjectHandle web = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [9 9 12 12] /A << /S /URI /URI "
                                           "(https://example.com/kept) >> >>");
        // This link refers to its destination by name. Its /Dest string holds the marked text too,
        // so removing the destination alone would leave the text in the file.
        QPDFObjectHandle named_link = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [12 12 14 14] /Dest (Chapter-SMITH-case) >>");
        QPDFObjectHandle widget = indirect(q, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [50 50 90 60] /AA << /K << "
                                              "/S /JavaScript /JS (keystroke-js-secret) >> >> >>");
        // The order matters to the test that reads the result: positions 0 to 4 are checked one by
        // one, and the attachment is last so that its removal shifts none of them.
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({js_link, launch, web, named_link, widget, attachment}));
        // The widget is one object reached from both the page and the form. Its action still adds
        // one to the expected count of eight, not two.
        catalog.replaceKey("/AcroForm", QPDFObjectHandle::newDictionary({{"/Fields", QPDFObjectHandle::newArray({widget})}}));
        page2.replaceKey("/AA", QPDFObjectHandle::parse("<< /O << /S /Launch /F (page-open-secret.exe) >> >>"));

        // Private application data, XMP of the document, a page and an image, and a thumbnail.
        catalog.replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /Editor << /Private (doc-piece-secret) >> >>"));
        page.replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /Editor << /Private (page-piece-secret) >> >>"));
        page.replaceKey("/LastModified", QPDFObjectHandle::newString("D:20240101"));
        catalog.replaceKey("/Metadata", stream(q, "<x>doc-xmp-secret</x>", "<< /Type /Metadata /Subtype /XML >>"));
        page.replaceKey("/Metadata", stream(q, "<x>page-xmp-secret</x>", "<< /Type /Metadata /Subtype /XML >>"));
        // Three bytes are the whole picture: one pixel, three colour components, eight bits each.
        QPDFObjectHandle image = stream(q, std::string(3, '\x40'), "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
        image.getDict().replaceKey("/Metadata", stream(q, "<x>image-xmp-secret</x>", "<< /Type /Metadata /Subtype /XML >>"));
        // The resources and the content of the second page are replaced together. The new content
        // draws /Im1, so the image is in use and the expected count of unused resources stays at
        // zero.
        page2.replaceKey("/Resources", QPDFObjectHandle::parse(&q, "<< /XObject << /Im1 " + ref(image) + " >> >>"));
        page2.replaceKey("/Contents", q.newStream(std::string("q 10 0 0 10 0 0 cm /Im1 Do Q")));
        // The text doubles as valid pixel data: it is 19 characters long, which fills a grey
        // picture 19 pixels wide and 1 high at eight bits a pixel.
        page2.replaceKey("/Thumb", stream(q, "thumb-pixels-secret", "<< /Width 19 /Height 1 /ColorSpace /DeviceGray "
                                                                    "/BitsPerComponent 8 >>"));

        // The outline: Introduction; "Case of John  Smith" (open, with one child) whose child
        // takes its place; Appendix with a script action, closed, with two children.
        QPDFObjectHandle outlines = indirect(q, "<< /Type /Outlines >>");
        // Every item starts with the outline root as its parent; link corrects that for the items
        // placed at a deeper level.
        auto item = [&](const std::string& title) {
            return indirect(q, "<< /Title (" + title + ") /Parent " + ref(outlines) + " >>");
        };
        QPDFObjectHandle intro = item("Introduction"), smith = item("Case of John  Smith"), background = item("Background"),
                         appendix = item("Appendix"), a1 = item("A.1"), a2 = item("A.2");
        intro.replaceKey("/Dest", QPDFObjectHandle::newString("intro"));
        // Ties kids together as the children of parent, in the order given. kids must not be
        // empty, as its first and last elements are read at once. count is written as it is:
        // positive for an open parent, negative for a closed one, with the size giving how many
        // items are or would be shown.
        auto link = [](QPDFObjectHandle parent, std::vector<QPDFObjectHandle> kids, int count) {
            parent.replaceKey("/First", kids.front());
            parent.replaceKey("/Last", kids.back());
            parent.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
            for (std::size_t i = 0; i < kids.size(); ++i) {
                kids[i].replaceKey("/Parent", parent);
                // The first child gets no /Prev and the last no /Next, which is how a reader finds
                // the ends of the level.
                if (i > 0)
                    kids[i].replaceKey("/Prev", kids[i - 1]);
                if (i + 1 < kids.size())
                    kids[i].replaceKey("/Next", kids[i + 1]);
            }
        };
        // The root counts the items visible when the outline opens: three at the top plus
        // Background under the open second item makes 4. The two children of the closed Appendix
        // are left out.
        link(outlines, {intro, smith, appendix}, 4);
        link(smith, {background}, 1);
        link(appendix, {a1, a2}, -2);
        appendix.replaceKey("/A", QPDFObjectHandle::parse("<< /S /JavaScript /JS (outline-js-secret) >>"));
        catalog.replaceKey("/Outlines", outlines);
    });
}

TEST(RemoveHiddenInformation, TakesOutEveryCategoryAndNothingElse)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    build_full_house(input);
    // The eight actions are the script after the open action, the catalog's /AA, the document
    // script, the script link, the launch link, the widget's keystroke action, the second page's
    // /AA and the outline script. The two files are the one in the name tree and the one in the
    // annotation. The three metadata streams belong to the document, a page and the image. The one
    // text string is the /Dest of the named link, since titles and destinations have counters of
    // their own.
    EXPECT_EQ(summary_of(remove_hidden(input, output, Json::array({"john smith", "smith"}))),
              "8 script or launch action(s) removed | 2 embedded file(s) removed | 1 file attachment annotation(s) removed | "
              "2 PieceInfo dictionary(ies) removed | 3 metadata stream(s) removed | 1 thumbnail(s) removed | "
              "1 outline item(s) removed | 2 named destination(s) removed | 1 text string(s) holding marked text removed | "
              "0 unused glyph procedure(s) removed | 0 unused resource(s) removed");

    // Searching the raw bytes also catches an object that nothing refers to any more but that was
    // still written, which a walk from the catalog would miss.
    std::string bytes = file_bytes(output);
    for (const char* gone :
         {"open-js-secret", "close-js-secret", "doc-js-secret", "attached-content-secret", "plan-secret",
          "attachment-description-secret", "annotation-attached-secret", "attachment-note-secret", "Chapter-SMITH-case",
          "smith.old", "link-js-secret", "launch-secret", "keystroke-js-secret", "page-open-secret", "doc-piece-secret",
          "page-piece-secret", "doc-xmp-secret", "page-xmp-secret", "image-xmp-secret", "thumb-pixels-secret",
          "John  Smith", "outline-js-secret"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    // These strings guard the loop above as well: if the searched bytes did not hold text in
    // readable form, the secrets would seem gone, but these would not be found either.
    for (const char* kept : {"https://example.com/kept", "Visible page text", "Introduction", "Background", "A.2"})
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
    expect_clean_read(output);

    // Separate command-line readers are asked too, so the result does not rest on the PDF library
    // used to write the file.
    auto detach = testing_support::run_tool({"pdfdetach", "-list", output});
    EXPECT_EQ(detach.out, "0 embedded files\n");
    auto text = testing_support::run_tool({"pdftotext", output, "-"});
    EXPECT_NE(text.out.find("Visible page text"), std::string::npos);

    auto out = load(output);
    QPDFObjectHandle catalog = out->getRoot();
    // The go-to open action stays without the script that followed it.
    EXPECT_EQ(catalog.getKey("/OpenAction").getKey("/S").getName(), "/GoTo");
    EXPECT_FALSE(catalog.getKey("/OpenAction").hasKey("/Next"));
    EXPECT_FALSE(catalog.hasKey("/AA"));
    EXPECT_FALSE(catalog.getKey("/Names").hasKey("/JavaScript"));
    EXPECT_FALSE(catalog.getKey("/Names").hasKey("/EmbeddedFiles"));
    EXPECT_EQ(catalog.getKey("/Dests").unparse().find("/kept") != std::string::npos, true);
    EXPECT_FALSE(catalog.getKey("/Dests").hasKey("/smith.old"));
    QPDFObjectHandle page = out->getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/PieceInfo"));
    EXPECT_FALSE(page.hasKey("/Metadata"));
    // The links: the script and launch links lose their actions, the web link keeps its own,
    // the link to the removed destination loses it; the attachment is gone.
    QPDFObjectHandle annots = page.getKey("/Annots");
    // Six annotations went in and one is expected to go. The assertion ends the test on another
    // size, because the positions read below would then mean other annotations.
    ASSERT_EQ(annots.getArrayNItems(), 5);
    EXPECT_FALSE(annots.getArrayItem(0).hasKey("/A"));
    EXPECT_FALSE(annots.getArrayItem(1).hasKey("/A"));
    EXPECT_EQ(annots.getArrayItem(2).getKey("/A").getKey("/URI").getUTF8Value(), "https://example.com/kept");
    EXPECT_FALSE(annots.getArrayItem(3).hasKey("/Dest"));
    EXPECT_FALSE(annots.getArrayItem(4).hasKey("/AA"));
    QPDFObjectHandle page2 = out->getAllPages().at(1);
    EXPECT_FALSE(page2.hasKey("/AA"));
    EXPECT_FALSE(page2.hasKey("/Thumb"));

    std::vector<std::string> lines;
    QPDFObjectHandle outlines = catalog.getKey("/Outlines");
    outline_lines(outlines, 0, lines);
    // Background has moved from the second level to the top, into the place of its removed parent,
    // and the order around it is unchanged. Appendix keeps its count of -2 and its children.
    EXPECT_EQ(lines, (std::vector<std::string>{"Introduction", "Background", "Appendix -2", "  A.1", "  A.2"}));
    // The old total of 4 loses the removed item alone. Its child was already counted as visible,
    // so the new total is 3 and not 2.
    EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 3);
    EXPECT_EQ(outlines.getKey("/Last").getKey("/Title").getUTF8Value(), "Appendix");
    EXPECT_FALSE(outlines.getKey("/Last").hasKey("/A"));
}

TEST(RemoveHiddenInformation, WithoutMarkedTextsTitlesAndNamesStay)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    build_full_house(input);
    // Four lists that must match nothing: null, an empty list, blank marks, and a word the
    // document does not hold. If a blank mark counted as a match, it would be found in every title
    // and name.
    for (const Json& marked : {Json(nullptr), Json::array(), Json::array({"", "  \n"}), Json::array({"Nowhere"})}) {
        SCOPED_TRACE(marked.dump());
        std::string output = dir.file("out.pdf");
        std::string summary = summary_of(remove_hidden(input, output, marked));
        // The three counters that depend on marked text are checked as one piece, with the
        // separators around them, so a count such as 10 cannot pass for 0.
        EXPECT_NE(summary.find("| 0 outline item(s) removed | 0 named destination(s) removed | 0 text string(s) holding marked text removed |"), std::string::npos) << summary;
        std::string bytes = file_bytes(output);
        EXPECT_NE(bytes.find("John  Smith"), std::string::npos);
        EXPECT_NE(bytes.find("smith.old"), std::string::npos);
        expect_clean_read(output);
    }
    // Without the key at all, as a headless caller may call it.
    std::string summary = summary_of(remove_hidden(input, dir.file("bare.pdf"), Json(Json::value_t::discarded)));
    // Scripts and launch actions go whether or not there is marked text, so the count is the same
    // eight as with marks.
    EXPECT_TRUE(summary.starts_with("8 script or launch action(s) removed")) << summary;
}

TEST(RemoveHiddenInformation, ADocumentWithNothingHiddenComesOutTheSame)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("in.pdf");  // in place, as the window calls it
    build_pdf(input, {TestPage{{"BT /F1 12 Tf 72 700 Td (Plain) Tj ET"}}}, [](QPDF& q) {
        q.getTrailer().replaceKey("/Info", indirect(q, "<< /Author (Author stays here) >>"));
        // An outline root without /First has no items to walk, which must count as nothing to
        // remove and not as an error.
        q.getRoot().replaceKey("/Outlines", indirect(q, "<< /Type /Outlines >>"));
    });
    // "Plain" is marked and does occur in the page content, yet the text string counter stays at
    // 0, because drawn text is outside what this command searches.
    EXPECT_EQ(summary_of(remove_hidden(input, output, Json::array({"Plain"}))),
              "0 script or launch action(s) removed | 0 embedded file(s) removed | 0 file attachment annotation(s) removed | "
              "0 PieceInfo dictionary(ies) removed | 0 metadata stream(s) removed | 0 thumbnail(s) removed | "
              "0 outline item(s) removed | 0 named destination(s) removed | 0 text string(s) holding marked text removed | "
              "0 unused glyph procedure(s) removed | 0 unused resource(s) removed");
    auto out = load(output);
    // The information dictionary is the metadata strip's to remove.
    EXPECT_EQ(out->getTrailer().getKey("/Info").getKey("/Author").getUTF8Value(), "Author stays here");
    EXPECT_EQ(testing_support::page_content_text(*out, 0), "BT /F1 12 Tf 72 700 Td (Plain) Tj ET");
    expect_clean_read(output);
}

TEST(RemoveHiddenInformation, ErrorsWriteNothing)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    build_full_house(input);
    EXPECT_TRUE(error_of(remove_hidden(dir.file("missing.pdf"), dir.file("out.pdf"), Json::array()))
                    .starts_with("Cannot open PDF: "));
    // Here the input is good and the failure comes at the end, when the result is to be written
    // into a folder that does not exist.
    EXPECT_TRUE(error_of(remove_hidden(input, dir.file("no/such/folder/out.pdf"), Json::array()))
                    .starts_with("Cannot save PDF: "));
    // The argument messages are compared in full, so their wording is part of what callers may
    // rely on. A bare string is refused rather than taken as a list of one.
    EXPECT_EQ(error_of(remove_hidden(input, dir.file("out.pdf"), Json("smith"))),
              "invalid args `markedTexts` for command `remove_hidden_information`: invalid type: string \"smith\", "
              "expected a sequence");
    // The first element is valid and the second is not, which shows that a bad element anywhere
    // spoils the call rather than being skipped.
    EXPECT_EQ(error_of(remove_hidden(input, dir.file("out.pdf"), Json::array({"a", 5}))),
              "invalid args `markedTexts` for command `remove_hidden_information`: invalid type: integer `5`, "
              "expected a string");
    // The call is made without the helper, which puts outputPath into its arguments every time.
    EXPECT_EQ(error_of(testing_support::invoke("remove_hidden_information", Json{{"filePath", input}}.dump())),
              "command remove_hidden_information missing required key outputPath");
    // None of the refused calls naming out.pdf may leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
}

TEST(ContainsMarkedText, CaseAndWhiteSpace)
{
    // The table fixes the matching rule: a mark matches anywhere inside the text, letters of the
    // ASCII range compare without case, and a run of white space equals one space but not none, so
    // "JohnSmith" does not match "john smith". Case is not folded beyond ASCII: in UTF-8, Ü ends
    // in the byte 9C and ü in BC, so "MÜLLER" and "müller" differ.
    struct Case {
        const char* text;
        std::vector<std::string> marked;
        bool expected;
    } cases[] = {
        {"Case of John Smith", {"john smith"}, true},
        {"Case of John\n  Smith", {"JOHN SMITH"}, true},   // white space runs are one space
        {"Case of JohnSmith", {"john smith"}, false},
        {"Chapter-SMITH-case", {"Smith"}, true},
        {"Anything", {""}, false},                          // a select-all mark carries no text
        {"Anything", {" \t"}, false},
        {"Anything", {}, false},
        {"Müller report", {"Müller"}, true},                // non-ASCII compared byte for byte
        {"MÜLLER report", {"müller"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metadata::contains_marked_text(c.text, c.marked), c.expected) << c.text;
}

// Builds a document in memory with one open action. The action text is parsed against that
// document, so it may hold references such as "3 0 R".
pdf::Document document_with_open_action(const std::string& action)
{
    pdf::Document document = testing_support::empty_document();
    document.qpdf->getRoot().replaceKey("/OpenAction", QPDFObjectHandle::parse(document.qpdf.get(), action));
    return document;
}

TEST(RemoveHiddenInformation, ActionChains)
{
    // When an action is removed, its followers take its place in running order. In the longest row
    // the script leads to a, which leads to b, and then to c. With the script gone, a moves to the
    // front and has to carry both b and c, so its /Next becomes the list of b and c. In the last
    // row nothing survives, so the entry goes and the count is 3.
    struct Case {
        const char* action;
        // The text is compared with what the library prints, so keys appear in sorted order: "/D
        // (d)" comes before "/S /GoTo" although the input has them the other way round.
        const char* kept;  // the open action afterwards, or "" when it is gone
        unsigned removed;
    } cases[] = {
        {"<< /S /JavaScript /JS (x) >>", "", 1},
        {"<< /S /Launch /F (x.exe) >>", "", 1},
        {"<< /S /Rendition /OP 0 /JS (x) >>", "", 1},  // a rendition runs its script too
        {"<< /S /URI /URI (u) >>", "<< /S /URI /URI (u) >>", 0},
        {"[3 0 R /Fit]", "[ 3 0 R /Fit ]", 0},  // a destination, not an action
        {"<< /S /GoTo /D (d) /Next << /S /JavaScript /JS (x) >> >>", "<< /D (d) /S /GoTo >>", 1},
        // A script in front: what followed it runs in the same order.
        {"<< /S /JavaScript /JS (x) /Next [<< /S /URI /URI (a) /Next << /S /URI /URI (b) >> >> << /S /URI /URI (c) >>] >>",
         "<< /Next [ << /S /URI /URI (b) >> << /S /URI /URI (c) >> ] /S /URI /URI (a) >>", 1},
        {"<< /S /JavaScript /JS (x) /Next [<< /S /Launch /F (y) >> << /S /JavaScript /JS (z) >>] >>", "", 3},
    };
    for (const auto& c : cases) {
        pdf::Document document = document_with_open_action(c.action);
        // No marks are passed, since actions are judged by their kind and not by the text they
        // hold.
        auto counts = metadata::remove_hidden_information(document, {});
        ASSERT_TRUE(counts) << counts.error();
        EXPECT_EQ(counts->script_actions, c.removed) << c.action;
        QPDFObjectHandle kept = document.get().getRoot().getKey("/OpenAction");
        // Asking for a missing key gives a null object, which is turned into the empty text used
        // in the table for a removed action.
        EXPECT_EQ(kept.isNull() ? std::string() : kept.unparse(), c.kept) << c.action;
    }

    // A chain that loops back on itself through indirect actions ends.
    pdf::Document document = document_with_open_action("<< /S /URI /URI (u) >>");
    QPDF& q = document.get();
    // A loop cannot be written in one go, as each text would need a reference to an object not yet
    // made. The first action is therefore made without a follower and gets its /Next once the
    // second exists.
    QPDFObjectHandle first = indirect(q, "<< /S /JavaScript /JS (x) >>");
    QPDFObjectHandle second = indirect(q, "<< /S /URI /URI (v) /Next " + ref(first) + " >>");
    first.replaceKey("/Next", second);
    q.getRoot().replaceKey("/OpenAction", first);
    auto counts = metadata::remove_hidden_information(document, {});
    ASSERT_TRUE(counts) << counts.error();
    // The script is reached twice, from the catalog and again through the second action, but is
    // counted once.
    EXPECT_EQ(counts->script_actions, 1u);
    // The surviving action has to be the same object as before, not a copy. Its only follower was
    // the removed script, so it must end up with no /Next at all.
    EXPECT_EQ(q.getRoot().getKey("/OpenAction").getObjGen(), second.getObjGen());
    EXPECT_FALSE(second.hasKey("/Next"));
}

TEST(RemoveHiddenInformation, LoopsInOutlinesEnd)
{
    // The open action is an empty array, which is no action, so it plays no part in this test.
    pdf::Document document = document_with_open_action("[]");
    QPDF& q = document.get();
    QPDFObjectHandle outlines = indirect(q, "<< /Type /Outlines >>");
    QPDFObjectHandle first = indirect(q, "<< /Title (Keep one) /Parent " + ref(outlines) + " >>");
    QPDFObjectHandle second = indirect(q, "<< /Title (Secret two) /Parent " + ref(outlines) + " /Count 1 >>");
    QPDFObjectHandle third = indirect(q, "<< /Title (Keep three) /Parent " + ref(second) + " >>");
    // Two loops are laid: the siblings first and second point at each other through /Next, and
    // third holds second, its own parent, as a child. A walk without a record of visited items
    // would run forever on either.
    first.replaceKey("/Next", second);
    second.replaceKey("/Next", first);   // back to the start
    second.replaceKey("/First", third);
    third.replaceKey("/First", second);  // a child that holds its own parent
    outlines.replaceKey("/First", first);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    q.getRoot().replaceKey("/Outlines", outlines);
    std::vector<std::string> marked{"secret"};
    // The marked item can be reached through both loops, and must still be removed and counted
    // once.
    EXPECT_EQ(metadata::remove_hidden_information(document, marked)->outline_items, 1u);
    std::vector<std::string> lines;
    outline_lines(outlines, 0, lines);
    // "Keep three" takes the place of its removed parent and so appears unindented. Neither kept
    // item may lead back to the removed one, or this listing would not end.
    EXPECT_EQ(lines, (std::vector<std::string>{"Keep one", "Keep three"}));
    // The total was 2 before and is 2 again, but now stands for the two kept items at the top
    // level.
    EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 2);
}

}  // namespace

// Marked text in any text string outside the pages goes with the entry, item or name-tree pair
// that holds it; names, unmarked strings and the page's own text are left alone.
TEST(RemoveHiddenInformation, TakesMarkedTextOutOfEveryTextString)
{
    TempDir dir;
    std::string input = dir.file("in.pdf");
    std::string output = dir.file("out.pdf");
    build_pdf(input, {TestPage{{"BT /F1 12 Tf 72 700 Td (Page text) Tj ET"}}}, [](QPDF& q) {
        QPDFObjectHandle catalog = q.getRoot();
        QPDFObjectHandle page = q.getAllPages().at(0);
        // A figure's structure element describing the removed picture.
        QPDFObjectHandle figure = indirect(q, "<< /Type /StructElem /S /Figure /Alt (Photo of Rosa Quell) "
                                              "/ActualText (Rosa Quell) /T (kept-title) /Pg " + ref(page) + " >>");
        catalog.replaceKey("/StructTreeRoot", QPDFObjectHandle::parse(&q, "<< /Type /StructTreeRoot /K [" + ref(figure) + "] >>"));
        // Name trees keyed by the marked text: appearances and templates, one pair of each kept.
        QPDFObjectHandle ap = indirect(q, "<< /Names [(Rosa Quell stamp) 5 (other stamp) 6] /Limits [(Rosa Quell stamp) (other stamp)] >>");
        catalog.replaceKey("/Names", QPDFObjectHandle::parse(&q, "<< /AP " + ref(ap) +
                                                                     " /Templates << /Names [(tpl-Rosa Quell) 7 (tpl-kept) 8] >> >>"));
        // Custom entries of the catalog, an annotation's text and the document information.
        catalog.replaceKey("/CustomNote", QPDFObjectHandle::newUnicodeString("Client: ROSA   QUELL"));
        catalog.replaceKey("/CustomKept", QPDFObjectHandle::newString("kept-custom"));
        catalog.replaceKey("/Font", QPDFObjectHandle::newName("/Rosa-Quell"));
        page.replaceKey("/Annots", QPDFObjectHandle::parse(&q, "[<< /Type /Annot /Subtype /Text /Rect [1 1 2 2] "
                                                                "/Contents (call Rosa Quell) /NM (kept-name) >>]"));
        // The trailer lies outside the catalog, so a search that started from the catalog alone
        // would not see this string.
        q.getTrailer().replaceKey("/CustomTrailer", QPDFObjectHandle::newString("owner Rosa Quell"));
    });
    auto run = remove_hidden(input, output, Json::array({"rosa quell"}));
    // The eight are /Alt, /ActualText, one pair of /AP and its /Limits, one pair of /Templates,
    // /CustomNote, the annotation's /Contents and /CustomTrailer.
    EXPECT_NE(summary_of(run).find("| 8 text string(s) holding marked text removed |"), std::string::npos) << summary_of(run);

    std::string bytes = file_bytes(output);
    EXPECT_EQ(bytes.find("Rosa Quell"), std::string::npos);
    EXPECT_EQ(bytes.find("ROSA   QUELL"), std::string::npos);
    for (const char* kept : {"kept-title", "other stamp", "tpl-kept", "kept-custom", "/Rosa-Quell", "kept-name", "Page text"})
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
    auto out = load(output);
    QPDFObjectHandle ap = out->getRoot().getKey("/Names").getKey("/AP");
    EXPECT_EQ(ap.getKey("/Names").unparse(), "[ (other stamp) 6 ]");
    // Once its first key is gone, the old range would be wrong as well as telling. The root of a
    // name tree needs no /Limits, so the entry can go without a replacement.
    EXPECT_FALSE(ap.hasKey("/Limits"));
    expect_clean_read(output);
}

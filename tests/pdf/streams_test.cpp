/*
 * Checks how page content and other streams are read, decoded and stored again, mostly by
 * comparing operator names, stored bytes and the /Filter entry left behind. Tests that need pages
 * go through the fixture, which writes a PDF to a temporary directory and opens it with
 * pdf::open_document. The others build streams in an empty in-memory QPDF. Stream handles refer to
 * objects inside a QPDF, so a change made through pdf:: functions shows up in handles taken
 * earlier.
 */
#include "pdf/streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "encoders.h"
#include "fixtures.h"
#include "pdf/filters.h"

namespace {

using testing_support::ascii85;
using testing_support::TestPage;
using testing_support::raw_deflate;
using testing_support::TempDir;

// A stream whose stored bytes are `data` under the given /Filter (PDF syntax).
QPDFObjectHandle filtered_stream(QPDF& qpdf, const std::string& data, const std::string& filter,
                                 const std::string& extra = "")
{
    // The data is stored exactly as passed, so the caller must encode it to match the filter,
    // unless a mismatch is the point of the test.
    QPDFObjectHandle stream = qpdf.newStream();
    stream.replaceStreamData(data, QPDFObjectHandle::parse(filter), QPDFObjectHandle::newNull());
    // The extra keys go in after replaceStreamData, whose null parameters argument would clear a
    // /DecodeParms set earlier. The text is parsed without a QPDF, so it can't hold indirect
    // references.
    if (!extra.empty())
        for (const auto& key : QPDFObjectHandle::parse(extra).getKeys())
            stream.getDict().replaceKey(key, QPDFObjectHandle::parse(extra).getKey(key));
    return stream;
}

class Streams : public ::testing::Test {
protected:
    // The customize callback changes the PDF that build_pdf makes, so its edits are seen only
    // after the file has been opened. Repeated calls in one test reuse the same path.
    pdf::Document open(const std::vector<TestPage>& pages, const std::function<void(QPDF&)>& customize = {})
    {
        testing_support::build_pdf(dir.file("in.pdf"), pages, customize);
        auto document = pdf::open_document(dir.file("in.pdf"));
        // ASSERT_TRUE won't compile here: it returns without a value, and this function returns a
        // Document.
        EXPECT_TRUE(document) << document.error();
        return std::move(*document);
    }
    QPDFObjectHandle first_page(pdf::Document& document) { return pdf::page_list(document).at(0); }
    TempDir dir;
};

TEST_F(Streams, ContentIdsFollowTheContentsEntry)
{
    // Each case replaces the first page's /Contents and lists the operator names, without
    // operands, that should then be read: "1 0 0 RG" counts as "RG".
    struct Case {
        std::function<void(QPDF&)> set_contents;
        std::vector<std::string> expected_ops;
        const char* edge;
    };
    auto page_of = [](QPDF& qpdf) { return qpdf.getAllPages().at(0); };
    const Case cases[] = {
        {[&](QPDF& q) {
             // Streams sit at indexes 0, 2 and 4. The null at 1 and the integer at 3 must be
             // passed over without ending the walk, or "RG" and "Q" would be lost.
             auto a = QPDFObjectHandle::newArray();
             a.appendItem(q.newStream("q"));
             a.appendItem(QPDFObjectHandle::newNull());
             a.appendItem(q.newStream("1 0 0 RG"));
             a.appendItem(QPDFObjectHandle::newInteger(7));
             a.appendItem(q.newStream("Q"));
             page_of(q).replaceKey("/Contents", a);
         },
         {"q", "RG", "Q"}, "an array of three streams with a null and a number among them"},
        {[&](QPDF& q) {
             auto a = QPDFObjectHandle::newArray();
             a.appendItem(q.newStream("q"));
             a.appendItem(q.newStream("Q"));
             page_of(q).replaceKey("/Contents", q.makeIndirectObject(a));
         },
         {"q", "Q"}, "a reference to an array of two streams"},
        {[&](QPDF& q) { page_of(q).removeKey("/Contents"); }, {}, "no /Contents"},
        {[&](QPDF& q) { page_of(q).replaceKey("/Contents", QPDFObjectHandle::newInteger(3)); }, {}, "a number"},
    };
    for (const auto& c : cases) {
        // The page starts out with "0 g", so a "g" among the names would show that the old content
        // was still being read. This matters most for the cases that expect no operators.
        auto document = open({TestPage{{"0 g"}}}, c.set_contents);
        auto page = first_page(document);
        auto ops = pdf::page_operations(page);
        std::vector<std::string> names;
        for (const auto& op : ops)
            names.push_back(op.op);
        EXPECT_EQ(names, c.expected_ops) << c.edge;
        for (auto id : pdf::page_content_ids(page))
            EXPECT_TRUE(id.isStream()) << c.edge;  // never the array's own reference
    }
}

TEST_F(Streams, JoinedContentPutsOneLineFeedBetweenStreams)
{
    // Without a separator the last token of one stream would run into the first of the next: "cm"
    // and "Q" would read as "cmQ". The second page has no content streams and must give an empty
    // string, with no stray line feed.
    auto document = open({TestPage{{"q 1 0 0 1 0 0 cm", "Q"}}, TestPage{{}}});
    auto pages = pdf::page_list(document);
    EXPECT_EQ(pdf::joined_page_content(pages[0]), "q 1 0 0 1 0 0 cm\nQ");
    EXPECT_EQ(pdf::joined_page_content(pages[1]), "");
    EXPECT_TRUE(pdf::page_operations(pages[1]).empty());
}

TEST_F(Streams, DecodeContentStreamAppliesItsFilters)
{
    // This parses to four operations, BT, Tf, Tj and ET, so index 2 is Tj and its first operand is
    // the string "secret".
    const std::string content = "BT /F1 12 Tf (secret) Tj ET";
    struct Case {
        std::string data;
        std::string filter;
        bool readable;
        const char* edge;
    };
    // Filters are listed in decoding order, so the encoders nest the other way round: for
    // [/ASCII85Decode /FlateDecode] the data is deflated first and then wrapped in ASCII85. The
    // last three cases store the same plain content, so only the filter value decides whether it
    // is readable.
    const Case cases[] = {
        {ascii85(pdf::deflate(content)), "[/ASCII85Decode /FlateDecode]", true, "two filters in order"},
        {raw_deflate(content), "[/FlateDecode]", true, "raw deflate without a zlib header"},
        {pdf::deflate(content), "/FlateDecode", true, "a single filter name"},
        {pdf::ascii_hex_decode("00") + content, "[/LZWDecode /ASCIIHexDecode]", false, "data that is not LZW"},
        {testing_support::lzw(testing_support::ascii_hex(content)), "[/LZWDecode /ASCIIHexDecode]", true,
         "LZW, undone by QPDF"},
        {testing_support::run_length(content), "/RL", true, "an abbreviated name"},
        {content, "[/Frobnicate]", false, "unknown filter name"},
        {content, "[]", true, "an empty filter array reads the data as it is"},
        {content, "42", false, "a filter that is neither a name nor an array"},
    };
    QPDF qpdf;
    qpdf.emptyPDF();
    for (const auto& c : cases) {
        auto ops = pdf::decode_content_stream(filtered_stream(qpdf, c.data, c.filter));
        if (c.readable) {
            // The assertion stops the test before ops[2] could be read past the end of a shorter
            // list.
            ASSERT_EQ(ops.size(), 4u) << c.edge;
            EXPECT_EQ(ops[2].operands.at(0).bytes(), "secret") << c.edge;
        } else {
            EXPECT_TRUE(ops.empty()) << c.edge;
        }
    }
}

TEST_F(Streams, DecodeAllStreamsDecodesFlateAndLzwButNotImages)
{
    // The 500 lines come to 9890 bytes, enough that half of the compressed data still inflates to
    // a usable prefix.
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 500; ++i)
            t += "BT (line " + std::to_string(i) + ") Tj ET\n";
        return t;
    }();
    const std::string zlib = pdf::deflate(text);
    auto document = open({TestPage{{"q Q"}}}, [&](QPDF& q) {
        // Hanging each stream on the catalog keeps it reachable, since QPDF leaves unreferenced
        // objects out when it writes a file.
        auto keep = [&](const char* key, QPDFObjectHandle s) { q.getRoot().replaceKey(key, s); };
        keep("/KeepA", filtered_stream(q, zlib, "/FlateDecode"));
        keep("/KeepB", filtered_stream(q, pdf::deflate("pixels"), "/FlateDecode", "<< /Subtype /Image >>"));
        keep("/KeepC", filtered_stream(q, zlib.substr(0, zlib.size() / 2), "/FlateDecode"));
        keep("/KeepD", filtered_stream(q, raw_deflate(text), "[/FlateDecode]"));
        keep("/KeepE", filtered_stream(q, "no deflate here", "/FlateDecode"));
        keep("/KeepF", filtered_stream(q, ascii85(zlib), "[/ASCII85Decode /FlateDecode]"));
    });
    pdf::decode_all_streams(document);
    QPDF& q = document.get();
    std::vector<QPDFObjectHandle> kept;
    for (const char* key : {"/KeepA", "/KeepB", "/KeepC", "/KeepD", "/KeepE", "/KeepF"})
        kept.push_back(q.getRoot().getKey(key));
    auto data = [](QPDFObjectHandle s) { return pdf::raw_stream_data(s); };
    // getKey gives null for a missing key, so isNull() below means that /Filter is gone.
    auto filter = [](QPDFObjectHandle s) { return s.getDict().getKey("/Filter"); };
    EXPECT_TRUE(data(kept[0]) == text);
    EXPECT_TRUE(filter(kept[0]).isNull());
    EXPECT_TRUE(filter(kept[1]).isName()) << "images are left alone";
    EXPECT_TRUE(filter(kept[2]).isNull());
    // How much survives the cut isn't fixed, so the test asks only for a non-empty result that
    // matches the start of the text.
    std::string prefix = data(kept[2]);
    EXPECT_FALSE(prefix.empty()) << "a truncated stream keeps what decoded";
    EXPECT_TRUE(text.compare(0, prefix.size(), prefix) == 0);
    EXPECT_EQ(data(kept[3]).size(), text.size()) << "raw deflate is inflated, not emptied";
    EXPECT_TRUE(data(kept[3]) == text);
    EXPECT_EQ(data(kept[4]), "no deflate here") << "undecodable data stays as it was";
    EXPECT_TRUE(filter(kept[4]).isName());
    EXPECT_TRUE(filter(kept[5]).isArray()) << "other filters in the chain: left encoded";
    // /Length must follow the decoded data, 9890 here, not the compressed size.
    EXPECT_EQ(kept[0].getDict().getKey("/Length").getIntValue(), static_cast<long long>(text.size()));
}

TEST_F(Streams, XObjectMapUsesReferencesAndInheritedPageResources)
{
    auto document = open({TestPage{{"q Q"}, ""}}, [](QPDF& q) {
        // Of the three entries, only the one that refers to a stream may reach the map. Its key
        // there has no leading slash: "Fm1".
        auto form = q.newStream("0 g");
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        auto xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Fm1", form);
        xobjects.replaceKey("/Direct", QPDFObjectHandle::parse("<< /Subtype /Form >>"));
        xobjects.replaceKey("/Nothing", QPDFObjectHandle::newNull());
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", q.makeIndirectObject(xobjects));
        // Resources only on the parent /Pages node.
        q.getRoot().getKey("/Pages").replaceKey("/Resources", resources);
    });
    auto page = first_page(document);
    auto map = pdf::xobject_map(page, pdf::ResourceScope::Inherited);
    ASSERT_EQ(map.size(), 1u);
    ASSERT_TRUE(map.count("Fm1"));
    EXPECT_TRUE(map.at("Fm1").isStream());
    // With Own scope the lookup must not climb to /Pages. The form on the next line has its own
    // empty /XObject, which gives an empty map too.
    EXPECT_TRUE(pdf::xobject_map(page, pdf::ResourceScope::Own).empty());
    EXPECT_TRUE(pdf::xobject_map(map.at("Fm1"), pdf::ResourceScope::Own).empty());
}

TEST_F(Streams, StoredStreamsCarryTheirNewLengthAndFilter)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    // Both /Filter and /DecodeParms describe the old bytes. Left in place, they would make a
    // reader try to inflate the plain "0 g", while /Subtype has to survive.
    auto form = filtered_stream(qpdf, pdf::deflate("q Q"), "/FlateDecode", "<< /Subtype /Form /DecodeParms << >> >>");
    pdf::store_form_stream(form, "0 g");
    EXPECT_TRUE(form.getDict().getKey("/Filter").isNull());
    EXPECT_TRUE(form.getDict().getKey("/DecodeParms").isNull());
    EXPECT_TRUE(form.getDict().getKey("/Subtype").isNameAndEquals("/Form"));
    EXPECT_EQ(pdf::raw_stream_data(form), "0 g");
    auto image = filtered_stream(qpdf, "raw", "[/ASCIIHexDecode /FlateDecode]", "<< /Subtype /Image >>");
    // The bytes arrive already deflated and the filter is named without its slash. The single name
    // replaces the whole earlier array.
    pdf::store_image_stream(image, pdf::deflate("pixels"), "FlateDecode");
    EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    auto content = pdf::new_content_stream(qpdf, "q Q");
    EXPECT_TRUE(content.isIndirect());
    EXPECT_EQ(pdf::raw_stream_data(content), "q Q");
}

// Inside a deferral, Flate streams stay plain (a later pass reads them without inflating) until
// deflate(), which deflates each once, from its last data; a stream another step gave a filter
// since is left as that step stored it, and streams stored outside any deferral are deflated at
// once.
TEST_F(Streams, DeferredStreamsAreDeflatedOnceAsTheyLastStood)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle twice = qpdf.makeIndirectObject(qpdf.newStream());
    QPDFObjectHandle refiltered = qpdf.makeIndirectObject(qpdf.newStream());
    QPDFObjectHandle left_plain = qpdf.makeIndirectObject(qpdf.newStream());
    {
        // The braces around this object matter: the deferral ends with them, which is what lets
        // the at_once store at the end deflate immediately.
        pdf::DeferredDeflate deferred;
        pdf::store_form_stream(twice, "first", pdf::StreamForm::Flate);
        EXPECT_TRUE(twice.getDict().getKey("/Filter").isNull());
        EXPECT_EQ(pdf::raw_stream_data(twice), "first");
        pdf::store_form_stream(twice, "0 0 10 10 re f", pdf::StreamForm::Flate);
        pdf::store_form_stream(refiltered, "q Q", pdf::StreamForm::Flate);
        // This store sets its own filter after the deferred one. Deflating it again later would
        // leave two layers of compression under a single /FlateDecode.
        pdf::store_image_stream(refiltered, pdf::deflate("pixels"), "FlateDecode");
        {
            // The inner deferral ends without deflate(), so its stream stays plain. The outer
            // deflate() runs afterwards and must not pick it up either.
            pdf::DeferredDeflate dropped;
            pdf::store_form_stream(left_plain, "1 g", pdf::StreamForm::Flate);
        }
        deferred.deflate();
    }
    EXPECT_TRUE(twice.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    // Equality with one level 6 deflate of the second text shows that "first" was dropped and that
    // nothing was compressed twice.
    EXPECT_EQ(pdf::raw_stream_data(twice), pdf::deflate("0 0 10 10 re f", 6));
    EXPECT_EQ(pdf::raw_stream_data(refiltered), pdf::deflate("pixels"));
    EXPECT_TRUE(left_plain.getDict().getKey("/Filter").isNull());
    EXPECT_EQ(pdf::raw_stream_data(left_plain), "1 g");

    QPDFObjectHandle at_once = qpdf.newStream();
    pdf::store_form_stream(at_once, "0 g", pdf::StreamForm::Flate);
    EXPECT_TRUE(at_once.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
}

}  // namespace

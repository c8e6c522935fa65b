/*
 * Builds small one-page PDFs, loads them back and checks how marks on the page reach the form
 * XObjects drawn there. A test describes its page as a PageFixture, write_fixture stores it with
 * qpdf, and load_fixture reopens the file and hands back a Loaded with the document and its page.
 * The mapping tests compare the rectangles that gather_form_marks and map_rect_into_form give in
 * form space. The rewriting tests run redact_form_xobjects and compare its count and the form's
 * stream data before and after.
 */
#include "redact/forms.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine_helpers.h"
#include "fixtures.h"
#include "pdf/filters.h"
#include "pdf/streams.h"

using namespace redact;
using engine_test::area;
using engine_test::selection;
using testing_support::TempDir;

namespace {

// The text starts at (10, 10) in form space, so a mark such as area(5, 5, 100, 20) hits it and one
// at (300, 300) misses it. /F1 must match the font name that write_fixture puts in the resources.
const char* const k_form_text = "BT /F1 12 Tf 10 10 Td (Secret) Tj ET";

// A form that names another in `inside` must come after it in PageFixture::forms: write_fixture
// looks the holder up among the forms already made, and made.at throws if it isn't there yet.
struct FormSpec {
    std::string name;  // resource name on the page (or in the form named by `inside`)
    std::string dict = "<< >>";  // extra dictionary entries as PDF syntax
    std::string data = k_form_text;
    // The data must already be encoded to match, since write_fixture stores it unchanged.
    std::string filter;  // PDF syntax for /Filter, empty for none
    std::string inside;  // name of the form whose resources hold this one; empty: the page
};

struct PageFixture {
    std::string content;
    std::vector<FormSpec> forms;
    bool inherited_resources = false;  // resources on the parent /Pages node only
};

// Each group of four bytes becomes a big-endian number written as five base-85 digits from '!'. A
// last group of n bytes is padded with zeros and gives n + 1 digits: "A" is 65 << 24 = 1090519040,
// whose first two digits are 20 and 75, so the result is "5l~>".
std::string ascii85(const std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        char digits[5];
        // The remainder yields the lowest digit first, so the array is filled from its end.
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

std::string ascii_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would index outside the digit table for bytes
    // from 0x80 up.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Writes a one-page PDF whose streams are stored exactly as given (no filter undone on the way).
void write_fixture(const std::string& path, const PageFixture& fixture)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle page = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Parent", pages);
    page.replaceKey("/Contents", qpdf.newStream(fixture.content));
    auto resources = QPDFObjectHandle::parse(
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << >> >>");
    std::map<std::string, QPDFObjectHandle> made;
    for (const auto& f : fixture.forms) {
        QPDFObjectHandle form = qpdf.newStream();
        if (f.filter.empty())
            form.replaceStreamData(f.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        else
            form.replaceStreamData(f.data, QPDFObjectHandle::parse(f.filter),
                                   QPDFObjectHandle::parse("<< /Unused 1 >>"));
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
        // The form needs its own copy because the next line empties /XObject; done on the page's
        // dictionary, that would drop the forms already registered there.
        dict.replaceKey("/Resources", resources.shallowCopy());
        dict.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        // Applied after the defaults so that a spec can override them, as the image case does with
        // /Subtype.
        QPDFObjectHandle extra = QPDFObjectHandle::parse(f.dict);
        for (const auto& key : extra.getKeys())
            dict.replaceKey(key, extra.getKey(key));
        made[f.name] = form;
        QPDFObjectHandle holder =
            f.inside.empty() ? resources : made.at(f.inside).getDict().getKey("/Resources");
        holder.getKey("/XObject").replaceKey("/" + f.name, form);
    }
    // The page then has no /Resources of its own, and a lookup succeeds only by climbing to
    // /Parent.
    if (fixture.inherited_resources)
        pages.replaceKey("/Resources", resources);
    else
        page.replaceKey("/Resources", resources);
    pages.replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    QPDFWriter writer(qpdf, path.c_str());
    writer.setStaticID(true);
    // By default the writer would compress streams that have no filter; with this and the decode
    // level below, the file holds the bytes and filters the spec asked for.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
}

// Keeps the document together with the page handle taken from it, because a qpdf object handle is
// of use only while its document exists.
struct Loaded {
    pdf::Document document;
    QPDFObjectHandle page;

    // The form under a page resource name.
    QPDFObjectHandle form(const std::string& name)
    {
        return pdf::page_resources(page).getKey("/XObject").getKey("/" + name);
    }
};

// Loads the fixture as redact_areas does: open, decode every stream, find the page.
Loaded load_fixture(const TempDir& dir, const PageFixture& fixture)
{
    std::string path = dir.file("in.pdf");
    write_fixture(path, fixture);
    auto document = pdf::open_document(path);
    // Throwing ends the test as failed; the ASSERT macros can't be used here since the function
    // returns a value.
    if (!document)
        throw std::runtime_error(document.error());
    pdf::decode_all_streams(*document);
    auto page = pdf::find_page(*document, 0);
    if (!page)
        throw std::runtime_error(page.error());
    return Loaded{std::move(*document), *page};
}

std::string data_of(QPDFObjectHandle stream) { return pdf::raw_stream_data(stream); }

// Both copies draw one stream, so blanking it for the marked copy blanks the other too. The mark
// spans y 305 to 325, and the second copy's text sits at 10 + 300 = 310.
TEST(Forms, FormDrawnTwiceMarkedOnOneCopyLosesTheTextOnBoth)
{
    TempDir dir;
    auto loaded = load_fixture(dir, {"q /Fm1 Do Q q 1 0 0 1 0 300 cm /Fm1 Do Q", {{"Fm1"}}});
    std::vector<RedactRect> marks{area(5, 305, 100, 20)};  // over the second copy only

    auto gathered = gather_form_marks(loaded.page, marks);
    ASSERT_EQ(gathered.size(), 1u);
    // One rectangle per placement, in drawing order: the first is unmoved and misses the text, the
    // second is shifted down by 300 and hits it.
    EXPECT_EQ(gathered[0].rects, (std::vector<RedactRect>{area(5, 305, 100, 20), area(5, 5, 100, 20)}));

    EXPECT_EQ(redact_form_xobjects(loaded.document, loaded.page, marks), 1u);
    std::string data = data_of(loaded.form("Fm1"));
    EXPECT_EQ(data.find("Secret"), std::string::npos) << data;
    // The operator stays, with an empty string as its operand.
    EXPECT_NE(data.find("() Tj"), std::string::npos) << data;
}

struct MappingCase {
    const char* name;
    PageFixture page;
    RedactRect mark;
    std::vector<RedactRect> mapped;  // in the form's space; empty: the form gets no marks
};

TEST(Forms, MarksAreMappedIntoEachFormsSpace)
{
    // Marks go through the inverse of /Matrix followed by the CTM. With /Matrix scaling by 2 and a
    // cm raising by 50, the mark at (20, 70) sized 10 lands at x = 20 / 2 = 10, y = (70 - 50) / 2
    // = 10, size 5. The rotated placement sends (x, y) to (-y, x), so page x from -20 to -10
    // becomes form y from 10 to 20, and page y from 10 to 40 becomes form x. In the case with
    // extra Qs, the last Q finds an empty stack and leaves the shift by 5 in force.
    const MappingCase cases[] = {
        {"a form drawn scaled by 2 receives marks of half the size", {"2 0 0 2 0 0 cm /Fm1 Do", {{"Fm1"}}},
         area(20, 20, 100, 40), {area(10, 10, 50, 20)}},
        {"the form's own /Matrix applies first", {"/Fm1 Do", {{"Fm1", "<< /Matrix [1 0 0 1 100 100] >>"}}},
         selection(150, 150, 10, 10, "x"), {selection(50, 50, 10, 10, "x")}},
        {"/Matrix then the CTM", {"1 0 0 1 0 50 cm /Fm1 Do", {{"Fm1", "<< /Matrix [2 0 0 2 0 0] >>"}}},
         area(20, 70, 10, 10), {area(10, 10, 5, 5)}},
        {"a /Matrix with four numbers counts as the identity",
         {"/Fm1 Do", {{"Fm1", "<< /Matrix [1 0 0 1] >>"}}}, area(150, 150, 10, 10), {area(150, 150, 10, 10)}},
        {"a /Matrix with a non-number counts as the identity",
         {"/Fm1 Do", {{"Fm1", "<< /Matrix [1 0 0 1 /x 5] >>"}}}, area(150, 150, 10, 10), {area(150, 150, 10, 10)}},
        {"a rotated placement maps to the box around the corners", {"0 1 -1 0 0 0 cm /Fm1 Do", {{"Fm1"}}},
         area(-20, 10, 10, 30), {area(10, 10, 30, 10)}},
        {"a singular placement contributes nothing", {"0 0 0 0 0 0 cm /Fm1 Do", {{"Fm1"}}}, area(0, 0, 600, 800),
         {}},
        {"a page with more Q than q is walked to the end", {"Q Q 1 0 0 1 5 5 cm Q /Fm1 Do", {{"Fm1"}}},
         area(15, 15, 10, 10), {area(10, 10, 10, 10)}},
        {"an XObject that is not a form is not visited",
         {"/Fm1 Do", {{"Fm1", "<< /Subtype /Image /Width 1 /Height 1 >>"}}}, area(0, 0, 600, 800), {}},
        {"a name missing from the resources is skipped", {"/Other Do", {{"Fm1"}}}, area(0, 0, 600, 800), {}},
        {"resources inherited from the page tree are used", {"/Fm1 Do", {{"Fm1"}}, true}, area(1, 2, 3, 4),
         {area(1, 2, 3, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto loaded = load_fixture(dir, c.page);
        auto gathered = gather_form_marks(loaded.page, std::vector<RedactRect>{c.mark});
        // A form that receives no marks has no entry at all, rather than an entry with an empty
        // list.
        if (c.mapped.empty()) {
            EXPECT_TRUE(gathered.empty());
            continue;
        }
        ASSERT_EQ(gathered.size(), 1u);
        ASSERT_EQ(gathered[0].rects.size(), c.mapped.size());
        for (std::size_t i = 0; i < c.mapped.size(); ++i) {
            const RedactRect& got = gathered[0].rects[i];
            const RedactRect& want = c.mapped[i];
            EXPECT_NEAR(got.x, want.x, 1e-4);
            EXPECT_NEAR(got.y, want.y, 1e-4);
            EXPECT_NEAR(got.width, want.width, 1e-4);
            EXPECT_NEAR(got.height, want.height, 1e-4);
            EXPECT_EQ(got.text_to_blank, want.text_to_blank);
        }
    }
}

// Corners at x = 10 + NaN are left out of the bounding box, so only x = 10 remains and the width
// is 0, while the height is still 5.
TEST(Forms, MappingIgnoresNaNCorners)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto mapped = map_rect_into_form(area(10, 10, nan, 5), Matrix{});
    ASSERT_TRUE(mapped);
    EXPECT_FLOAT_EQ(mapped->x, 10);
    EXPECT_FLOAT_EQ(mapped->width, 0);
    EXPECT_FLOAT_EQ(mapped->height, 5);
    // A scale of 1e-6 has a determinant of about 1e-12, which counts as singular even though it
    // isn't zero.
    EXPECT_FALSE(map_rect_into_form(area(0, 0, 1, 1), Matrix{1e-6f, 0, 0, 1e-6f, 0, 0}));
}

// The first Q brings back the identity for /B and the second has nothing to restore. A Do whose
// operand is a number gives no placement, and a cm with a string among its operands leaves the
// matrix alone, so /C is drawn with the identity too.
TEST(Forms, FindDoPlacements)
{
    auto ops = engine_test::ops("q 2 0 0 2 0 0 cm /A Do Q Q 5 Do /B Do 1 0 0 1 (x) 0 cm /C Do");
    EXPECT_EQ(find_do_placements(ops),
              (std::vector<DoPlacement>{{"A", Matrix{2, 0, 0, 2, 0, 0}}, {"B", Matrix{}}, {"C", Matrix{}}}));
}

struct RewriteCase {
    const char* name;
    PageFixture page;
    std::vector<RedactRect> marks;
    // Expected return value of redact_form_xobjects: the forms written back, even where the text
    // came out the same.
    unsigned blanked;
    bool rewritten;        // /Filter and /DecodeParms gone, data re-encoded
    std::string contains;  // in the form's data afterwards
    std::string absent;
};

TEST(Forms, RewritingForms)
{
    const std::string flate_a85 = ascii85(pdf::deflate(k_form_text));
    const std::string hex_text = ascii_hex(k_form_text);
    // The array is never closed and ends in a control byte, so the parser can't read it as an
    // operation; the text before it must still be blanked and these bytes kept.
    std::string unreadable_tail = "BT /F1 12 Tf 10 10 Td (Secret) Tj ET [ (keep me) \x01";
    const RewriteCase cases[] = {
        {"a form with no text under a mark is left as loaded",
         {"/Fm1 Do", {{"Fm1", "<< >>", hex_text, "/ASCIIHexDecode"}}}, {area(300, 300, 10, 10)}, 0, false, "", ""},
        {"a form left filtered by loading is decoded before blanking",
         {"/Fm1 Do", {{"Fm1", "<< >>", flate_a85, "[/ASCII85Decode /FlateDecode]"}}}, {area(5, 5, 100, 20)}, 1, true,
         "() Tj", "Secret"},
        {"a hit that no strategy changes is still written back and counted",
         {"/Fm1 Do", {{"Fm1", "<< >>", hex_text, "/ASCIIHexDecode"}}},
         {selection(9, 9, 2, 10, "")}, 1, true, "(Secret) Tj", ""},
        {"an unreadable tail of the form is kept", {"/Fm1 Do", {{"Fm1", "<< >>", unreadable_tail}}},
         {area(5, 5, 100, 20)}, 1, true, "[ (keep me) \x01", "Secret"},
        {"one form under two names is rewritten once",
         {"/A Do /B Do", {{"A"}}}, {area(5, 5, 100, 20)}, 1, true, "() Tj", "Secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PageFixture page = c.page;
        auto loaded = load_fixture(dir, page);
        QPDFObjectHandle form = loaded.form(page.forms[0].name);
        // A FormSpec gives a form one name, so the second is added here, after loading. The step
        // is chosen by the words "two names" in the case's name, so keep them when rewording it.
        if (std::string(c.name).find("two names") != std::string::npos)
            pdf::page_resources(loaded.page).getKey("/XObject").replaceKey("/B", form);
        std::string before = data_of(form);
        auto filters_before = pdf::stream_filters(form);
        // Guards the premise of the filtered cases: if loading had already undone the filter, they
        // would pass without testing the decoding in redact_form_xobjects.
        if (!page.forms[0].filter.empty())
            EXPECT_FALSE(filters_before.empty()) << "loading decoded the form already";

        EXPECT_EQ(redact_form_xobjects(loaded.document, loaded.page, c.marks), c.blanked);
        std::string after = data_of(form);
        if (c.rewritten) {
            // The stream entries that described the old encoding must go with it, while others
            // such as /BBox stay.
            EXPECT_TRUE(form.getDict().getKey("/Filter").isNull());
            EXPECT_TRUE(form.getDict().getKey("/DecodeParms").isNull());
            EXPECT_EQ(form.getDict().getKey("/BBox").unparse(), "[ 0 0 612 792 ]");
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(pdf::stream_filters(form), filters_before);
        }
        // An empty string means no check. It has to be skipped, because find("") returns 0 and the
        // test for absence would then fail.
        if (!c.contains.empty())
            EXPECT_NE(after.find(c.contains), std::string::npos) << after;
        if (!c.absent.empty())
            EXPECT_EQ(after.find(c.absent), std::string::npos) << after;
    }
}

// The mark covers the whole page, yet the count is 0: /Outer shows no text of its own, and the
// form it draws is not descended into.
TEST(Forms, InnerFormsStayUntouched)
{
    TempDir dir;
    auto loaded =
        load_fixture(dir, {"/Outer Do", {{"Outer", "<< >>", "/Inner Do"}, {"Inner", "<< >>", k_form_text, "", "Outer"}}});
    QPDFObjectHandle inner = loaded.form("Outer").getDict().getKey("/Resources").getKey("/XObject").getKey("/Inner");
    std::string before = data_of(inner);
    EXPECT_EQ(redact_form_xobjects(loaded.document, loaded.page, std::vector<RedactRect>{area(0, 0, 600, 800)}), 0u);
    EXPECT_EQ(data_of(inner), before);
}

// Text drawn directly by the page doesn't add to the count, and a null page with no marks is
// accepted and gives 0.
TEST(Forms, PagesWithoutFormsCountNothing)
{
    TempDir dir;
    auto loaded = load_fixture(dir, {"BT 10 10 Td (Secret) Tj ET", {}});
    EXPECT_EQ(redact_form_xobjects(loaded.document, loaded.page, std::vector<RedactRect>{area(0, 0, 600, 800)}), 0u);
    EXPECT_EQ(redact_form_xobjects(loaded.document, QPDFObjectHandle::newNull(), std::vector<RedactRect>{}), 0u);
}

}  // namespace

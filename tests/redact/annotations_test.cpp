#include "redact/annotations.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>


#include "fixtures.h"

namespace {

using testing_support::empty_document;
using testing_support::add_page;
using testing_support::ref;
using testing_support::indirect;

using redact::RedactRect;

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// The object as it now stands in the document's table.
bool is_deleted(QPDF& qpdf, QPDFObjectHandle object)
{
    return qpdf.getObject(object.getObjGen()).isNull();
}

// A page with the given /Annots value; the mark used throughout is (100, 100, 100, 100).
const RedactRect k_mark{100, 100, 100, 100};

TEST(AnnotationRect, NormalisesAndReadsOnlyNumbers)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    struct Case {
        const char* dict;
        std::optional<redact::AnnotationRect> expected;
    } cases[] = {
        {"<< /Rect [10 20 30 40] >>", redact::AnnotationRect{10, 20, 30, 40}},
        {"<< /Rect [30 40 10 20] >>", redact::AnnotationRect{10, 20, 30, 40}},        // corners swapped
        {"<< /Rect [1.5 2 3 4 99] >>", redact::AnnotationRect{1.5f, 2, 3, 4}},        // extra elements ignored
        {"<< /Rect [(a) /b null 4] >>", redact::AnnotationRect{0, 0, 0, 4}},          // non-numbers count as 0
        {"<< /Rect [1 2 3] >>", std::nullopt},                                        // too short
        {"<< /Rect 5 >>", std::nullopt},
        {"<< /Subtype /Link >>", std::nullopt},
        {"[1 2 3 4]", std::nullopt},                                                  // not a dictionary
    };
    for (const auto& c : cases) {
        auto rect = redact::annotation_rect(QPDFObjectHandle::parse(&q, c.dict));
        ASSERT_EQ(rect.has_value(), c.expected.has_value()) << c.dict;
        if (!rect)
            continue;
        EXPECT_EQ(rect->left, c.expected->left) << c.dict;
        EXPECT_EQ(rect->bottom, c.expected->bottom) << c.dict;
        EXPECT_EQ(rect->right, c.expected->right) << c.dict;
        EXPECT_EQ(rect->top, c.expected->top) << c.dict;
    }
    // Numbers far beyond the float range read as infinities, not as undefined conversions.
    std::string huge_number = "1" + std::string(60, '0') + ".5";
    auto huge = redact::annotation_rect(QPDFObjectHandle::parse(&q, "<< /Rect [0 0 " + huge_number + " 5] >>"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->right, k_inf);
}

TEST(Overlaps, StrictPositiveArea)
{
    redact::AnnotationRect annot{200, 150, 250, 180};
    struct Case {
        RedactRect mark;
        bool expected;
    } cases[] = {
        {{100, 100, 100, 100}, false},   // mark's right edge touches the annotation's left edge
        {{100, 100, 100.5f, 100}, true},
        {{250, 100, 10, 100}, false},    // touches on the right
        {{210, 180, 10, 10}, false},     // touches the top
        {{210, 140, 10, 10}, false},     // touches the bottom
        {{210, 140, 10, 10.5f}, true},
        {{100, 100, 100, 0}, false},     // zero height below it
        {{0, 0, 1000, 1000}, true},      // contains it
        {{220, 160, 1, 1}, true},        // inside it
        {{220, 160, 0, 0}, true},        // zero size, but strictly inside: the comparisons hold
        {{k_nan, 0, 1000, 1000}, false}, // not a number never overlaps
        {{0, 0, k_inf, k_inf}, true},
        {{-k_inf, -k_inf, k_inf, k_inf}, false},  // -inf + inf is not a number
    };
    for (const auto& c : cases)
        EXPECT_EQ(redact::overlaps(annot, c.mark), c.expected)
            << c.mark.x << " " << c.mark.y << " " << c.mark.width << " " << c.mark.height;
}

TEST(RemoveAnnotations, LinkInsideAMarkGoesAndOthersStay)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle link = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [120 120 150 130] "
                                        "/A << /S /URI /URI (https://example.com/secret) >> >>");
    QPDFObjectHandle far = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [400 400 420 420] >>");
    QPDFObjectHandle touching = indirect(q, "<< /Type /Annot /Subtype /Square /Rect [200 100 250 200] >>");
    QPDFObjectHandle page =
        add_page(q, "<< /Type /Page /Annots [" + ref(far) + " " + ref(link) + " " + ref(touching) + "] >>");

    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    EXPECT_TRUE(is_deleted(q, link));
    EXPECT_FALSE(is_deleted(q, far));
    EXPECT_FALSE(is_deleted(q, touching));
    EXPECT_EQ(page.getKey("/Annots").unparse(), "[ " + ref(far) + " " + ref(touching) + " ]");
}

TEST(RemoveAnnotations, WidgetGoesWithAppearanceAndValue)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle normal = q.newStream("0 0 1 rg 0 0 10 10 re f");
    QPDFObjectHandle down = q.newStream("1 0 0 rg 0 0 10 10 re f");
    QPDFObjectHandle rollover = q.newStream("0 1 0 rg 0 0 10 10 re f");
    QPDFObjectHandle signature = indirect(q, "<< /Type /Sig /Contents <00ff> /Name (Jane Roe) >>");
    QPDFObjectHandle appearance = indirect(q, "<< /N " + ref(normal) + " /D " + ref(down) + " /R " + ref(rollover) + " >>");
    QPDFObjectHandle widget = indirect(q, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig1) /Rect [110 110 190 140] /AP " +
                                              ref(appearance) + " /V " + ref(signature) + " >>");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [" + ref(widget) + "] >>");
    // Other objects still naming the widget: the form's field list and a structure element.
    q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse(&q, "<< /Fields [" + ref(widget) + "] >>"));
    QPDFObjectHandle element = indirect(q, "<< /Type /StructElem /S /Form /K << /Type /OBJR /Obj " + ref(widget) + " >> >>");

    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    for (auto object : {widget, appearance, normal, down, rollover, signature})
        EXPECT_TRUE(is_deleted(q, object)) << ref(object);
    // The form no longer lists the field it was; a structure element's reference reaches nothing.
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);
    EXPECT_TRUE(element.getKey("/K").getKey("/Obj").isNull());
    EXPECT_FALSE(page.hasKey("/Annots"));
}

TEST(RemoveAnnotations, AppearanceStatesAreNotDescendedInto)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle on = q.newStream("0 0 10 10 re f");
    QPDFObjectHandle off = q.newStream("");
    QPDFObjectHandle check_box = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [150 150 160 160] /AS /On /AP << /N << /On " +
                                                 ref(on) + " /Off " + ref(off) + " >> >> /V /On >>");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [" + ref(check_box) + "] >>");
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    EXPECT_TRUE(is_deleted(q, check_box));
    EXPECT_FALSE(is_deleted(q, on));
    EXPECT_FALSE(is_deleted(q, off));
}

TEST(RemoveAnnotations, ReferencedAnnotsArray)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle inside = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [120 120 130 130] >>");
    QPDFObjectHandle outside = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    QPDFObjectHandle array = indirect(q, "[" + ref(inside) + " " + ref(outside) + "]");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots " + ref(array) + " >>");

    // No removal: nothing on the page changes, the reference stays a reference.
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{RedactRect{500, 500, 10, 10}}), 0u);
    EXPECT_EQ(page.getKey("/Annots").getObjGen(), array.getObjGen());

    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    QPDFObjectHandle annots = page.getKey("/Annots");
    EXPECT_FALSE(annots.isIndirect());
    EXPECT_EQ(annots.unparse(), "[ " + ref(outside) + " ]");
    // The old array object is left as it was.
    EXPECT_EQ(array.getArrayNItems(), 2);
}

TEST(RemoveAnnotations, CountsEachAnnotationOnce)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle note = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [140 140 160 160] >>");
    // Listed twice in /Annots and hit by two marks.
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [" + ref(note) + " " + ref(note) + "] >>");
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark, RedactRect{150, 150, 5, 5}}), 1u);
    EXPECT_FALSE(page.hasKey("/Annots"));
    EXPECT_TRUE(is_deleted(q, note));
}

TEST(RemoveAnnotations, DirectElementsOverAMarkGoOthersAreCarriedOver)
{
    // A direct annotation dictionary is not what the standard asks for, but viewers show it:
    // one over the mark would keep its note on the redacted page.
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle link = indirect(q, "<< /Type /Annot /Subtype /Link /Rect [120 120 130 130] >>");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [<< /Type /Annot /Subtype /Text /Rect [120 120 130 130] "
                                        "/Contents (secret note) >> " +
                                            ref(link) + " 7 << /Subtype /Text /Rect [400 400 410 410] >>] >>");
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}).value(), 2u);
    EXPECT_TRUE(is_deleted(q, link));
    EXPECT_EQ(page.getKey("/Annots").unparse(), "[ 7 << /Rect [ 400 400 410 410 ] /Subtype /Text >> ]");
}

TEST(RemoveAnnotations, BadEntriesAreSkippedNeverFatal)
{
    // Placeholders in /Annots: L a link over the mark whose /AP and /V are of the wrong kind,
    // D one whose appearance streams dangle, S one whose /Rect is too short, N a number object.
    struct Case {
        const char* name;
        std::string annots;
        unsigned removed;
    } cases[] = {
        {"not an array", "5", 0},
        {"reference to a non-array", "N", 0},
        {"dangling references and junk", "[999 0 R null (x) 3.5 L]", 1},
        {"short rect and non-dictionary entries stay", "[S N D]", 1},
        {"dangling /Annots reference", "998 0 R", 0},
    };
    for (const auto& c : cases) {
        pdf::Document document = empty_document();
        QPDF& q = document.get();
        std::map<char, QPDFObjectHandle> objects{
            {'L', indirect(q, "<< /Type /Annot /Subtype /Link /Rect [120 120 130 130] /AP 5 /V (text) >>")},
            {'D', indirect(q, "<< /Type /Annot /Rect [120 120 130 130] /AP << /N 990 0 R /D 991 0 R >> /V 992 0 R >>")},
            {'S', indirect(q, "<< /Type /Annot /Rect [120 120 130] >>")},
            {'N', indirect(q, "42")},
        };
        std::string annots;
        for (char ch : c.annots)
            annots += objects.count(ch) ? ref(objects[ch]) : std::string(1, ch);
        QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots " + annots + " >>");
        EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), c.removed) << c.name;
        EXPECT_FALSE(is_deleted(q, objects['S'])) << c.name;
    }

    // A page object that is not a dictionary.
    pdf::Document document = empty_document();
    EXPECT_EQ(redact::remove_annotations(document, indirect(document.get(), "[1 2]"), std::vector{k_mark}), 0u);
}

TEST(RemoveAnnotations, NeverDeletesTheDocumentStructure)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle catalog = q.getRoot();
    QPDFObjectHandle page = add_page(q, "<< /Type /Page >>");
    // A hostile annotation whose value and appearance name the catalog and the page.
    QPDFObjectHandle annot = indirect(q, "<< /Type /Annot /Rect [110 110 120 120] /V " + ref(catalog) + " /AP << /N " + ref(page) +
                                             " >> >>");
    page.replaceKey("/Annots", QPDFObjectHandle::parse(&q, "[" + ref(annot) + "]"));
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    EXPECT_TRUE(q.getRoot().isDictionary());
    EXPECT_TRUE(page.isDictionary());
    EXPECT_TRUE(is_deleted(q, annot));
}

// A form whose text field "name" holds its value on the parent and shows it through two
// widgets W1 and W2 (the same field on two places), a field "other" with one widget W3, a
// group "group" whose only kid field "group.child" has one widget W4, and a calculation order
// naming the fields.
struct FormFixture {
    pdf::Document document = empty_document();
    QPDFObjectHandle page, name, w1, w2, other, w3, group, child, w4, value, default_value;

    FormFixture()
    {
        QPDF& q = document.get();
        value = indirect(q, "(secret-value)");
        default_value = indirect(q, "(secret-default)");
        name = indirect(q, "<< /FT /Tx /T (name) /V " + ref(value) + " /DV " + ref(default_value) + " /Kids [] >>");
        w1 = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [110 110 150 120] /Parent " + ref(name) + " >>");
        w2 = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [400 400 450 410] /Parent " + ref(name) + " >>");
        name.replaceKey("/Kids", QPDFObjectHandle::newArray({w1, w2}));
        other = indirect(q, "<< /FT /Tx /T (other) /V (other-value) /Kids [] >>");
        w3 = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [120 160 150 170] /Parent " + ref(other) + " >>");
        other.replaceKey("/Kids", QPDFObjectHandle::newArray({w3}));
        group = indirect(q, "<< /T (group) /V (group-value) /Kids [] >>");
        child = indirect(q, "<< /FT /Tx /T (child) /Parent " + ref(group) + " /Kids [] >>");
        w4 = indirect(q, "<< /Type /Annot /Subtype /Widget /Rect [300 300 320 310] /Parent " + ref(child) + " >>");
        child.replaceKey("/Kids", QPDFObjectHandle::newArray({w4}));
        group.replaceKey("/Kids", QPDFObjectHandle::newArray({child}));
        q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse(&q, "<< /Fields [" + ref(name) + " " + ref(other) + " " +
                                                                          ref(group) + "] /CO [" + ref(other) + " " +
                                                                          ref(name) + "] /XFA " + ref(q.newStream(std::string("<xdp:xdp>secret-value</xdp:xdp>"))) + " >>"));
        page = add_page(q, "<< /Type /Page /Annots [" + ref(w1) + " " + ref(w2) + " " + ref(w3) + " " + ref(w4) + "] >>");
    }
    QPDFObjectHandle form() { return document.get().getRoot().getKey("/AcroForm"); }
};

TEST(RemoveAnnotations, AFieldGoesWithItsLastWidget)
{
    FormFixture f;
    QPDF& q = f.document.get();
    // W1 and W3 under the mark: "name" keeps W2, "other" has nothing left.
    EXPECT_EQ(redact::remove_annotations(f.document, f.page, std::vector{k_mark, RedactRect{115, 155, 10, 10}}), 2u);
    EXPECT_TRUE(is_deleted(q, f.w1));
    EXPECT_TRUE(is_deleted(q, f.w3));
    EXPECT_TRUE(is_deleted(q, f.other));
    EXPECT_FALSE(is_deleted(q, f.name));
    EXPECT_FALSE(is_deleted(q, f.value));
    EXPECT_EQ(f.name.getKey("/Kids").unparse(), "[ " + ref(f.w2) + " ]");
    EXPECT_EQ(f.form().getKey("/Fields").unparse(), "[ " + ref(f.name) + " " + ref(f.group) + " ]");
    EXPECT_EQ(f.form().getKey("/CO").unparse(), "[ " + ref(f.name) + " ]");
    // The XFA copy of the form data would still hold the removed field's value.
    EXPECT_FALSE(f.form().hasKey("/XFA"));
    EXPECT_EQ(f.page.getKey("/Annots").unparse(), "[ " + ref(f.w2) + " " + ref(f.w4) + " ]");
}

TEST(RemoveAnnotations, ValueAndDefaultGoWhenTheLastWidgetOfAFieldGoes)
{
    FormFixture f;
    QPDF& q = f.document.get();
    std::vector<RedactRect> marks{RedactRect{105, 105, 10, 10}, RedactRect{390, 390, 100, 100}};
    EXPECT_EQ(redact::remove_annotations(f.document, f.page, marks), 2u);
    for (auto object : {f.w1, f.w2, f.name, f.value, f.default_value})
        EXPECT_TRUE(is_deleted(q, object)) << ref(object);
    EXPECT_EQ(f.form().getKey("/CO").unparse(), "[ " + ref(f.other) + " ]");
}

TEST(RemoveAnnotations, ParentFieldsLeftWithoutKidsGoUpTheTree)
{
    FormFixture f;
    QPDF& q = f.document.get();
    EXPECT_EQ(redact::remove_annotations(f.document, f.page, std::vector{RedactRect{305, 305, 5, 5}}), 1u);
    for (auto object : {f.w4, f.child, f.group})
        EXPECT_TRUE(is_deleted(q, object)) << ref(object);
    EXPECT_EQ(f.form().getKey("/Fields").unparse(), "[ " + ref(f.name) + " " + ref(f.other) + " ]");
}

// A subform (as form designers write them) holding a check box and two radio groups under the
// mark, and a check box outside it: each group goes with its buttons, and the subform keeps only
// the box outside, whatever order its kids are gone in.
TEST(RemoveAnnotations, ASubformLosesEveryKidThatWent)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle subform = indirect(q, "<< /T (subform) /Kids [] >>");
    auto widget = [&](QPDFObjectHandle parent, int x) {
        return indirect(q, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [" + std::to_string(x) + " 110 " +
                               std::to_string(x + 10) + " 120] /Parent " + ref(parent) + " >>");
    };
    QPDFObjectHandle box = widget(subform, 110);
    QPDFObjectHandle first = indirect(q, "<< /FT /Btn /T (first) /Parent " + ref(subform) + " >>");
    QPDFObjectHandle second = indirect(q, "<< /FT /Btn /T (second) /Parent " + ref(subform) + " >>");
    QPDFObjectHandle kept = widget(subform, 500);
    std::vector<QPDFObjectHandle> buttons{widget(first, 130), widget(first, 150), widget(second, 170),
                                          widget(second, 190)};
    first.replaceKey("/Kids", QPDFObjectHandle::newArray({buttons[0], buttons[1]}));
    second.replaceKey("/Kids", QPDFObjectHandle::newArray({buttons[2], buttons[3]}));
    subform.replaceKey("/Kids", QPDFObjectHandle::newArray({box, first, second, kept}));
    q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse(&q, "<< /Fields [" + ref(subform) + "] >>"));
    std::string annots = ref(box) + " " + ref(kept);
    for (auto& b : buttons)
        annots += " " + ref(b);
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [" + annots + "] >>");
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{RedactRect{100, 100, 200, 30}}), 5u);
    for (auto object : {box, first, second})
        EXPECT_TRUE(is_deleted(q, object)) << ref(object);
    EXPECT_FALSE(is_deleted(q, subform));
    EXPECT_EQ(subform.getKey("/Kids").unparse(), "[ " + ref(kept) + " ]");
}

// Widgets that do not name their field back (no /Parent): the field is found from the form's
// /Fields and still loses them, and goes when none is left.
TEST(RemoveAnnotations, WidgetsWithoutAParentLinkLeaveNoDeadKid)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    auto widget = [&](int x) {
        return indirect(q, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (group) /Rect [" + std::to_string(x) +
                               " 110 " + std::to_string(x + 10) + " 120] >>");
    };
    QPDFObjectHandle a = widget(110), b = widget(130), c = widget(500);
    QPDFObjectHandle some = indirect(q, "<< /FT /Btn /T (some) /Kids [" + ref(a) + " " + ref(c) + "] >>");
    QPDFObjectHandle all = indirect(q, "<< /FT /Btn /T (all) /V /On /Kids [" + ref(b) + "] >>");
    q.getRoot().replaceKey("/AcroForm",
                           QPDFObjectHandle::parse(&q, "<< /Fields [" + ref(some) + " " + ref(all) + "] >>"));
    QPDFObjectHandle page =
        add_page(q, "<< /Type /Page /Annots [" + ref(a) + " " + ref(b) + " " + ref(c) + "] >>");
    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{RedactRect{100, 100, 50, 30}}), 2u);
    EXPECT_EQ(some.getKey("/Kids").unparse(), "[ " + ref(c) + " ]");
    EXPECT_TRUE(is_deleted(q, all));
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").unparse(), "[ " + ref(some) + " ]");
}

TEST(RemoveAnnotations, PopupsRepliesAndOtherPagesNoLongerNameADeletedNote)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle note = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [120 120 130 130] /Contents (secret note) >>");
    QPDFObjectHandle popup = indirect(q, "<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] /Parent " + ref(note) + " >>");
    note.replaceKey("/Popup", popup);
    QPDFObjectHandle reply = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] /IRT " + ref(note) + " >>");
    // A markup elsewhere whose popup is the one that goes (a damaged but seen layout).
    QPDFObjectHandle stranger = indirect(q, "<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /Popup " + ref(popup) + " >>");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Annots [" + ref(note) + " " + ref(popup) + " " + ref(reply) + "] >>");
    QPDFObjectHandle second = add_page(q, "<< /Type /Page /Annots [" + ref(stranger) + " " + ref(popup) + "] >>");
    stranger.replaceKey("/IRT", reply);

    EXPECT_EQ(redact::remove_annotations(document, page, std::vector{k_mark}), 1u);
    EXPECT_TRUE(is_deleted(q, note));
    EXPECT_TRUE(is_deleted(q, popup));
    EXPECT_EQ(page.getKey("/Annots").unparse(), "[ " + ref(reply) + " ]");
    EXPECT_FALSE(reply.hasKey("/IRT"));
    EXPECT_EQ(second.getKey("/Annots").unparse(), "[ " + ref(stranger) + " ]");
    EXPECT_FALSE(stranger.hasKey("/Popup"));
    // A reply to an annotation that stays keeps saying so.
    EXPECT_EQ(stranger.getKey("/IRT").getObjGen(), reply.getObjGen());
}

TEST(RemoveAnnotations, APopupUnderAMarkIsNoFormField)
{
    FormFixture f;
    QPDF& q = f.document.get();
    // A note outside the mark whose popup lies under it; the popup's /Parent is the note.
    QPDFObjectHandle note = indirect(q, "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] /Kids [" + ref(f.w2) + "] >>");
    QPDFObjectHandle popup = indirect(q, "<< /Type /Annot /Subtype /Popup /Rect [600 600 700 700] /Parent " + ref(note) + " >>");
    note.replaceKey("/Popup", popup);
    f.page.replaceKey("/Annots", QPDFObjectHandle::newArray({note, popup}));
    EXPECT_EQ(redact::remove_annotations(f.document, f.page, std::vector{RedactRect{610, 610, 10, 10}}), 1u);
    EXPECT_TRUE(is_deleted(q, popup));
    EXPECT_FALSE(note.hasKey("/Popup"));
    EXPECT_EQ(f.page.getKey("/Annots").unparse(), "[ " + ref(note) + " ]");
    // The form is as it was.
    EXPECT_TRUE(f.form().hasKey("/XFA"));
    EXPECT_EQ(f.form().getKey("/Fields").getArrayNItems(), 3);
}

}  // namespace

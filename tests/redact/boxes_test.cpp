/*
 * Checks how boxes are painted over a page's blanked content and how the translucent kind gets its
 * graphics state. The opacity picks the mode, boxed_operations wraps the content and appends a
 * group of operations for every rectangle, and register_box_graphics_state puts /RVgs where the
 * page's content can find it. stamp_redaction_boxes joins these steps and touches the resources
 * only in translucent mode. The resource tests build small documents and read the result back
 * through the page's effective resources, because the entry may belong in a direct, referenced or
 * inherited dictionary.
 */
#include "redact/boxes.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>


#include "fixtures.h"

#include "pdf/streams.h"

namespace {

using testing_support::empty_document;
using testing_support::add_page;
using testing_support::ref;
using testing_support::indirect;

using pdf::ContentOp;
using redact::BoxMode;
using redact::RedactRect;

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();
// Computed in 32-bit floats, so that the /ca value read back can be compared for equality after a
// cast. It prints as 0.49803922.
constexpr float k_text_opacity = 127.0f / 255.0f;

std::string encoded(const pdf::OperationList& ops)
{
    return pdf::encode_content(ops);
}

TEST(BoxMode, ThresholdIsCompared32Bit)
{
    // NaN is not below the threshold in any comparison, so it ends up opaque, the mode that hides
    // what lies beneath. Values outside 0 to 1 are not refused: they fall on whichever side they
    // compare to.
    struct Case {
        float opacity;
        BoxMode mode;
    } cases[] = {
        {1.0f, BoxMode::Opaque},
        {0.999f, BoxMode::Opaque},         // the threshold itself paints opaque
        {0.9989f, BoxMode::Translucent},
        {k_text_opacity, BoxMode::Translucent},
        {0.0f, BoxMode::Translucent},
        {-1.0f, BoxMode::Translucent},
        {k_nan, BoxMode::Opaque},          // not a number: opaque
        {k_inf, BoxMode::Opaque},
        {-k_inf, BoxMode::Translucent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redact::box_mode(c.opacity), c.mode) << c.opacity;
}

TEST(BoxedOperations, OpaqueBoxesAreGreyAfterTheWrappedContent)
{
    // The content ends with a cm that moves the origin by (50, 50) and is not undone. Without the
    // q and Q around it, the first box would land at (60, 70) instead of (10, 20).
    pdf::OperationList blanked = pdf::parse_content("BT /F1 12 Tf (x) Tj ET 1 0 0 1 50 50 cm");
    RedactRect a{10, 20, 30, 40};
    RedactRect b{-5.5f, 0.25f, 0, 1000};  // off-page and zero width: painted like any other
    auto ops = redact::boxed_operations(blanked, std::vector{a, b}, 1.0f);
    // Five operations of content, two for the wrapping, and five for each opaque box: q, rg, re,
    // f, Q. That puts the first box's rg at index 8, after q, the content, Q and the box's own q.
    ASSERT_EQ(ops.size(), blanked.size() + 2 + 5 * 2);
    EXPECT_EQ(encoded(ops),
              "q\nBT\n/F1 12 Tf\n(x) Tj\nET\n1 0 0 1 50 50 cm\nQ\n"
              "q\n0.5019608 0.5019608 0.5019608 rg\n10 20 30 40 re\nf\nQ\n"
              "q\n0.5019608 0.5019608 0.5019608 rg\n-5.5 0.25 0 1000 re\nf\nQ");
    // The grey operands are reals of 128/255 as 32-bit floats.
    ASSERT_EQ(ops[8].op, "rg");
    EXPECT_TRUE(ops[8].operands[0].is_real());
    EXPECT_EQ(ops[8].operands[0].number(), 128.0f / 255.0f);
}

TEST(BoxedOperations, TranslucentBoxesAreBlackThroughTheGraphicsState)
{
    auto ops = redact::boxed_operations({}, std::vector{RedactRect{72, 700.5f, 100, 12}}, k_text_opacity);
    // A translucent box takes six operations, one more than an opaque one, because gs has to
    // select the opacity before the fill. Empty content is still wrapped, so gs is at index 3.
    ASSERT_EQ(ops.size(), 2u + 6u);
    EXPECT_EQ(encoded(ops), "q\nQ\nq\n/RVgs gs\n0 0 0 rg\n72 700.5 100 12 re\nf\nQ");
    ASSERT_EQ(ops[3].op, "gs");
    EXPECT_TRUE(ops[3].operands[0].is_name("RVgs"));
}

TEST(BoxedOperations, NonFiniteRectanglesStillGiveValidSyntax)
{
    // PDF has no way to write NaN or infinity as a number, so those three operands become 0 and
    // the finite height stays 5.
    auto ops = redact::boxed_operations({}, std::vector{RedactRect{k_nan, k_inf, -k_inf, 5}}, 1.0f);
    EXPECT_EQ(encoded(ops), "q\nQ\nq\n0.5019608 0.5019608 0.5019608 rg\n0 0 0 5 re\nf\nQ");
}

TEST(BoxedOperations, NoRectanglesOnlyWrap)
{
    // The wrapping does not depend on there being a box, and in translucent mode no gs appears
    // without one.
    auto ops = redact::boxed_operations(pdf::parse_content("0 g"), {}, k_text_opacity);
    EXPECT_EQ(encoded(ops), "q\n0 g\nQ");
}

// The graphics state /RVgs as the page's content sees it, and the resources it could use.
QPDFObjectHandle effective_resources(QPDFObjectHandle page)
{
    return pdf::page_resources(page);
}

// Gives null both when /ExtGState is missing or no dictionary and when it lacks /RVgs, so callers
// can test the result without looking at the resources first.
QPDFObjectHandle resolved_rvgs(QPDFObjectHandle page)
{
    QPDFObjectHandle states = pdf::resolved_dictionary(effective_resources(page), "/ExtGState");
    return states.isDictionary() ? states.getKey("/RVgs") : QPDFObjectHandle::newNull();
}

// Every resource the page could name before registration, as "/Category/Name" → its value.
std::map<std::string, std::string> usable_resources(QPDFObjectHandle page)
{
    std::map<std::string, std::string> found;
    QPDFObjectHandle resources = effective_resources(page);
    if (!resources.isDictionary())
        return found;
    for (const auto& category : resources.getKeys()) {
        QPDFObjectHandle entries = resources.getKey(category);
        // Categories that are not dictionaries, such as a /ProcSet array, hold no names to look
        // up.
        if (!entries.isDictionary())
            continue;
        // unparse gives a reference for an indirect entry, so comparing two snapshots shows
        // whether a name still points to the same object. /RVgs is left out because registration
        // may replace it.
        for (const auto& name : entries.getKeys())
            if (name != "/RVgs")
                found[category + name] = entries.getKey(name).unparse();
    }
    return found;
}

// One way a page can hold its resources. The name becomes part of the test's name, so it must
// consist of letters, digits or underscores.
struct Layout {
    const char* name;
    // Builds the document and returns the page to register on.
    std::function<QPDFObjectHandle(QPDF&)> build;
};

class RegisterLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(RegisterLayouts, RvgsResolvesAndNothingIsLost)
{
    pdf::Document document = empty_document();
    QPDFObjectHandle page = GetParam().build(document.get());
    // Taken before registration, which changes the page in place.
    auto before = usable_resources(page);

    redact::register_box_graphics_state(page, k_text_opacity);

    QPDFObjectHandle rvgs = resolved_rvgs(page);
    ASSERT_TRUE(rvgs.isDictionary());
    EXPECT_TRUE(rvgs.getKey("/Type").isNameAndEquals("/ExtGState"));
    ASSERT_TRUE(rvgs.getKey("/ca").isNumber());
    // The stored number is read as a double, so it is cast back to a float before the exact
    // comparison. The text is checked as well, since that is what ends up in the file.
    EXPECT_EQ(static_cast<float>(rvgs.getKey("/ca").getNumericValue()), k_text_opacity);
    EXPECT_EQ(rvgs.getKey("/ca").unparse(), "0.49803922");
    auto after = usable_resources(page);
    // Goes through the earlier entries only, so registration may add names but may not drop or
    // change one.
    for (const auto& [key, value] : before) {
        ASSERT_TRUE(after.count(key)) << key;
        EXPECT_EQ(after.at(key), value) << key;
    }
}

// An indirect object, so the snapshots hold its reference rather than its contents.
QPDFObjectHandle font(QPDF& qpdf)
{
    return indirect(qpdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
}

// The layouts vary two things: where /Resources is found (on the page, behind a reference, on the
// /Pages node, or nowhere) and what /ExtGState is (direct, a reference, missing, a number, or a
// reference to no object).
INSTANTIATE_TEST_SUITE_P(
    Resources, RegisterLayouts,
    ::testing::Values(
        Layout{"DirectWithOtherStates",
               [](QPDF& q) {
                   return add_page(q, "<< /Type /Page /Resources << /Font << /F1 " + ref(font(q)) +
                                          " >> /ExtGState << /GS1 << /CA 0.2 >> >> >> >>");
               }},
        Layout{"DirectWithoutExtGState",
               [](QPDF& q) { return add_page(q, "<< /Type /Page /Resources << /Font << /F1 " + ref(font(q)) + " >> >> >>"); }},
        Layout{"ReferencedResources",
               [](QPDF& q) {
                   QPDFObjectHandle r = indirect(q, "<< /ExtGState << /GS1 << /ca 0.3 >> >> >>");
                   return add_page(q, "<< /Type /Page /Resources " + ref(r) + " >>");
               }},
        Layout{"ReferencedExtGState",
               [](QPDF& q) {
                   // /GS2 is itself a reference, so an entry one level further down has to survive
                   // as a reference too.
                   QPDFObjectHandle gs = indirect(q, "<< /GS1 << /ca 0.3 >> /GS2 " +
                                                         ref(indirect(q, "<< /LW 2 >>")) + " >>");
                   return add_page(q, "<< /Type /Page /Resources << /ExtGState " + ref(gs) + " >> >>");
               }},
        Layout{"InheritedFromPagesNode",
               [](QPDF& q) {
                   q.getRoot().getKey("/Pages").replaceKey(
                       "/Resources", QPDFObjectHandle::parse(&q, "<< /Font << /F1 " + ref(font(q)) +
                                                                  " >> /ExtGState << /GS1 << /ca 0.1 >> >> >>"));
                   return add_page(q, "<< /Type /Page >>");
               }},
        Layout{"InheritedWithReferencedExtGState",
               [](QPDF& q) {
                   // Two steps lie between the page and the states here: the resources are
                   // inherited, and their /ExtGState is a reference.
                   QPDFObjectHandle gs = indirect(q, "<< /GS1 << /ca 0.3 >> >>");
                   q.getRoot().getKey("/Pages").replaceKey(
                       "/Resources", QPDFObjectHandle::parse(&q, "<< /ExtGState " + ref(gs) + " >>"));
                   return add_page(q, "<< /Type /Page >>");
               }},
        Layout{"NoResourcesAnywhere", [](QPDF& q) { return add_page(q, "<< /Type /Page >>"); }},
        Layout{"ExtGStateNotADictionary",
               [](QPDF& q) { return add_page(q, "<< /Type /Page /Resources << /ExtGState 7 >> >>"); }},
        Layout{"ExtGStateDanglingReference",
               [](QPDF& q) { return add_page(q, "<< /Type /Page /Resources << /ExtGState 999 0 R >> >>"); }},
        Layout{"EarlierRvgsReplaced",
               [](QPDF& q) {
                   return add_page(q, "<< /Type /Page /Resources << /ExtGState << /RVgs << /ca 0.9 >> >> >> >>");
               }}),
    [](const ::testing::TestParamInfo<Layout>& tested) { return std::string(tested.param.name); });

TEST(RegisterBoxGraphicsState, SharedResourcesGainTheEntryForEveryPage)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle shared = indirect(q, "<< /ExtGState << /GS1 << /ca 0.3 >> >> >>");
    QPDFObjectHandle first = add_page(q, "<< /Type /Page /Resources " + ref(shared) + " >>");
    QPDFObjectHandle second = add_page(q, "<< /Type /Page /Resources " + ref(shared) + " >>");
    // Both pages refer to one dictionary, so registering on the first is enough for the second.
    // The reference must stay: a private copy for the first page would leave the second without
    // /RVgs.
    redact::register_box_graphics_state(first, k_text_opacity);
    EXPECT_TRUE(first.getKey("/Resources").isIndirect());
    EXPECT_TRUE(resolved_rvgs(second).isDictionary());
}

TEST(RegisterBoxGraphicsState, InheritedResourcesAreCopiedNotChanged)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle pages = q.getRoot().getKey("/Pages");
    pages.replaceKey("/Resources", QPDFObjectHandle::parse(&q, "<< /ExtGState << /GS1 << /ca 0.1 >> >> >>"));
    QPDFObjectHandle page = add_page(q, "<< /Type /Page >>");
    QPDFObjectHandle sibling = add_page(q, "<< /Type /Page >>");
    // The page has no resources of its own, so it gets a copy with the new entry. Writing to the
    // /Pages node instead would hand /RVgs to the sibling, which the last check rules out.
    redact::register_box_graphics_state(page, k_text_opacity);
    EXPECT_TRUE(page.hasKey("/Resources"));
    EXPECT_EQ(pages.getKey("/Resources").unparse(), "<< /ExtGState << /GS1 << /ca 0.1 >> >> >>");
    EXPECT_TRUE(resolved_rvgs(sibling).isNull());
}

TEST(RegisterBoxGraphicsState, ReferencedExtGStateKeepsItsReference)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle gs = indirect(q, "<< /GS1 << /ca 0.3 >> >>");
    QPDFObjectHandle page = add_page(q, "<< /Type /Page /Resources << /ExtGState " + ref(gs) + " >> >>");
    redact::register_box_graphics_state(page, 0.25f);
    // The same object number shows that the states were extended in place and not swapped for a
    // copy, which is also why the entry can be read through gs below.
    EXPECT_EQ(page.getKey("/Resources").getKey("/ExtGState").getObjGen(), gs.getObjGen());
    EXPECT_EQ(gs.getKey("/RVgs").getKey("/ca").unparse(), "0.25");
}

TEST(RegisterBoxGraphicsState, UnusableResourcesAreLeftAlone)
{
    pdf::Document document = empty_document();
    QPDF& q = document.get();
    QPDFObjectHandle not_a_dictionary = indirect(q, "[1 2 3]");
    struct Case {
        const char* name;
        QPDFObjectHandle page;
    } cases[] = {
        {"reference to an array", add_page(q, "<< /Type /Page /Resources " + ref(not_a_dictionary) + " >>")},
        {"direct integer", add_page(q, "<< /Type /Page /Resources 42 >>")},
    };
    // For the first case the text compared here is just the reference. It would look the same if
    // the array behind it had been changed, so the array is checked separately after the loop.
    for (auto& c : cases) {
        std::string before = c.page.getKey("/Resources").unparse();
        redact::register_box_graphics_state(c.page, k_text_opacity);
        EXPECT_EQ(c.page.getKey("/Resources").unparse(), before) << c.name;
    }
    EXPECT_EQ(not_a_dictionary.unparseResolved(), "[ 1 2 3 ]");

    // A page object that is no dictionary at all: nothing happens, nothing throws.
    QPDFObjectHandle bogus = indirect(q, "17");
    redact::register_box_graphics_state(bogus, k_text_opacity);
    EXPECT_EQ(bogus.unparseResolved(), "17");
}

TEST(StampRedactionBoxes, OpaqueModeLeavesResourcesUntouched)
{
    pdf::Document document = empty_document();
    QPDFObjectHandle page = add_page(document.get(), "<< /Type /Page /Resources << /ProcSet [/PDF] >> >>");
    std::vector<ContentOp> blanked = pdf::parse_content("0 g");
    auto ops = redact::stamp_redaction_boxes(document, page, blanked, std::vector{RedactRect{1, 2, 3, 4}}, 1.0f);
    // One operation of content, two for the wrapping and five for the box. An opaque box names no
    // graphics state, so the resources need no /ExtGState.
    EXPECT_EQ(ops.size(), 1u + 2 + 5);
    EXPECT_EQ(page.getKey("/Resources").unparse(), "<< /ProcSet [ /PDF ] >>");
}

TEST(StampRedactionBoxes, TranslucentModeRegistersOnceForAllRectangles)
{
    pdf::Document document = empty_document();
    QPDFObjectHandle page = add_page(document.get(), "<< /Type /Page /Resources << >> >>");
    auto ops = redact::stamp_redaction_boxes(document, page, {}, std::vector{RedactRect{1, 2, 3, 4}, RedactRect{5, 6, 7, 8}},
                                             k_text_opacity);
    // Two for the wrapping and six for each of the two boxes, 14 in all. Both boxes name the same
    // /RVgs, so a single entry serves them.
    EXPECT_EQ(ops.size(), 2u + 6 * 2);
    EXPECT_EQ(page.getKey("/Resources").unparse(),
              "<< /ExtGState << /RVgs << /Type /ExtGState /ca 0.49803922 >> >> >>");
}

}  // namespace

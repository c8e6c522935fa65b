/*
 * Small PDFs are written to a temporary directory, opened again and walked for image draws, and
 * the matrices found are compared in drawing order with values worked out by hand. Plain page
 * content is covered by a table of cases, while forms, limits and inherited resources have tests
 * of their own. Each callback handed to write_pdf builds the XObjects that the content string
 * refers to by name, so the names in both places must agree. The comparisons are exact, which
 * works because the matrices use small whole numbers.
 */
#include "redact/placements.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "image_fixtures.h"

namespace {

using namespace image_fixtures;
using namespace redact::imaging;
using testing_support::TempDir;

// One pixel of one 8-bit component needs exactly one byte of data, which is why the images are
// made with "x".
const std::string k_image = "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";

// Names are passed without their slash, which is added here because qpdf's dictionary keys include
// it.
QPDFObjectHandle xobject_dict(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries)
{
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& [name, object] : entries)
        dict.replaceKey(std::string("/") + name, object);
    return dict;
}

// A form XObject with the given extra entries, content and /XObject resources (none when null).
QPDFObjectHandle make_form(QPDF& qpdf, const std::string& entries, const std::string& content,
                           QPDFObjectHandle xobjects)
{
    QPDFObjectHandle form = make_stream(qpdf, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] " + entries, content);
    // Null leaves /Resources out altogether. An empty dictionary would not do, since the test of a
    // form without resources needs the key to be absent.
    if (!xobjects.isNull()) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        form.getDict().replaceKey("/Resources", resources);
    }
    return form;
}

std::vector<Matrix> matrices(const std::vector<ImagePlacement>& placements)
{
    std::vector<Matrix> out;
    for (const auto& p : placements)
        out.push_back(p.matrix);
    return out;
}

// The document stays in a named local because the page handle is usable only while the document
// that owns it is alive.
std::vector<Matrix> walk(const std::string& path, const WalkLimits& limits = {})
{
    auto document = open(path);
    return matrices(find_image_placements(first_page(document), limits));
}

struct WalkCase {
    const char* name;
    std::string content;
    std::vector<Matrix> expected;
};

// GoogleTest finds this overload by argument type and shows the case name in messages.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

// In the expected lists {{}} is one default matrix, the identity, while {} is no placement at all.
// In the first case the inner scale of 3 works under a scale of 2 moved by 10, giving {6, 0, 0, 6,
// 10, 10}, and each Q then steps back one level.
const WalkCase k_walk_cases[] = {
    {"nested_save_restore", "q 2 0 0 2 10 10 cm q 3 0 0 3 0 0 cm /Im0 Do Q /Im0 Do Q /Im0 Do",
     {{6, 0, 0, 6, 10, 10}, {2, 0, 0, 2, 10, 10}, {}}},
    // The new matrix applies first: scale, then move.
    {"cm_concatenates_onto_top", "1 0 0 1 50 60 cm 2 0 0 3 0 0 cm /Im0 Do", {{2, 0, 0, 3, 50, 60}}},
    {"extra_restores_are_ignored", "Q Q 2 0 0 2 0 0 cm Q /Im0 Do", {{2, 0, 0, 2, 0, 0}}},
    {"cm_with_non_numbers_or_few_operands", "1 0 0 1 5 (x) cm 1 0 0 cm /Im0 Do", {{}}},
    {"unknown_name_and_bad_operands", "/Nope Do (Im0) Do Do /Im0 Do", {{}}},
    {"inline_image_does_not_stop_walk", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI 3 0 0 3 0 0 cm /Im0 Do",
     {{3, 0, 0, 3, 0, 0}}},
    {"nothing_drawn", "0 0 m 10 10 l S", {}},
};

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, PlacementsOfPageContent)
{
    const auto& c = GetParam();
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, c.content, [](QPDF& qpdf) { return xobject_dict({{"Im0", make_image(qpdf, k_image, "x")}}); });
    EXPECT_EQ(walk(path), c.expected);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(k_walk_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Page → Fm0 (/Matrix moves up 100) → Fm1 (/Matrix scales by 2) → image drawn 4 × 2.
void write_nested_forms(const std::string& path, const std::string& fm1_filter = "", bool compress = false)
{
    write_pdf(path, "q 1 0 0 1 100 0 cm /Fm0 Do Q", [&](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_image, "x");
        std::string fm1_content = "q 4 0 0 2 0 0 cm /Im0 Do Q";
        // fm1_filter only declares an encoding and compress only applies one, so a caller must
        // pass both or neither for the content to decode.
        QPDFObjectHandle fm1 = make_form(qpdf, "/Matrix [2 0 0 2 0 0] " + fm1_filter,
                                         compress ? zlib_compress(fm1_content) : fm1_content,
                                         xobject_dict({{"Im0", image}}));
        QPDFObjectHandle fm0 = make_form(qpdf, "/Matrix [1 0 0 1 0 100]", "/Fm1 Do", xobject_dict({{"Fm1", fm1}}));
        return xobject_dict({{"Fm0", fm0}});
    });
}

TEST(FindImagePlacements, ComposesFormMatricesAtAnyDepth)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_nested_forms(path);
    // From the inside out: 4 × 2 doubled by Fm1 is 8 × 4, Fm0 moves it up 100, and the page's cm
    // moves it right 100.
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{8, 0, 0, 4, 100, 100}}));
}

TEST(FindImagePlacements, ReadsFormContentThatIsStillCompressed)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_nested_forms(path, "/Filter /FlateDecode", true);
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{8, 0, 0, 4, 100, 100}}));
}

TEST(FindImagePlacements, ReadsFormContentBehindOtherGeneralFilters)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "/Fm0 Do", [](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_image, "x");
        // Filters are undone in array order, so the content is run-length encoded first and
        // ASCII85 goes on the outside.
        QPDFObjectHandle form = make_form(qpdf, "/Filter [/ASCII85Decode /RunLengthDecode]",
                                          ascii85(run_length("3 0 0 3 0 0 cm /Im0 Do")), xobject_dict({{"Im0", image}}));
        return xobject_dict({{"Fm0", form}});
    });
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{3, 0, 0, 3, 0, 0}}));
}

TEST(FindImagePlacements, FormDepthLimitStopsTheWalk)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_nested_forms(path);
    // Fm0 is depth 1 and Fm1 depth 2. The image sits in Fm1, so a limit of 1 enters Fm0 but finds
    // nothing.
    EXPECT_EQ(walk(path, WalkLimits{.max_form_depth = 1}), std::vector<Matrix>{});
    EXPECT_EQ(walk(path, WalkLimits{.max_form_depth = 2}).size(), 1u);
}

TEST(FindImagePlacements, OperationBudgetStopsTheWalk)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "q Q q Q /Im0 Do", [](QPDF& qpdf) { return xobject_dict({{"Im0", make_image(qpdf, k_image, "x")}}); });
    // The four q and Q operators use up a budget of 4, and Do is the fifth operator.
    EXPECT_EQ(walk(path, WalkLimits{.max_operations = 4}), std::vector<Matrix>{});
    EXPECT_EQ(walk(path, WalkLimits{.max_operations = 5}).size(), 1u);
}

TEST(FindImagePlacements, FormDrawnTwiceGivesTwoPlacements)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "/Fm0 Do 1 0 0 1 0 300 cm /Fm0 Do", [](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_image, "x");
        QPDFObjectHandle form = make_form(qpdf, "", "10 0 0 10 0 0 cm /Im0 Do", xobject_dict({{"Im0", image}}));
        return xobject_dict({{"Fm0", form}});
    });
    // The form's own scale must end with the form. If it leaked into the page, the second matrix
    // would be {100, 0, 0, 100, 0, 3000}.
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{10, 0, 0, 10, 0, 0}, {10, 0, 0, 10, 0, 300}}));
}

// ISO 32000-1 7.8.3: a form without /Resources draws with the resources of what draws it.
TEST(FindImagePlacements, FormWithoutResourcesUsesTheDrawersResources)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "/Fm0 Do", [](QPDF& qpdf) {
        // Im0 is named only in the page's resources, and the form's /Matrix must still apply to
        // it.
        QPDFObjectHandle form = make_form(qpdf, "/Matrix [2 0 0 2 0 0]", "/Im0 Do", QPDFObjectHandle::newNull());
        return xobject_dict({{"Fm0", form}, {"Im0", make_image(qpdf, k_image, "x")}});
    });
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{2, 0, 0, 2, 0, 0}}));
}

TEST(FindImagePlacements, FormThatDrawsItselfIsEnteredOnce)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "/Fm0 Do", [](QPDF& qpdf) {
        QPDFObjectHandle image = make_image(qpdf, k_image, "x");
        QPDFObjectHandle form = make_form(qpdf, "", "/Im0 Do 2 0 0 2 0 0 cm /Fm0 Do", xobject_dict({{"Im0", image}}));
        // The form has to exist before it can be listed in its own resources, so its entry is
        // added afterwards through the shared dictionary handle.
        QPDFObjectHandle xobjects = form.getDict().getKey("/Resources").getKey("/XObject");
        xobjects.replaceKey("/Fm0", form);
        return xobject_dict({{"Fm0", form}});
    });
    // Only the first pass draws, at the identity. Entering the form again would add {2, 0, 0, 2,
    // 0, 0}.
    EXPECT_EQ(walk(path), (std::vector<Matrix>{{}}));
}

TEST(FindImagePlacements, PageResourcesMayBeInherited)
{
    TempDir dir;
    std::string path = dir.file("in.pdf");
    write_pdf(path, "/Im0 Do", [](QPDF& qpdf) {
        QPDFObjectHandle xobjects = xobject_dict({{"Im0", make_image(qpdf, k_image, "x")}});
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        qpdf.getRoot().getKey("/Pages").replaceKey("/Resources", resources);
        return QPDFObjectHandle::newDictionary();  // the page's own resources hold no XObjects
    });
    auto document = open(path);
    // A page's own /Resources takes the place of an inherited one even when it lists no XObjects,
    // so it has to go before the lookup can reach /Pages.
    first_page(document).removeKey("/Resources");
    EXPECT_EQ(matrices(find_image_placements(first_page(document))), (std::vector<Matrix>{{}}));
}

}  // namespace

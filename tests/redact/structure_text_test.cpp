/*
 * Builds a small tagged document in memory and checks what strip_structure_text removes from it
 * for a page and a list of MCIDs. The path under test runs from the page's /StructParents key
 * through the parent tree to an array indexed by MCID, then up the /P links. The returned number
 * counts the elements that lost text. Each test makes a new Tree, since stripping changes the
 * shared objects in place.
 */
#include "redact/structure_text.h"

#include <gtest/gtest.h>


#include "fixtures.h"

namespace {

using testing_support::ref;
using testing_support::empty_document;
using testing_support::indirect;

// A structure tree: a section with its own /ActualText holding two paragraphs, each with
// /Alt, /ActualText and /E; the page's marked content 0 and 1 belong to the paragraphs. The
// parent tree is split into kids, as large documents write it.
struct Tree {
    pdf::Document document = empty_document();
    QPDFObjectHandle page, root, section, first, second;

    explicit Tree(const std::string& struct_parents = "/StructParents 7")
    {
        QPDF& q = document.get();
        root = indirect(q, "<< /Type /StructTreeRoot >>");
        // Each element names its parent by reference, so parents have to be created before their
        // children.
        section = indirect(q, "<< /Type /StructElem /S /Sect /P " + ref(root) + " /ActualText (section secret) /T (Title) >>");
        first = indirect(q, "<< /Type /StructElem /S /P /P " + ref(section) + " /Alt (a1) /ActualText (t1) /E (e1) >>");
        second = indirect(q, "<< /Type /StructElem /S /P /P " + ref(section) + " /Alt (a2) /ActualText (t2) /E (e2) >>");
        // Key 7 lies within the limits 5 to 9, so the lookup must pass over the first kid to reach
        // this one. The position in the array is the MCID: 0 gives first, 1 gives second.
        QPDFObjectHandle leaf = indirect(q, "<< /Limits [5 9] /Nums [7 [" + ref(first) + " " + ref(second) + "]] >>");
        QPDFObjectHandle other = indirect(q, "<< /Limits [0 1] /Nums [0 [" + ref(section) + "]] >>");
        root.replaceKey("/ParentTree", QPDFObjectHandle::parse(&q, "<< /Kids [" + ref(other) + " " + ref(leaf) + "] >>"));
        q.getRoot().replaceKey("/StructTreeRoot", root);
        page = indirect(q, "<< /Type /Page " + struct_parents + " >>");
    }
};

TEST(StripStructureText, ElementAndItsAncestorsLoseTheirTexts)
{
    Tree t;
    // MCID 1 selects second, and its parent section is stripped too, which makes 2. The root has
    // no text to lose and does not count.
    EXPECT_EQ(redact::strip_structure_text(t.document, t.page, std::vector<std::int64_t>{1}), 2u);
    for (const char* key : {"/Alt", "/ActualText", "/E"}) {
        EXPECT_FALSE(t.second.hasKey(key)) << key;
        EXPECT_TRUE(t.first.hasKey(key)) << key;
    }
    EXPECT_FALSE(t.section.hasKey("/ActualText"));
    EXPECT_TRUE(t.section.hasKey("/T"));  // a title is not text of the content
    EXPECT_FALSE(t.root.hasKey("/ActualText"));
}

TEST(StripStructureText, WhatDoesNotLeadToAnElementChangesNothing)
{
    struct Case {
        const char* name;
        std::string struct_parents;
        std::vector<std::int64_t> mcids;
    } cases[] = {
        {"no marked content", "/StructParents 7", {}},
        {"MCID beyond the array", "/StructParents 7", {2, -1}},
        {"no /StructParents", "", {0, 1}},
        {"a key the tree does not hold", "/StructParents 3", {0}},
        {"a key of the wrong kind", "/StructParents (7)", {0}},
    };
    for (const auto& c : cases) {
        Tree t(c.struct_parents);
        EXPECT_EQ(redact::strip_structure_text(t.document, t.page, c.mcids), 0u) << c.name;
        EXPECT_TRUE(t.first.hasKey("/Alt")) << c.name;
        EXPECT_TRUE(t.section.hasKey("/ActualText")) << c.name;
    }
}

TEST(StripStructureText, LoopsInParentEntriesEnd)
{
    Tree t;
    // Now second leads to section and section back to second. A repeated MCID must not raise the
    // count either.
    t.section.replaceKey("/P", t.second);
    EXPECT_EQ(redact::strip_structure_text(t.document, t.page, std::vector<std::int64_t>{1, 1}), 2u);
    EXPECT_FALSE(t.section.hasKey("/ActualText"));
}

}  // namespace

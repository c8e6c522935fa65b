// Structure elements whose marked content lost glyphs: their replacement and alternate texts
// (/ActualText, /Alt) and expansion (/E) would still tell a reader the removed words, so they go.
#pragma once

#include <cstdint>
#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"

namespace redact {

// Finds the structure elements of the page's marked-content ids through the page's
// /StructParents entry in the structure tree's /ParentTree, and removes /ActualText, /Alt and
// /E from each and from its ancestors (their text covers the element's). Returns how many
// elements changed; never fails.
unsigned strip_structure_text(pdf::Document& document, QPDFObjectHandle page,
                              std::span<const std::int64_t> marked_content_ids);

}  // namespace redact

// Annotation deletion, shared by the redaction of areas and the removal of hidden information.
//
// "Deleted" means the object becomes null in the document. What the annotation ends goes with
// it: its popup, and the form field whose last widget it was (with the field's value and
// default value), up through parent fields left without kids. No /Annots, /Kids, /Fields, /CO,
// /Popup or /IRT entry is left naming a deleted object, nor an object reference in the
// structure tree.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"

namespace pdf {

// Deletes the given annotations with what hangs off them, whatever their rectangles, and
// takes them out of every page's /Annots. Returns how many distinct references were given;
// never fails.
unsigned delete_annotations(Document& document, std::span<const QPDFObjectHandle> annotations);

}  // namespace pdf

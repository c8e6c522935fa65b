// Annotation removal: every annotation of a page whose /Rect overlaps a mark is deleted with
// the appearance streams and the value that hang directly off it, because blanking the page
// content does not reach what annotations show or hold. All annotation kinds are alike here.
//
// "Deleted" means the object becomes null in the document. What the annotation ends goes with
// it: its popup, and the form field whose last widget it was (with the field's value and
// default value), up through parent fields left without kids. No /Annots, /Kids, /Fields, /CO,
// /Popup or /IRT entry is left naming a deleted object, nor an object reference in the
// structure tree.
#pragma once

#include <optional>
#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "io/result.h"
#include "pdf/annotation_deletion.h"
#include "pdf/document.h"
#include "redact/rect.h"

namespace redact {

// An annotation's rectangle with its corners put in order.
struct AnnotationRect {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
};

// The normalised /Rect of an annotation dictionary: an array of at least four elements, each
// of the first four read as a number (anything else counts as 0). Nothing when unusable.
std::optional<AnnotationRect> annotation_rect(QPDFObjectHandle annotation);

// True when the two overlap with positive area (rectangles that only touch do not).
bool overlaps(const AnnotationRect& annotation, const RedactRect& mark);

// Deletes the page's annotations that overlap any mark and rewrites its /Annots (removed when
// nothing is left; untouched when nothing is removed). Returns how many were removed; fails
// when the page's annotations cannot be read or changed, since one over a mark would stay.
io::Result<unsigned> remove_annotations(pdf::Document& document, QPDFObjectHandle page,
                                        std::span<const RedactRect> rects);

}  // namespace redact

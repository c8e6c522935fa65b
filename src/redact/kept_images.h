// Images that one page draws both under the areas and beside them. Their pixels are painted in
// the image object itself, so the placements beside the areas would show the paint too: those
// placements draw an unpainted copy instead (a new object under a new resource name, in the
// streams that draw them, which the page's rewrite copies up to the page). The image under the
// areas stays the object it was, so nothing unpainted of what the areas hide is left where other
// pages could reach it.
#pragma once

#include <map>
#include <span>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "pdf/interpreter.h"
#include "redact/form_copies.h"
#include "redact/rect.h"

namespace redact {

// One "Do" that draws an image beside the areas while the page draws the same image under one.
struct KeptImageDraw {
    std::size_t op = 0;
    QPDFObjectHandle image;
};

// Per visited stream of the drawing, its kept draws. Images in pattern cells are left out: a
// cell repeats, and the walk places it once.
std::vector<std::vector<KeptImageDraw>> kept_image_draws(const pdf::Drawing& drawing,
                                                         std::span<const RedactRect> painted);

// Copies of images for kept draws, one per image object, made on first use.
class UnpaintedCopies {
public:
    // A copy of `image` with copies of its soft mask and stencil mask, which are painted with it.
    QPDFObjectHandle of(QPDFObjectHandle image);

private:
    std::map<QPDFObjGen, QPDFObjectHandle> m_copies;
};

// Points the kept draws of one stream at their copies, under new names added to `edits`; a name
// no longer used goes from the resources.
void rename_kept_images(std::span<const KeptImageDraw> draws, QPDFObjectHandle resources, pdf::OperationList& ops,
                        ResourceEdits& edits, UnpaintedCopies& copies);

}  // namespace redact

// Image redaction: the samples of the image XObjects that a page draws (directly or inside its
// form XObjects, at any depth) are overwritten with a mid value under each drawn area, and each
// changed image is stored re-encoded under its old object number, so every page that shows it
// shows the change.
//
// Raw samples (no filter, or any chain of FlateDecode, LZWDecode, RunLengthDecode,
// ASCIIHexDecode and ASCII85Decode, with predictors) are stored again with FlateDecode alone;
// JPEG images (DCTDecode, possibly behind those filters) are stored as DCTDecode alone with their
// component count kept. An image's soft mask and stencil mask are painted under the same areas,
// since they carry the shapes of the picture too. Images this step cannot decode (JBIG2, JPEG
// 2000, CCITT fax), bad image data and anything over the 512 MiB decode limit are left exactly as
// they were; nothing here fails.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"
#include "redact/placements.h"
#include "redact/rect.h"

namespace redact {

// What happened to the images under the marks, counting each image object once.
struct ImageRedactionReport {
    unsigned painted = 0;      // stored anew with the marked samples overwritten
    unsigned unsupported = 0;  // left unchanged: an encoding this step does not decode
    unsigned unreadable = 0;   // left unchanged: bad data, a layout that makes no sense, too large

    bool operator==(const ImageRedactionReport&) const = default;
};

// Paints the images that the marks cover on this page and says what it did.
ImageRedactionReport redact_page_images(pdf::Document& document, QPDFObjectHandle page,
                                        std::span<const RedactRect> rects);

// The same for placements already found (the pipeline's walk of the page gives them).
ImageRedactionReport redact_placed_images(std::span<const imaging::ImagePlacement> placements,
                                          std::span<const RedactRect> rects);

// The pipeline's step: redact_page_images without the report.
void redact_images(pdf::Document& document, QPDFObjectHandle page, std::span<const RedactRect> rects);

}  // namespace redact

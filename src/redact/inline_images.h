// Inline images (BI … ID data EI, ISO 32000-1 8.9.7) of a page's content, painted under the drawn
// areas like image XObjects: the samples under each area are overwritten with the mid value and
// the image is written back in place, re-encoded. Pure: operations in, operations out.
//
// Raw samples behind any chain of FlateDecode, LZWDecode, RunLengthDecode, ASCIIHexDecode and
// ASCII85Decode (with predictors), and the 1-bit samples of CCITT fax and JBIG2 images, come back
// as [/AHx /Fl] with their other entries (/Decode among them) kept; JPEG images (DCTDecode,
// possibly behind those filters), painted in their DCT coefficients (jpeg_blocks.h), as
// [/AHx /DCT]. The ASCIIHex wrapping keeps the data free of
// anything that could read as the "EI" that ends the image. An image under a mark that cannot be
// painted (JPEG 2000, colour spaces that are not known, bad data, images over the decode
// limit) stays byte-identical and is reported; images no mark touches are never changed.
#pragma once

#include <span>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "pdf/matrix.h"
#include "redact/images.h"
#include "redact/rect.h"

namespace redact {

// The operations with every inline image that a drawn area (a mark without text to blank)
// covers painted. The matrix at each "BI" comes from the "q", "Q" and "cm" before it; the image
// fills the unit square under that matrix. All other operations are returned unchanged.
pdf::OperationList redact_inline_images(std::span<const pdf::ContentOp> ops, std::span<const RedactRect> rects);

// The same in place, with the matrices already known: the k-th inline image of `ops` is drawn
// under matrices[k] (the content interpreter's walk of the page gives them in order). The report
// names an unpainted image "inline image N", counting the page's inline images from 1.
// `colour_spaces` is the /ColorSpace dictionary of the page's resources, where an inline image
// may find the colour space it names.
ImageRedactionReport paint_inline_images(pdf::OperationList& ops, std::span<const pdf::Matrix> matrices,
                                         std::span<const RedactRect> rects,
                                         QPDFObjectHandle colour_spaces = QPDFObjectHandle());

// The same with the colour spaces of `holder`'s resources: a page's (inherited ones count), or
// those of an appearance standing in for a page.
ImageRedactionReport paint_inline_images_of(QPDFObjectHandle holder, pdf::OperationList& ops,
                                            std::span<const pdf::Matrix> matrices, std::span<const RedactRect> rects);

}  // namespace redact

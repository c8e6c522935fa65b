// Image redaction: the samples of the image XObjects that a page draws (directly or inside its
// form XObjects, at any depth) are overwritten with a mid value under each drawn area, and each
// changed image is stored re-encoded under its old object number, so every page that shows it
// shows the change.
//
// Raw samples (no filter, or any chain of FlateDecode, LZWDecode, RunLengthDecode,
// ASCIIHexDecode and ASCII85Decode, with predictors) are stored again with FlateDecode alone;
// JPEG images (DCTDecode, possibly behind those filters) are painted in their DCT coefficients
// (jpeg_blocks.h), every block away from the marks kept as it was, and stored as DCTDecode
// alone. Scans are decoded with their libraries and stored as raw samples with
// FlateDecode: CCITT fax and JBIG2 as the 1-bit samples their filters give, /Decode and colour
// space kept; JPEG 2000 with the bit depth and colour space of its data, its opacity channel
// becoming a soft mask where /SMaskInData uses it. An image's soft mask and stencil mask are
// painted under the same areas, since they carry the shapes of the picture too. Images that no
// mark touches are never decoded or changed.
//
// An image under a mark that cannot be painted (an encoding nothing here decodes, bad data, a
// layout that makes no sense, anything over the 512 MiB decode limit) is left as it was and
// reported, so that the caller can refuse to write a box over pixels that stay.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "redact/image_codec.h"
#include "redact/image_data.h"
#include "redact/placements.h"
#include "redact/rect.h"

namespace redact {

// An image under a mark that was left as it was.
struct UnpaintedImage {
    std::string name;    // "image Im0 (object 12)", "the soft mask (object 13) of image Im0 (object 12)"
    std::string reason;  // why, e.g. "the JBIG2 data is damaged"
};

// What happened to the images under the marks, counting each image object once.
struct ImageRedactionReport {
    unsigned painted = 0;      // stored anew with the marked samples overwritten
    unsigned unsupported = 0;  // left unchanged: an encoding this step does not decode
    unsigned unreadable = 0;   // left unchanged: bad data, a layout that makes no sense, too large
    std::vector<UnpaintedImage> unpainted;  // the unsupported and unreadable ones, in drawing order

    // Compares the counts; `unpainted` only explains them.
    bool operator==(const ImageRedactionReport& other) const;

    // Counts one image's outcome; one left unpainted is listed under `name`.
    void count(imaging::ImageOutcome outcome, std::string name);
};

// The components of an image colour space (ISO 32000-1 8.6) and how its mid value is spelled.
struct ImageColour {
    unsigned components = 0;
    imaging::FillKind kind = imaging::FillKind::Neutral;
};

// Nothing for a colour space that an image cannot use or that makes no sense.
std::optional<ImageColour> image_colour(QPDFObjectHandle space);

// The command's error text for an image left unpainted under a mark on the page with 0-based
// index `page_index` (none where the caller names the page, as for an annotation's appearance).
std::string unpainted_image_error(const UnpaintedImage& image, std::optional<unsigned> page_index);

// Paints the images that the marks cover on this page and says what it did.
ImageRedactionReport redact_page_images(QPDFObjectHandle page, std::span<const RedactRect> rects);

// The same for placements already found (the pipeline's walk of the page gives them).
ImageRedactionReport redact_placed_images(std::span<const imaging::ImagePlacement> placements,
                                          std::span<const RedactRect> rects);

// redact_placed_images in two steps, so that the page's other work runs while its photos are
// painted: the constructor reads the data of each JPEG image to paint and starts its repaint on a
// thread of its own (the repaint touches nothing but those bytes); finish() waits for them,
// stores what they give, and does the rest as redact_placed_images does, in the same order. No
// image changes before finish(); dropped without it, the repaints are waited for and thrown away.
class StartedImageRedaction {
public:
    StartedImageRedaction(std::span<const imaging::ImagePlacement> placements, std::span<const RedactRect> rects);
    StartedImageRedaction(StartedImageRedaction&&) noexcept;
    StartedImageRedaction& operator=(StartedImageRedaction&&) noexcept;
    ~StartedImageRedaction();

    ImageRedactionReport finish();

    // Whether it may paint one of `images` (image objects, soft masks and stencil masks): a mark
    // reaches a placement of it.
    bool paints_any_of(const std::set<QPDFObjGen>& images) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The image redactions of a whole document's pages, finished as late as their images allow, so
// that each page's photo is repainted while the pages after it are done, several at once on
// their own cores. A redaction waits until another step reads one of its images (settle), until more
// than `in_flight` wait (the oldest goes first: memory holds at most that many decoded
// pictures), or until the document is done (finish_all). The first image that could not be
// painted is kept, with its page, and later work still finishes: the command must then fail.
class ImageRedactionQueue {
public:
    explicit ImageRedactionQueue(std::size_t in_flight = default_in_flight());
    ImageRedactionQueue(const ImageRedactionQueue&) = delete;
    ImageRedactionQueue& operator=(const ImageRedactionQueue&) = delete;
    ~ImageRedactionQueue();

    // One redaction a core, from two to four.
    static std::size_t default_in_flight();

    // Finishes every waiting redaction that paints an image these placements draw (or its
    // masks), before anything reads those images again.
    void settle(std::span<const imaging::ImagePlacement> placements);
    void add(StartedImageRedaction started, unsigned page_index);
    void finish_all();

    // The first image left unpainted, and the 0-based index of its page.
    const std::optional<std::pair<UnpaintedImage, unsigned>>& failure() const { return m_failure; }

private:
    void finish_front();

    std::size_t m_in_flight;
    std::deque<std::pair<StartedImageRedaction, unsigned>> m_waiting;
    std::optional<std::pair<UnpaintedImage, unsigned>> m_failure;
};

}  // namespace redact

// Redaction boxes: the page's final operation list is its blanked content isolated in a saved
// graphics state, followed by one filled box per mark. Drawn areas get an opaque grey box; text
// marks get a translucent black box through the page's "RVgs" graphics state.
//
// Never fails: rectangles are painted as given (off-page, zero-size or not-a-number ones too;
// non-finite numbers are written as 0 by the encoder).
#pragma once

#include <optional>
#include <span>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "pdf/document.h"
#include "redact/codes.h"
#include "redact/rect.h"

namespace redact {

enum class BoxMode {
    Opaque,       // opacity ≥ 0.999, or not a number: grey 128/255, no graphics state
    Translucent,  // opacity < 0.999: black through /RVgs, whose fill alpha is the opacity
};

BoxMode box_mode(float opacity);

// The resource name of the boxes' graphics state in the page's /ExtGState.
inline constexpr const char* k_box_graphics_state = "RVgs";

// The grey level of opaque boxes: over white paper it matches black at alpha 127/255.
inline constexpr float k_opaque_box_grey = 128.0f / 255.0f;

// The boxes' fill: `colour` when given, else grey 128/255 when opaque and black when translucent.
Rgb box_fill(float opacity, const std::optional<Rgb>& colour = std::nullopt);

// "q", the blanked content, "Q", then per rectangle: "q", ["/RVgs gs",] "r g b rg",
// "x y w h re", "f", "Q", the fill as box_fill gives it. Pure; touches no document.
pdf::OperationList boxed_operations(std::span<const pdf::ContentOp> blanked, std::span<const RedactRect> rects,
                                    float opacity, const std::optional<Rgb>& colour = std::nullopt);

// Makes `/name` resolve to `value` in the page's resources of `category` ("/ExtGState",
// "/Font"), replacing an entry of that name, as register_box_graphics_state does for /RVgs.
void register_page_resource(QPDFObjectHandle page, const std::string& category, const std::string& name,
                            QPDFObjectHandle value);

// Makes /RVgs << /Type /ExtGState /ca opacity >> resolve in the page's resources, replacing an
// entry of that name. Every resource the page could use before stays reachable: inherited
// resources are copied onto the page, and an /ExtGState given by reference gets the entry in
// the referenced dictionary. A page that is not a dictionary, or whose /Resources is not a
// dictionary, is left alone.
void register_box_graphics_state(QPDFObjectHandle page, float opacity);

// The page's final operation list; in translucent mode also registers /RVgs on the page.
pdf::OperationList stamp_redaction_boxes(pdf::Document& document, QPDFObjectHandle page,
                                         std::span<const pdf::ContentOp> blanked, std::span<const RedactRect> rects,
                                         float opacity, const std::optional<Rgb>& colour = std::nullopt);
// The same, taking the blanked operations over instead of copying them: a page's content can
// hold millions of operations, and a second copy of them doubles the command's memory.
pdf::OperationList stamp_redaction_boxes_in_place(pdf::Document& document, QPDFObjectHandle page,
                                                  pdf::OperationList&& blanked,
                                                  std::span<const RedactRect> rects, float opacity,
                                                  const std::optional<Rgb>& colour = std::nullopt);

}  // namespace redact

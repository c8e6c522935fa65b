// Form XObject redaction: the text of the forms that a page's content draws.
//
// Text drawn through "Do" of a form lives in the form's own stream, so blanking the page's
// content alone would leave it in the file. The marks are mapped into each form's space through
// every placement of the form on the page, the form's content is blanked with the same engine,
// and a changed form is written back under its own object number, so every copy of it (on this
// page or any other) loses the text. Only forms drawn directly by the page are visited.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content.h"
#include "pdf/document.h"
#include "redact/matrix.h"
#include "redact/rect.h"

namespace redact {

// One "Do" of the content: the XObject name and the CTM in force there.
struct DoPlacement {
    std::string name;
    Matrix ctm;

    bool operator==(const DoPlacement&) const = default;
};

// Every "Do" whose first operand is a name, walking q, Q and cm (a Q that would empty the
// stack is ignored). Pure.
std::vector<DoPlacement> find_do_placements(std::span<const pdf::ContentOp> ops);

// The rectangle mapped through the inverse of `placement` (form space = placement⁻¹ × page
// space): the box around its four mapped corners, text kept. Nothing for a singular matrix.
std::optional<RedactRect> map_rect_into_form(const RedactRect& rect, const Matrix& placement);

// A form's /Matrix when its first six elements are numbers, else the identity
// (ISO 32000-1 8.10.2).
Matrix form_matrix(QPDFObjectHandle form);

// The marks of one form in its own space, gathered over all its placements on the page.
struct FormMarks {
    QPDFObjectHandle form;
    std::vector<RedactRect> rects;
};

// The forms drawn directly by the page's content, each once, in the order of their first
// placement that keeps a mark.
std::vector<FormMarks> gather_form_marks(QPDFObjectHandle page, std::span<const RedactRect> rects);

// Blanks text in the forms the page draws; returns the number of operations blanked in the
// forms that were written back. Never fails.
unsigned redact_form_xobjects(pdf::Document& document, QPDFObjectHandle page, std::span<const RedactRect> rects);

}  // namespace redact

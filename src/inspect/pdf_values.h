// Reading the values the inspection commands need from QPDF objects, and the page they read them
// from. Nothing here throws or changes the document: a missing key or an object of the wrong kind
// gives the fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/matrix.h"
#include "pdf/content.h"
#include "io/result.h"
#include "pdf/document.h"

namespace inspect {

// A page and the document it belongs to (the handle is only good while the document lives).
struct OpenedPage {
    pdf::Document document;
    QPDFObjectHandle page;
};

// Opens the file and finds the page with 0-based index: fails with "Cannot open PDF: " and the
// loader's text, or with find_page's "Page {} not found".
io::Result<OpenedPage> open_page(const std::string& file_path, unsigned page_index);

// An integer or real as a 32-bit float (a real read from its own text, so it is not rounded
// twice); nothing for other kinds.
std::optional<float> number_value(QPDFObjectHandle object);

// Element `index` of an array as a number; `fallback` when missing or not a number.
float array_number(QPDFObjectHandle array, int index, float fallback);

// A name without its slash; nothing for other kinds.
std::optional<std::string> name_value(QPDFObjectHandle object);

// A stream's data, decoded through the filters QPDF knows; the stored bytes when that fails.
std::string stream_bytes(QPDFObjectHandle stream);

// A form's or appearance's /Matrix when it is an array of at least six numbers, else the identity.
pdf::Matrix stream_matrix(QPDFObjectHandle stream);

// The page numbered `number` in page-tree order, counted from 1; nothing when there is none.
std::optional<QPDFObjectHandle> page_by_number(pdf::Document& document, std::uint64_t number);

// The operations the parser read: an unreadable tail, kept only so that a rewrite does not lose
// it, is not counted.
std::size_t parsed_operation_count(const pdf::OperationList& ops);

}  // namespace inspect

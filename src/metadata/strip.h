// The strip_pdf_metadata command: removes the document information dictionary and the
// catalog's XMP metadata stream, writing the file back in place.
#pragma once

#include <optional>
#include <string>

#include "pdf/document.h"

namespace metadata {

// Removes the metadata from the document in memory. Never fails: what cannot be read stays.
void strip_pdf_metadata(pdf::Document& document);

// Nothing on success, else the error text.
std::optional<std::string> strip_pdf_metadata(const std::string& file_path);

}  // namespace metadata

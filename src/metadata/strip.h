// The strip_pdf_metadata command: removes the document information dictionary and the
// catalog's XMP metadata stream, writing the file back in place.
#pragma once

#include <string>

#include "io/result.h"
#include "pdf/document.h"

namespace metadata {

// Removes the metadata from the document in memory. Never fails: what cannot be read stays.
void strip_pdf_metadata(pdf::Document& document);

// Strips the file in place: "Cannot open PDF: {}", "Cannot save PDF after metadata strip: {}".
io::Status strip_pdf_metadata(const std::string& file_path);

}  // namespace metadata

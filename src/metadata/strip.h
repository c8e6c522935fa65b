// The strip_pdf_metadata command: removes the document information dictionary and the
// catalog's XMP metadata stream, writing the file back in place.
#pragma once

#include <optional>
#include <string>

namespace metadata {

// Nothing on success, else the error text.
std::optional<std::string> strip_pdf_metadata(const std::string& file_path);

}  // namespace metadata

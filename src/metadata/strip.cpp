#include "metadata/strip.h"

namespace metadata {

std::optional<std::string> strip_pdf_metadata(const std::string&)
{
    return std::string("strip_pdf_metadata is not available in this build yet");
}

}  // namespace metadata

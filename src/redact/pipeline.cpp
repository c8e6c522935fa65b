#include "redact/pipeline.h"

namespace redact {

std::expected<std::string, std::string> redact_areas(const std::string&, const std::string&, unsigned,
                                                     const std::vector<RedactRect>&, float)
{
    return std::unexpected("redact_areas is not available in this build yet");
}

}  // namespace redact

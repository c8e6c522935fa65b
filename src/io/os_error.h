// How the system's error numbers read in the texts users see.
#pragma once

#include <string>

namespace io {

// "No such file or directory (os error 2)": the system's description of errno value.
std::string os_error_text(int error_number);

}  // namespace io

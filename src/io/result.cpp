/*
 * Gives error kinds and errors their printed form: a kind shows its enumerator's name, an error
 * its text without the kind.
 */
#include "io/result.h"

#include <ostream>

namespace io {

const char* kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::BadArgument: return "BadArgument";
    case ErrorKind::FileSystem: return "FileSystem";
    case ErrorKind::InvalidDocument: return "InvalidDocument";
    case ErrorKind::Encrypted: return "Encrypted";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::LimitReached: return "LimitReached";
    case ErrorKind::Internal: return "Internal";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, ErrorKind kind) { return out << kind_name(kind); }

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.text; }

}  // namespace io

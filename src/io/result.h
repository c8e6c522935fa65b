// The one shape of a failure in the back end: what kind of failure it is, for callers that decide
// by it, and the text users see, for everyone else. Every step that can fail returns a Result (a
// value or an Error) or a Status (nothing or an Error); the command table passes the text on as
// the command's error, unchanged.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace io {

enum class ErrorKind {
    BadArgument,      // the call's arguments: a missing key, a wrong type, an unknown page or command
    FileSystem,       // the system refused: a missing file, no permission, a special file, a full disk
    InvalidDocument,  // the file or one of its objects or streams cannot be read as PDF
    Encrypted,        // the document asks for a password
    Unsupported,      // readable content that this program cannot change safely
    LimitReached,     // a size or decode budget would be exceeded
    Internal,         // anything else: a fault of this program
};

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string text;

    // The same failure with `context` in front of its text, e.g. "Cannot open PDF: " + text.
    Error prefixed(std::string_view context) const& { return {kind, std::string(context) + text}; }
    Error prefixed(std::string_view context) && { return {kind, std::string(context) + std::move(text)}; }

    friend bool operator==(const Error&, const Error&) = default;
};

// "InvalidDocument"; an Error prints as its text, so test messages and logs read as users do.
const char* kind_name(ErrorKind kind);
std::ostream& operator<<(std::ostream& out, ErrorKind kind);
std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T> using Result = std::expected<T, Error>;
using Status = Result<void>;

// `return io::fail(ErrorKind::FileSystem, text);` from a function returning any Result.
inline std::unexpected<Error> fail(ErrorKind kind, std::string text)
{
    return std::unexpected(Error{kind, std::move(text)});
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace io

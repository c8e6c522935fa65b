// What the command being run asks of the documents it opens and writes: the password to open
// them with, and whether outputs keep the input's encryption. The command table sets them once
// per command, on the thread that runs it, and clears them after; the password is held only in
// memory for that command and is never logged or put in an error text.
#pragma once

#include <string>

namespace pdf {

struct OpenOptions {
    std::string password;            // empty: open as a reader does without asking
    bool remove_encryption = false;  // outputs of an encrypted input are written unencrypted
};

// The options of the command running on this thread (defaults when none were set).
const OpenOptions& open_options();

// Sets this thread's options until the guard goes; the old password's bytes are overwritten.
class ScopedOpenOptions {
public:
    explicit ScopedOpenOptions(OpenOptions options);
    ~ScopedOpenOptions();
    ScopedOpenOptions(const ScopedOpenOptions&) = delete;
    ScopedOpenOptions& operator=(const ScopedOpenOptions&) = delete;
};

}  // namespace pdf

/*
 * Keeps one set of open options per thread; a guard installs its own and, when it goes, resets
 * them to the defaults, not to an outer guard's.
 */
#include "pdf/open_options.h"

#include <algorithm>

namespace pdf {

namespace {

thread_local OpenOptions t_options;

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

const OpenOptions& open_options() { return t_options; }

ScopedOpenOptions::ScopedOpenOptions(OpenOptions options)
{
    // Wiped first, because the assignment may release the old buffer with its bytes still in it.
    wipe(t_options.password);
    t_options = std::move(options);
}

ScopedOpenOptions::~ScopedOpenOptions()
{
    wipe(t_options.password);
    t_options = {};
}

}  // namespace pdf

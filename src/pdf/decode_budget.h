// How much stream data one command may decode, in total. A small file can hold streams that
// inflate to gigabytes; every decoder of stream data draws from this budget, and once it is
// spent the decoders stop and the command fails with decode_budget_error() (a writing command
// writes nothing). The budget belongs to the thread that runs the command.
#pragma once

#include <cstdint>
#include <string>

#include "io/result.h"

namespace pdf {

inline constexpr std::uint64_t k_default_decode_limit = std::uint64_t(1) << 30;  // 1 GiB

// Starts a command's budget on this thread: `limit` bytes, none spent yet.
void start_decode_budget(std::uint64_t limit);

// Takes `bytes` from the budget: false, and spent from then on, when they do not fit.
bool draw_decoded(std::uint64_t bytes);

bool decode_budget_spent();

// ErrorKind::LimitReached: "The document's streams decode to more than 1024 MB; the limit is the
// setting DecodeLimitMB"
io::Error decode_budget_error();

}  // namespace pdf

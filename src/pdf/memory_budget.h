// How much memory one command may take. A small file can hold content that parses to millions
// of operations, each a few hundred bytes once read; the parser and the content walk look at the
// heap now and then, and once the command holds more than its limit beyond what the process
// held when it started, they stop, the budget is spent, and the command fails with
// memory_budget_error() (a writing command writes nothing: save_document refuses). The budget
// belongs to the thread that runs the command; the heap it measures is the process's.
#pragma once

#include <cstdint>
#include <optional>

#include "io/result.h"

namespace pdf {

inline constexpr std::uint64_t k_default_memory_limit = std::uint64_t(4096) << 20;  // 4 GiB

// Starts a command's budget on this thread: `limit` bytes beyond the heap in use now.
void start_memory_budget(std::uint64_t limit);

// Measures the heap: false, and spent from then on, when the command holds more than its limit.
bool memory_within_budget();

bool memory_budget_spent();

// ErrorKind::LimitReached: "The document needs more than 4096 MB of memory; the limit is the
// setting MemoryLimitMB"
io::Error memory_budget_error();

// The error of the first of this command's budgets that is spent, decoding then memory; nothing
// while both hold. What such a command read is incomplete: it must not answer, nor write.
std::optional<io::Error> spent_budget();

}  // namespace pdf

/*
 * Compares the heap's growth since a recorded baseline with a limit and keeps the verdict per
 * thread. Only memory_within_budget measures; memory_budget_spent and spent_budget read the flag
 * it leaves, so growth between its calls goes unnoticed. start_memory_budget takes a new baseline
 * and clears the flag.
 */
#include "pdf/memory_budget.h"

#include <malloc.h>

#include <string>

#include "pdf/decode_budget.h"

namespace pdf {

namespace {

// Bytes the allocator has handed out and not taken back: small blocks and large mapped ones.
std::uint64_t heap_in_use()
{
    struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
}

struct Budget {
    std::uint64_t limit = k_default_memory_limit;
    std::uint64_t baseline = 0;
    bool spent = false;
};

thread_local Budget budget{k_default_memory_limit, heap_in_use(), false};

}  // namespace

void start_memory_budget(std::uint64_t limit) { budget = Budget{limit, heap_in_use(), false}; }

bool memory_within_budget()
{
    if (budget.spent)
        return false;
    std::uint64_t used = heap_in_use();
    // The first test keeps the unsigned subtraction from wrapping to a huge number when the heap
    // has shrunk below the baseline.
    if (used > budget.baseline && used - budget.baseline > budget.limit)
        budget.spent = true;
    return !budget.spent;
}

bool memory_budget_spent() { return budget.spent; }

io::Error memory_budget_error()
{
    return {io::ErrorKind::LimitReached, "The document needs more than " + std::to_string(budget.limit >> 20) +
                                             " MB of memory; the limit is the setting MemoryLimitMB"};
}

std::optional<io::Error> spent_budget()
{
    if (decode_budget_spent())
        return decode_budget_error();
    if (memory_budget_spent())
        return memory_budget_error();
    return std::nullopt;
}

}  // namespace pdf

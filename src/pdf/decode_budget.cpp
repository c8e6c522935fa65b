#include "pdf/decode_budget.h"

namespace pdf {

namespace {

struct Budget {
    std::uint64_t limit = k_default_decode_limit;
    std::uint64_t used = 0;
    bool spent = false;
};

thread_local Budget budget;

}  // namespace

void start_decode_budget(std::uint64_t limit) { budget = Budget{limit, 0, false}; }

bool draw_decoded(std::uint64_t bytes)
{
    if (budget.spent || bytes > budget.limit - budget.used) {
        budget.spent = true;
        return false;
    }
    budget.used += bytes;
    return true;
}

bool decode_budget_spent() { return budget.spent; }

io::Error decode_budget_error()
{
    return {io::ErrorKind::LimitReached,
            "The document's streams decode to more than " + std::to_string(budget.limit >> 20)
                + " MB; the limit is the setting DecodeLimitMB"};
}

}  // namespace pdf

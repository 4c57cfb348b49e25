#pragma once

#include <cstdint>

namespace corvalen {

// Bytes this process can still allocate and touch without being refused or killed: the least
// of what its address-space and data limits leave, what its memory control group leaves, and
// the memory the system has available (swap included). Read afresh at each call.
std::int64_t memoryBudget();

} // namespace corvalen

#pragma once

#include <cstdint>
#include <string>

namespace corvalen {

// Bytes this process can still allocate and touch without being refused or killed: the least
// of what its address-space and data limits leave, what its memory control groups leave, and
// the memory the system has available (swap included). Read afresh at each call.
std::int64_t memoryBudget();

// Where the control groups of a process are described: the text of its /proc/<pid>/cgroup and
// /proc/<pid>/mountinfo, and the folder the mount points are under ("" for the real system).
struct ControlGroupFiles {
    std::string membership;
    std::string mountinfo;
    std::string root;
};

// What the memory controllers (version 1, version 2, or both on a hybrid system) still allow:
// the least any group from the process's own up to its hierarchy's top leaves, counting the
// page cache the kernel can take back as free. INT64_MAX when nothing limits.
std::int64_t memoryLeftInControlGroups(const ControlGroupFiles &files);

} // namespace corvalen

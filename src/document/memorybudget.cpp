#include "memorybudget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace corvalen {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

std::string readSmallFile(const char *path)
{
    std::string text;
    if (FILE *file = std::fopen(path, "re")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// A "Name:   123 kB" line of /proc/meminfo, in bytes; -1 when missing.
std::int64_t meminfoField(const std::string &meminfo, const char *name)
{
    const std::string key = std::string("\n") + name + ':';
    const size_t at = ("\n" + meminfo).find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(meminfo.c_str() + at + key.size() - 1, nullptr, 10) * 1024;
}

std::int64_t leftUnderLimit(int resource, std::int64_t used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return unlimited;
    return std::max<std::int64_t>(0, std::int64_t(limit.rlim_cur) - used);
}

// What the memory control group (version 2) of this process still allows.
std::int64_t leftInControlGroup()
{
    const std::string membership = readSmallFile("/proc/self/cgroup");
    const size_t at = membership.find("0::");
    if (at == std::string::npos)
        return unlimited;
    std::string group = membership.substr(at + 3);
    group = group.substr(0, group.find('\n'));
    const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    const std::string max = readSmallFile((folder + "/memory.max").c_str());
    if (max.empty() || max.compare(0, 3, "max") == 0)
        return unlimited;
    const std::int64_t current =
        std::strtoll(readSmallFile((folder + "/memory.current").c_str()).c_str(), nullptr, 10);
    return std::max<std::int64_t>(0, std::strtoll(max.c_str(), nullptr, 10) - current);
}

} // namespace

std::int64_t memoryBudget()
{
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    // statm: total pages of the address space, resident, shared, text, library, data+stack.
    long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    std::sscanf(readSmallFile("/proc/self/statm").c_str(), "%lld %lld %lld %lld %lld %lld", &size,
                &resident, &shared, &text, &library, &data);
    std::int64_t budget =
        std::min(leftUnderLimit(RLIMIT_AS, size * page), leftUnderLimit(RLIMIT_DATA, data * page));
    budget = std::min(budget, leftInControlGroup());

    const std::string meminfo = readSmallFile("/proc/meminfo");
    const std::int64_t available = meminfoField(meminfo, "MemAvailable");
    if (available >= 0)
        budget = std::min(budget,
                          available + std::max<std::int64_t>(0, meminfoField(meminfo, "SwapFree")));
    return budget;
}

} // namespace corvalen

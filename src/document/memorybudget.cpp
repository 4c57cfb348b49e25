#include "memorybudget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace corvalen {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// Version 1 writes "no limit" as the largest page-aligned count (0x7FFFFFFFFFFFF000 with 4 KiB
// pages); anything from there up means none, whatever the page size.
constexpr std::int64_t v1NoLimit = 0x7FFFFFFFFFFFF000;

std::string readSmallFile(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "re")) {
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

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t to = text.find(separator, from);
        parts.push_back(text.substr(from, to == std::string_view::npos ? to : to - from));
        if (to == std::string_view::npos)
            return parts;
        from = to + 1;
    }
}

// A count of bytes written alone (a trailing line break allowed); -1 for anything else,
// "max" included.
std::int64_t parseCount(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 19)
        return -1;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        const int digit = c - '0';
        if (value > (unlimited - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

// A "name value" line of a memory.stat; 0 when missing or unreadable.
std::int64_t statField(const std::string &stat, std::string_view name)
{
    for (std::string_view line : split(stat, '\n')) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ' ')
            return std::max<std::int64_t>(0, parseCount(line.substr(name.size() + 1)));
    }
    return 0;
}

// What a group with this limit, use and reclaimable page cache leaves.
std::int64_t leftOf(std::int64_t limit, std::int64_t usage, std::int64_t reclaimable)
{
    if (limit < 0)
        return unlimited;
    usage = std::max<std::int64_t>(0, usage);
    return std::max<std::int64_t>(0, limit - (usage - std::min(usage, reclaimable)));
}

// Mount points in mountinfo write space, tab, line break and backslash as octal escapes.
std::string unescaped(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Mount {
    std::string root;  // the folder of the hierarchy seen at the mount point
    std::string point; // where it is mounted
    bool found = false;
};

// The mount of the version 2 hierarchy (memoryController false) or of the version 1 hierarchy
// holding the memory controller.
Mount findMount(const std::string &mountinfo, bool memoryController)
{
    for (std::string_view line : split(mountinfo, '\n')) {
        // id parent major:minor root point options [optional...] - type source superoptions
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4 ||
            dash - fields.begin() < 6)
            continue;
        const std::string_view type = dash[1];
        if (memoryController) {
            const std::vector<std::string_view> options = split(dash[3], ',');
            if (type != "cgroup" ||
                std::find(options.begin(), options.end(), "memory") == options.end())
                continue;
        } else if (type != "cgroup2") {
            continue;
        }
        return {unescaped(fields[3]), unescaped(fields[4]), true};
    }
    return {};
}

// The folder of a group, given its path in the hierarchy. Where the mount shows only part of
// the hierarchy (a container's view), the path is taken from the mount's root; a path outside
// what is mounted falls back to the mount point itself.
std::string groupFolder(const Mount &mount, const std::string &group)
{
    std::string inside;
    if (mount.root == "/")
        inside = group;
    else if (group == mount.root)
        inside = "";
    else if (group.compare(0, mount.root.size() + 1, mount.root + '/') == 0)
        inside = group.substr(mount.root.size());
    if (inside == "/")
        inside.clear();
    return mount.point + inside;
}

// Every folder from a group's own up to the mount point, own first.
std::vector<std::string> foldersUp(const std::string &root, const std::string &point,
                                   const std::string &folder)
{
    std::vector<std::string> folders;
    std::string at = folder;
    while (at.size() > point.size() && at.find("/..") == std::string::npos) {
        folders.push_back(root + at);
        at.erase(at.rfind('/'));
    }
    folders.push_back(root + point);
    return folders;
}

// The group paths of the process: the version 2 one ("0::path") and the one of the version 1
// hierarchy whose controllers include memory ("id:memory,…:path").
struct Membership {
    std::string unified;
    std::string memory;
    bool inUnified = false;
    bool inMemory = false;
};

Membership parseMembership(const std::string &text)
{
    Membership membership;
    for (std::string_view line : split(text, '\n')) {
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (path.empty() || path[0] != '/')
            continue;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            membership.unified = path;
            membership.inUnified = true;
        } else {
            const std::vector<std::string_view> names = split(controllers, ',');
            if (std::find(names.begin(), names.end(), "memory") != names.end()) {
                membership.memory = path;
                membership.inMemory = true;
            }
        }
    }
    return membership;
}

// Version 2: each level's memory.max less its memory.current, the inactive page cache of its
// memory.stat counted as free. Only inactive file pages count: active ones are the working set
// (the mapped text among them), which reclaim would only take back by making the program
// read them again, and the kernel's own working-set figure leaves them in use too.
std::int64_t leftInUnified(const ControlGroupFiles &files, const std::string &group)
{
    Mount mount = findMount(files.mountinfo, false);
    if (!mount.found)
        mount = {"/", "/sys/fs/cgroup", true};
    std::int64_t left = unlimited;
    for (const std::string &folder :
         foldersUp(files.root, mount.point, groupFolder(mount, group))) {
        const std::int64_t max = parseCount(readSmallFile(folder + "/memory.max"));
        if (max < 0)
            continue;
        const std::int64_t current = parseCount(readSmallFile(folder + "/memory.current"));
        const std::int64_t inactive =
            statField(readSmallFile(folder + "/memory.stat"), "inactive_file");
        left = std::min(left, leftOf(max, current, inactive));
    }
    return left;
}

// Version 1: each level's memory.limit_in_bytes less its memory.usage_in_bytes, the inactive
// page cache of the level and below (total_inactive_file) counted as free; and the own group's
// hierarchical_memory_limit, which includes ancestors the mount may not show.
std::int64_t leftInMemoryHierarchy(const ControlGroupFiles &files, const std::string &group)
{
    Mount mount = findMount(files.mountinfo, true);
    if (!mount.found)
        mount = {"/", "/sys/fs/cgroup/memory", true};
    const auto limitOf = [](std::int64_t value) { return value >= v1NoLimit ? -1 : value; };
    std::int64_t left = unlimited;
    bool own = true;
    for (const std::string &folder :
         foldersUp(files.root, mount.point, groupFolder(mount, group))) {
        const std::string stat = readSmallFile(folder + "/memory.stat");
        const std::int64_t usage = parseCount(readSmallFile(folder + "/memory.usage_in_bytes"));
        const std::int64_t inactive = statField(stat, "total_inactive_file");
        left = std::min(
            left, leftOf(limitOf(parseCount(readSmallFile(folder + "/memory.limit_in_bytes"))),
                         usage, inactive));
        if (own) {
            const std::int64_t hierarchical = statField(stat, "hierarchical_memory_limit");
            if (hierarchical > 0)
                left = std::min(left, leftOf(limitOf(hierarchical), usage, inactive));
            own = false;
        }
    }
    return left;
}

} // namespace

std::int64_t memoryLeftInControlGroups(const ControlGroupFiles &files)
{
    const Membership membership = parseMembership(files.membership);
    std::int64_t left = unlimited;
    if (membership.inUnified)
        left = std::min(left, leftInUnified(files, membership.unified));
    if (membership.inMemory)
        left = std::min(left, leftInMemoryHierarchy(files, membership.memory));
    return left;
}

std::int64_t memoryBudget()
{
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    // statm: total pages of the address space, resident, shared, text, library, data+stack.
    long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    std::sscanf(readSmallFile("/proc/self/statm").c_str(), "%lld %lld %lld %lld %lld %lld", &size,
                &resident, &shared, &text, &library, &data);
    std::int64_t budget =
        std::min(leftUnderLimit(RLIMIT_AS, size * page), leftUnderLimit(RLIMIT_DATA, data * page));
    budget = std::min(
        budget, memoryLeftInControlGroups({readSmallFile("/proc/self/cgroup"),
                                           readSmallFile("/proc/self/mountinfo"), std::string()}));

    const std::string meminfo = readSmallFile("/proc/meminfo");
    const std::int64_t available = meminfoField(meminfo, "MemAvailable");
    if (available >= 0)
        budget = std::min(budget,
                          available + std::max<std::int64_t>(0, meminfoField(meminfo, "SwapFree")));
    return budget;
}

} // namespace corvalen

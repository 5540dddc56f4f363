// The memory a process may still take: what the system, its control group and its address-space
// limit leave, whichever is smallest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace digits {

// The bytes of a field of /proc/meminfo or /proc/self/status ("MemAvailable:  123456 kB"), or
// nothing when the field is absent or malformed.
std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view field);

// The process's control group in the unified (v2) hierarchy, from /proc/self/cgroup: the path of
// its "0::PATH" line, or nothing.
std::optional<std::string> unified_cgroup(std::string_view proc_cgroup);

// Its group in a v1 hierarchy holding the memory controller: the path of the line
// "N:...memory...:PATH", or nothing.
std::optional<std::string> memory_cgroup_v1(std::string_view proc_cgroup);

// A control group's limit or usage file (memory.max, memory.current, memory.limit_in_bytes,
// ...): its number, or nothing for "max" and anything malformed.
std::optional<std::uint64_t> cgroup_number(std::string_view text);

// Where the sources are read, replaceable for tests: the proc file system, the mount point of
// the control groups (the unified hierarchy, or v1 hierarchies below it by controller name and
// the unified one as "unified", as hybrid systems mount them) and
// the address-space limit (the process's RLIMIT_AS when unset; UINT64_MAX for none).
struct MemorySources {
    std::string proc = "/proc";
    std::string cgroup = "/sys/fs/cgroup";
    std::optional<std::uint64_t> address_limit;
};

// What the process holds and how much more it may have, in bytes; room UINT64_MAX: no limit.
struct Availability {
    std::uint64_t held;
    std::uint64_t room;
};

// Resident memory: what it holds (VmRSS) and the smallest of MemAvailable and, for its control
// group and each group above it, the limit less the usage (v2 memory.max - memory.current, v1
// memory.limit_in_bytes - memory.usage_in_bytes). Sources that are absent or unreadable do not
// limit.
Availability available_memory(const MemorySources& sources = {});

// Address space: what it maps (VmSize) and RLIMIT_AS less that.
Availability available_address_space(const MemorySources& sources = {});

}  // namespace digits

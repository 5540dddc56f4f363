// Reading the memory a process may have: /proc/meminfo, /proc/self/status, /proc/self/cgroup and
// the control groups' limit files, as fixture text and as fixture directories.
#include "driver/available_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace digits {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

const char kMeminfo[] =
    "MemTotal:       24609412 kB\n"
    "MemFree:        22880112 kB\n"
    "MemAvailable:   22751180 kB\n"
    "Buffers:           52352 kB\n"
    "HugePages_Total:       0\n";

TEST(AvailableMemory, KilobyteFields) {
    struct Case {
        const char* text;
        const char* field;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {kMeminfo, "MemAvailable", 22751180ull * 1024},
        {kMeminfo, "MemTotal", 24609412ull * 1024},
        {kMeminfo, "Buffers", 52352ull * 1024},
        {kMeminfo, "Mem", std::nullopt},               // a prefix of a field is no field
        {kMeminfo, "HugePages_Total", std::nullopt},   // no unit
        {kMeminfo, "SwapFree", std::nullopt},
        {"MemAvailable: 12 kB", "MemAvailable", 12 * 1024},   // no newline at the end
        {"MemAvailable:\t0 kB\n", "MemAvailable", 0},
        {"MemAvailable: kB\n", "MemAvailable", std::nullopt},
        {"MemAvailable: 12 MB\n", "MemAvailable", std::nullopt},
        {"MemAvailable: 99999999999999999999 kB\n", "MemAvailable", std::nullopt},  // overflows
        {"MemAvailable: 18014398509481984 kB\n", "MemAvailable", std::nullopt},     // 2^54 KiB: no bytes
        {" MemAvailable: 12 kB\n", "MemAvailable", std::nullopt},
        {"VmPeak:\t  10000 kB\nVmSize:\t    9000 kB\nVmRSS:\t    3000 kB\n", "VmSize", 9000 * 1024},
        {"", "VmRSS", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " in \"" << c.text << "\"");
        EXPECT_EQ(kilobyte_field(c.text, c.field), c.bytes);
    }
}

TEST(AvailableMemory, ControlGroupLines) {
    struct Case {
        const char* text;
        std::optional<std::string> unified, v1;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-3.scope\n", "/user.slice/user-1000.slice/session-3.scope",
         std::nullopt},
        {"0::/\n", "/", std::nullopt},
        // A v1 system (this machine's kind): the memory controller alone, or with others.
        {"9:name=systemd:/\n4:memory:/process_api/1ce0\n3:cpuset:/\n0::/\n", "/", "/process_api/1ce0"},
        {"5:cpu,memory,cpuacct:/jobs/7\n", std::nullopt, "/jobs/7"},
        {"5:memoryx:/no\n6:xmemory:/no\n", std::nullopt, std::nullopt},
        {"0:memory:/v1-zero\n", std::nullopt, "/v1-zero"},  // an id of 0 with controllers is no unified line
        {"0::relative\n1:memory:\n", std::nullopt, std::nullopt},
        {"garbage\n::\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"0::/first\n0::/second\n", "/first", std::nullopt},
        {"0::/with:colon", "/with:colon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unified_cgroup(c.text), c.unified);
        EXPECT_EQ(memory_cgroup_v1(c.text), c.v1);
    }
}

TEST(AvailableMemory, ControlGroupNumbers) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"max\n", std::nullopt},
        {"1073741824\n", 1073741824},
        {"1073741824", 1073741824},
        {"0\n", 0},
        {"9223372036854771712\n", 9223372036854771712ull},  // v1's "no limit": a number far above any machine
        {"18446744073709551615\n", kNone},
        {"18446744073709551616\n", std::nullopt},
        {"12 34\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cgroup_number(c.text), c.value);
    }
}

// A fixture tree: proc/ and cgroup/ under a fresh directory.
class MemoryTree : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "digits-memory-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        sources_.proc = (root_ / "proc").string();
        sources_.cgroup = (root_ / "cgroup").string();
        sources_.address_limit = kNone;
        fs::create_directories(root_ / "proc" / "self");
        fs::create_directories(root_ / "cgroup");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void put(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    fs::path root_;
    MemorySources sources_;
};

constexpr std::uint64_t kGiB = 1ull << 30;

std::uint64_t room(const MemorySources& sources) { return available_memory(sources).room; }

TEST_F(MemoryTree, SmallestOfTheSources) {
    // Nothing to read: no limit, nothing known to be held.
    EXPECT_EQ(room(sources_), kNone);
    EXPECT_EQ(available_memory(sources_).held, 0u);

    put("proc/meminfo", "MemTotal: 33554432 kB\nMemAvailable: 16777216 kB\n");  // 16 GiB
    EXPECT_EQ(room(sources_), 16 * kGiB);

    // The unified hierarchy: the own group and the groups above it, each its limit less its use;
    // the root sets none.
    put("proc/self/cgroup", "0::/jobs/run\n");
    put("cgroup/cgroup.controllers", "cpu memory\n");
    put("cgroup/jobs/run/memory.max", "max\n");
    put("cgroup/jobs/run/memory.current", "1000\n");
    EXPECT_EQ(room(sources_), 16 * kGiB);
    put("cgroup/jobs/memory.max", std::to_string(8 * kGiB) + "\n");
    put("cgroup/jobs/memory.current", std::to_string(3 * kGiB) + "\n");
    EXPECT_EQ(room(sources_), 5 * kGiB);
    put("cgroup/jobs/run/memory.max", std::to_string(4 * kGiB) + "\n");
    EXPECT_EQ(room(sources_), 4 * kGiB - 1000);
    put("cgroup/jobs/run/memory.current", std::to_string(5 * kGiB) + "\n");  // above its limit
    EXPECT_EQ(room(sources_), 0u);
    put("cgroup/jobs/run/memory.current", "1000\n");
    put("proc/self/status", "VmSize:\t 1048576 kB\nVmRSS:\t  524288 kB\n");
    EXPECT_EQ(available_memory(sources_).held, kGiB / 2);
    EXPECT_EQ(room(sources_), 4 * kGiB - 1000);  // the address space does not limit memory
}

TEST_F(MemoryTree, AddressSpace) {
    put("proc/self/status", "VmPeak:\t 2097152 kB\nVmSize:\t 1048576 kB\nVmRSS:\t  524288 kB\n");
    struct Case {
        std::uint64_t limit, room;
    };
    const Case cases[] = {
        {kNone, kNone},
        {3 * kGiB, 2 * kGiB},
        {kGiB + 1, 1},
        {kGiB, 0},
        {kGiB / 2, 0},  // less than is mapped already
    };
    for (const Case& c : cases) {
        sources_.address_limit = c.limit;
        const Availability a = available_address_space(sources_);
        EXPECT_EQ(a.held, kGiB) << c.limit;
        EXPECT_EQ(a.room, c.room) << c.limit;
    }
    std::filesystem::remove(root_ / "proc/self/status");  // nothing known mapped: the whole limit
    sources_.address_limit = 3 * kGiB;
    EXPECT_EQ(available_address_space(sources_).room, 3 * kGiB);
}

TEST_F(MemoryTree, VersionOneAndHybridHierarchies) {
    // v1: the memory controller's own mount, its "no limit" far above the rest.
    put("proc/meminfo", "MemAvailable: 16777216 kB\n");
    put("proc/self/cgroup", "4:memory:/process_api/job\n3:cpuset:/\n0::/\n");
    put("cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    put("cgroup/memory/process_api/job/memory.limit_in_bytes", "9223372036854771712\n");
    put("cgroup/memory/process_api/job/memory.usage_in_bytes", "123456\n");
    EXPECT_EQ(room(sources_), 16 * kGiB);
    put("cgroup/memory/process_api/memory.limit_in_bytes", std::to_string(2 * kGiB) + "\n");
    put("cgroup/memory/process_api/memory.usage_in_bytes", std::to_string(kGiB) + "\n");
    EXPECT_EQ(room(sources_), kGiB);

    // Hybrid: the unified hierarchy under "unified" limits too.
    put("proc/self/cgroup", "4:memory:/process_api/job\n0::/session\n");
    put("cgroup/unified/cgroup.controllers", "memory\n");
    put("cgroup/unified/session/memory.max", std::to_string(kGiB / 4) + "\n");
    put("cgroup/unified/session/memory.current", "0\n");
    EXPECT_EQ(room(sources_), kGiB / 4);
}

TEST(AvailableMemory, ThisProcess) {
    // Whatever this machine has, the process holds some memory and may have more.
    const Availability memory = available_memory(), address = available_address_space();
    EXPECT_GT(memory.held, 0u);
    EXPECT_GT(memory.room, 0u);
    EXPECT_GT(address.held, memory.held);
    EXPECT_GT(address.room, 0u);
}

}  // namespace
}  // namespace digits

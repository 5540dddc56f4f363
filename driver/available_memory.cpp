/*
 * Reads small text files from the proc file system and the control group mount and boils them down
 * to two figures, the bytes held and the bytes still to be had. Each source gives an optional
 * number, and an absent one leaves the running minimum, which starts at kUnlimited, as it was. The
 * parsers take string views and do no file access; the views point into strings their callers keep
 * alive during the call.
 */
#include "driver/available_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace digits {

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Decimal digits at the start of `text` after blanks; nothing when there are none or they
// overflow. `rest` is left just after them.
std::optional<std::uint64_t> leading_number(std::string_view text, std::string_view& rest) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t first = i;
    std::uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        // Tested before multiplying, since n * 10 + digit would wrap silently. With n =
        // 1844674407370955161 a next digit 5 passes and gives exactly 2^64 - 1, while a 6 is
        // rejected.
        if (n > (kUnlimited - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    // On either failure `rest` keeps what the caller had in it, an empty view in both callers.
    if (i == first) return std::nullopt;
    rest = text.substr(i);
    return n;
}

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file yields an empty string, not nothing: inserting no characters sets failbit on
    // `text`, not on `in`.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// One line after another, without their newlines.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        // min turns npos into the size, so a last line without a newline is visited too.
        // "a\n\nb\n" gives "a", "" and "b", with no empty line after the final newline.
        const std::size_t end = std::min(text.find('\n'), text.size());
        visit(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// limit - usage for one group directory: nothing when it sets no limit (or cannot be read).
std::optional<std::uint64_t> group_room(const std::string& dir, const char* limit_file, const char* usage_file) {
    const auto limit_text = read_text(dir + "/" + limit_file);
    if (!limit_text) return std::nullopt;
    const auto limit = cgroup_number(*limit_text);
    if (!limit) return std::nullopt;
    const auto usage_text = read_text(dir + "/" + usage_file);
    const auto usage = usage_text ? cgroup_number(*usage_text) : std::nullopt;
    // An unreadable usage counts as 0, so the whole limit is then taken as room.
    const std::uint64_t used = usage.value_or(0);
    // Usage can exceed the limit, where the unsigned difference would wrap to a huge room.
    return *limit > used ? *limit - used : 0;
}

// The smallest room of the group at `path` under `root` and of every group above it.
std::uint64_t hierarchy_room(const std::string& root, std::string path, const char* limit_file,
                             const char* usage_file) {
    // For "/a/b" this looks at root/a/b, then root/a, and stops without reading `root` itself.
    // `path` must be empty or start with '/', which cgroup_line_path ensures; otherwise rfind
    // would find nothing and erase would throw. A group without a limit does not end the walk, as
    // one above it may have one.
    std::uint64_t room = kUnlimited;
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path.empty() || path == "/") break;
        if (const auto r = group_room(root + path, limit_file, usage_file)) room = std::min(room, *r);
        path.erase(path.rfind('/'));
    }
    return room;
}

// Splits each line at its first two colons only, so the path may itself contain colons. The first
// matching line wins.
std::optional<std::string> cgroup_line_path(std::string_view proc_cgroup, bool unified) {
    std::optional<std::string> found;
    for_each_line(proc_cgroup, [&](std::string_view line) {
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) return;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) return;
        const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/' || found) return;
        if (unified) {
            if (id == "0" && controllers.empty()) found = std::string(path);
            return;
        }
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            // Whole names are compared, so a controller whose name merely contains "memory" does
            // not match.
            if (rest.substr(0, comma) == "memory") found = std::string(path);
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    });
    return found;
}

}  // namespace

std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view field) {
    std::optional<std::uint64_t> bytes;
    for_each_line(text, [&](std::string_view line) {
        // The colon must follow at once, so a field name that is only the start of a longer one is
        // passed over. A malformed line leaves `bytes` empty, and a later line may still supply
        // it.
        if (bytes || !line.starts_with(field) || line.substr(field.size(), 1) != ":") return;
        std::string_view rest;
        const auto kib = leading_number(line.substr(field.size() + 1), rest);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // The bound keeps the product within 64 bits. "MemAvailable:  123456 kB" gives 126418944.
        if (kib && rest == "kB" && *kib <= kUnlimited / 1024) bytes = *kib * 1024;
    });
    return bytes;
}

std::optional<std::string> unified_cgroup(std::string_view proc_cgroup) { return cgroup_line_path(proc_cgroup, true); }

std::optional<std::string> memory_cgroup_v1(std::string_view proc_cgroup) {
    return cgroup_line_path(proc_cgroup, false);
}

std::optional<std::uint64_t> cgroup_number(std::string_view text) {
    std::string_view rest;
    const auto n = leading_number(text, rest);
    // One final newline is accepted, as in "4096\n"; anything else after the digits makes the text
    // malformed.
    if (!n || !(rest.empty() || rest == "\n")) return std::nullopt;
    return n;
}

Availability available_memory(const MemorySources& sources) {
    std::uint64_t room = kUnlimited;
    if (const auto meminfo = read_text(sources.proc + "/meminfo"))
        if (const auto available = kilobyte_field(*meminfo, "MemAvailable")) room = std::min(room, *available);

    // Both lookups run, because a process can be listed in the unified hierarchy and in a v1
    // memory hierarchy at once.
    if (const auto groups = read_text(sources.proc + "/self/cgroup")) {
        if (const auto path = unified_cgroup(*groups)) {
            // A hybrid system mounts the unified hierarchy below the v1 ones.
            const std::string hybrid = sources.cgroup + "/unified";
            // The cgroup.controllers file marks the root of a unified hierarchy: hybrid means it
            // is missing at the mount point but present under "unified".
            const bool is_hybrid = !read_text(sources.cgroup + "/cgroup.controllers") &&
                                   read_text(hybrid + "/cgroup.controllers").has_value();
            room = std::min(room, hierarchy_room(is_hybrid ? hybrid : sources.cgroup, *path, "memory.max",
                                                 "memory.current"));
        }
        if (const auto path = memory_cgroup_v1(*groups))
            room = std::min(room, hierarchy_room(sources.cgroup + "/memory", *path, "memory.limit_in_bytes",
                                                 "memory.usage_in_bytes"));
    }
    const auto status = read_text(sources.proc + "/self/status");
    return {status ? kilobyte_field(*status, "VmRSS").value_or(0) : 0, room};
}

Availability available_address_space(const MemorySources& sources) {
    const auto status = read_text(sources.proc + "/self/status");
    const std::uint64_t mapped = status ? kilobyte_field(*status, "VmSize").value_or(0) : 0;
    // Stays unlimited when no override is given and getrlimit fails or reports no limit.
    std::uint64_t limit = kUnlimited;
    if (sources.address_limit) {
        limit = *sources.address_limit;
    } else if (rlimit r; ::getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
        limit = r.rlim_cur;
    }
    // Returned before the subtraction, so that "no limit" remains exactly UINT64_MAX for the
    // caller.
    if (limit == kUnlimited) return {mapped, kUnlimited};
    return {mapped, limit > mapped ? limit - mapped : 0};
}

}  // namespace digits

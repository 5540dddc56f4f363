// The result file where the environment works against it: limits, full disks, signals, other
// runs, closed descriptors, foreign files and little memory. In every case the program must say
// what happened with its exit code and message, keep the earlier result byte for byte unless it
// wrote a complete new one, and leave no temporary.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/program_runner.h"
#include "support/reference.h"

namespace digits {
namespace {

using namespace test;

// An earlier result that no run writes: any change to it shows.
std::string earlier_result() {
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) text += "earlier result " + std::to_string(i) + "\n";
    return text;
}

void close_directory(const fs::path& dir) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void limit_file_size(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The pid holding a flock() on `path`, from /proc/locks, or 0.
pid_t flock_holder(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string inode(1, ':');  // ":INODE " ends the device:inode field
    inode += std::to_string(st.st_ino);
    inode += ' ';
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") == std::string::npos || line.find(inode) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id, kind, mode, access;
        pid_t pid = 0;
        fields >> id >> kind >> mode >> access >> pid;
        return pid;
    }
    return 0;
}

class HostileEnvironment : public Program {
public:
    void TearDown() override {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        Program::TearDown();
    }

    // A fresh, empty working directory for the next case.
    void reset() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        mounted_ = false;
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
        fs::create_directory(dir_);
    }

    // Mounts a small file system on the working directory, in a mount namespace of this test
    // process alone; false where we may not (not root, no namespaces).
    bool mount_small_disk(const char* size) {
        static const bool own_namespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const std::string options = std::string("size=") + size + ",mode=0777";
        mounted_ = own_namespace && ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted_;
    }

    // Fills the disk under the working directory until at most `left` bytes remain.
    void fill_disk(std::size_t left) {
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        const std::string page(4096, 'f');
        while (true) {
            struct ::statvfs vfs;
            if (::statvfs(dir_.c_str(), &vfs) != 0 || vfs.f_bavail * vfs.f_frsize <= left) break;
            filler.write(page.data(), page.size());
            filler.flush();
            if (!filler) break;
        }
    }

    // Waits until a temporary appears beside the result (the run has opened it).
    bool wait_for_temporary() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : files())
                if (name.starts_with("exp1.txt.tmp-")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool wait_for_lock(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (flock_holder(dir_ / "exp1.txt") == pid) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    bool mounted_ = false;
};

// A second run while a first one holds the lock on exp1.txt; returns the second's outcome. A run
// of 250,000 digits ends in milliseconds, too fast to be caught by polling: the first one's
// standard output is a pipe filled beforehand, so it blocks at its first line (computed, the
// lock held) until the pipe is drained after the second run.
Outcome run_beside_a_held_run(HostileEnvironment& t, const std::function<void()>& prepare) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const std::string page(4096, 'x');
    while (::write(ends[1], page.data(), page.size()) > 0) {}
    while (::write(ends[1], "x", 1) == 1) {}  // writes of a page are all or nothing: fill the rest
    ::fcntl(ends[1], F_SETFL, 0);
    ::fcntl(ends[0], F_SETFL, 0);
    const pid_t first = t.start(
        {"2", "250000"},
        [&] {
            ::dup2(ends[1], 1);
            if (prepare) prepare();
        },
        DIGITS_PROGRAM, "-first");
    ::close(ends[1]);
    EXPECT_TRUE(t.wait_for_lock(first)) << "the first run took no lock";
    const Outcome second = t.run({"2", "100"}, prepare);
    std::string out;
    char chunk[4096];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) out.append(chunk, std::size_t(got));
    ::close(ends[0]);
    const Outcome r = t.finish(first, "-first");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(out.find("Writing result to file exp1.txt ...\n"), std::string::npos) << "the first run's output";
    return second;
}

struct Case {
    const char* what;
    // Prepares the working directory after the earlier result is written; a non-empty return
    // is the reason the case cannot be run here.
    std::function<std::string(HostileEnvironment&)> arrange;
    // Runs the program (in the child: `prepare` before exec) and returns what is checked.
    std::function<Outcome(HostileEnvironment&)> act;
    int status;                         // expected exit code, or -1 for a signal
    int signal;
    std::string err;                    // standard error, exactly
    bool progress;                      // both progress lines on standard output
    std::optional<std::size_t> digits;  // a new result of this many digits of exp(1), else the earlier
    std::vector<std::string> also;      // files expected beside exp1.txt
};

constexpr int kTimeLimit = 120;  // seconds: a run that blocks ends by SIGALRM instead of hanging

std::function<Outcome(HostileEnvironment&)> runs(std::vector<std::string> args,
                                                 std::function<void()> prepare = {}) {
    return [args, prepare](HostileEnvironment& t) {
        return t.run(args, [prepare] {
            ::alarm(kTimeLimit);
            if (prepare) prepare();
        });
    };
}

// Starts a long run, waits until its temporary exists (its result file is open), then sends `sig`.
std::function<Outcome(HostileEnvironment&)> signalled(int sig, std::function<void()> prepare = {}) {
    return [sig, prepare](HostileEnvironment& t) {
        const pid_t pid = t.start({"2", "50000000"}, [prepare] {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::alarm(kTimeLimit);
            if (prepare) prepare();
        });
        EXPECT_TRUE(t.wait_for_temporary()) << "no temporary appeared";
        ::kill(pid, sig);
        return t.finish(pid);
    };
}

std::string none(HostileEnvironment&) { return ""; }

// A 64 KiB disk holding the earlier result, filled until at most `left` bytes are free.
std::function<std::string(HostileEnvironment&)> disk_left(std::size_t left) {
    return [left](HostileEnvironment& t) {
        if (!t.mount_small_disk("64k")) return std::string("cannot mount a small file system");
        write_file(t.dir_ / "exp1.txt", earlier_result());
        t.fill_disk(left);
        return std::string();
    };
}

// The refusal before computing of a result the disk cannot hold (in whole blocks).
std::string short_of_space(std::uint64_t needed, std::uint64_t free) {
    return "digits: cannot write exp1.txt: it needs " + std::to_string(needed) +
           " bytes of free space, its file system has " + std::to_string(free) + "\n";
}

std::string closed(HostileEnvironment& t) {
    fs::permissions(t.dir_ / "exp1.txt", fs::perms::all);
    close_directory(t.dir_);  // as root, the runs drop privileges to be kept out of it
    return "";
}

std::vector<Case> cases() {
    const std::string too_large = "digits: cannot write exp1.txt: File too large\n";
    const std::string no_space = "digits: cannot write exp1.txt: No space left on device\n";
    const std::string busy = "digits: cannot create exp1.txt: another run is writing it\n";
    const std::string not_regular = "digits: cannot create exp1.txt: not a regular file\n";
    std::vector<Case> table = {
        {"file-size limit, SIGXFSZ at its default action", none,
         runs({"2", "20000"}, [] { limit_file_size(4096); }), 1, 0, too_large, true, {}, {}},
        {"file-size limit, SIGXFSZ ignored by the caller", none,
         runs({"2", "20000"}, [] { ::signal(SIGXFSZ, SIG_IGN); limit_file_size(4096); }), 1, 0, too_large, true, {}, {}},
        {"in place, file-size limit", closed,
         runs({"2", "20000"}, [] { drop_privileges(); limit_file_size(4096); }), 1, 0, too_large, true, {}, {}},
        {"in place, file-size limit below the earlier result", closed,
         runs({"2", "20000"}, [] { drop_privileges(); limit_file_size(1000); }), 1, 0, too_large, true, {}, {}},
        {"full disk, refused before computing", disk_left(4096),
         runs({"2", "20000"}), 1, 0, short_of_space(20480, 4096), false, {}, {"filler"}},
        // "2." and the digits, in 4096-byte blocks: five hold 20478 digits, not 20479.
        {"a disk with just the room for the result", disk_left(20480),
         runs({"2", "20478"}), 0, 0, "", true, 20478, {"filler"}},
        {"a disk one byte short of the result", disk_left(20480),
         runs({"2", "20479"}), 1, 0, short_of_space(24576, 20480), false, {}, {"filler"}},
        {"a disk that fills while computing",
         [](HostileEnvironment& t) {
             if (!t.mount_small_disk("4m")) return std::string("cannot mount a small file system");
             write_file(t.dir_ / "exp1.txt", earlier_result());
             return std::string();
         },
         [](HostileEnvironment& t) {
             const pid_t pid = t.start({"2", "2000000"}, [] { ::alarm(kTimeLimit); });
             EXPECT_TRUE(t.wait_for_temporary()) << "no temporary appeared";
             t.fill_disk(4096);
             return t.finish(pid);
         },
         1, 0, no_space, true, {}, {"filler"}},
        {"in place, full disk",
         [](HostileEnvironment& t) {
             if (!t.mount_small_disk("64k")) return std::string("cannot mount a small file system");
             write_file(t.dir_ / "exp1.txt", earlier_result());
             t.fill_disk(4096);
             closed(t);
             return std::string();
         },
         runs({"2", "20000"}, drop_privileges), 1, 0, short_of_space(16384, 4096), false, {}, {"filler"}},
        {"in place, full disk, a shorter result fits in the earlier one's blocks",
         [](HostileEnvironment& t) {
             if (!t.mount_small_disk("64k")) return std::string("cannot mount a small file system");
             write_file(t.dir_ / "exp1.txt", earlier_result());
             t.fill_disk(0);
             closed(t);
             return std::string();
         },
         runs({"2", "1000"}, drop_privileges), 0, 0, "", true, 1000, {"filler"}},
        {"closed standard output",
         none, runs({"2", "100"}, [] { ::close(1); }), 0, 0, "", false, 100, {}},
        {"closed standard input, output and error",
         none, runs({"2", "100"}, [] { ::close(0); ::close(1); ::close(2); }), 0, 0, "", false, 100, {}},
        {"closed standard output, in place",
         closed, runs({"2", "100"}, [] { drop_privileges(); ::close(1); }), 0, 0, "", false, 100, {}},
        {"a FIFO",
         [](HostileEnvironment& t) {
             fs::rename(t.dir_ / "exp1.txt", t.root_ / "earlier");
             return ::mkfifo((t.dir_ / "exp1.txt").c_str(), 0666) == 0 ? "" : "cannot make a FIFO";
         },
         runs({"2", "100"}), 1, 0, not_regular, false, {}, {}},
        {"a link to a FIFO",
         [](HostileEnvironment& t) {
             fs::rename(t.dir_ / "exp1.txt", t.root_ / "earlier");
             if (::mkfifo((t.root_ / "fifo").c_str(), 0666) != 0) return "cannot make a FIFO";
             fs::create_symlink(t.root_ / "fifo", t.dir_ / "exp1.txt");
             return "";
         },
         runs({"2", "100"}), 1, 0, not_regular, false, {}, {}},
        {"a link to a device",
         [](HostileEnvironment& t) {
             fs::rename(t.dir_ / "exp1.txt", t.root_ / "earlier");
             fs::create_symlink("/dev/null", t.dir_ / "exp1.txt");
             return "";
         },
         runs({"2", "100"}), 1, 0, not_regular, false, {}, {}},
        {"a sticky directory holding another user's writable result",
         [](HostileEnvironment& t) {
             if (::geteuid() != 0) return "needs root to run as another user";
             fs::permissions(t.dir_ / "exp1.txt", fs::perms::all);
             fs::permissions(t.dir_, fs::perms::all | fs::perms::sticky_bit);
             return "";
         },
         runs({"2", "100"}, drop_privileges), 0, 0, "", true, 100, {}},
        {"a stale temporary of a process that is gone, beside one of a live process",
         [](HostileEnvironment& t) {
             const pid_t gone = ::fork();
             if (gone == 0) ::_exit(0);
             ::waitpid(gone, nullptr, 0);
             write_file(t.dir_ / ("exp1.txt.tmp-" + std::to_string(gone) + "-Ab3dEf"), "stale");
             write_file(t.dir_ / ("exp1.txt.tmp-" + std::to_string(::getpid()) + "-Ab3dEf"), "live");
             return "";
         },
         runs({"2", "100"}), 0, 0, "", true, 100, {"exp1.txt.tmp-" + std::to_string(::getpid()) + "-Ab3dEf"}},
        {"the temporary of a run killed outright, removed by the next run", none,
         [](HostileEnvironment& t) {
             const pid_t pid = t.start({"2", "50000000"});
             EXPECT_TRUE(t.wait_for_temporary()) << "no temporary appeared";
             ::kill(pid, SIGKILL);
             EXPECT_EQ(t.finish(pid).signal, SIGKILL);
             EXPECT_EQ(t.files().size(), 2u);
             EXPECT_EQ(t.result("exp1.txt"), earlier_result());
             return t.run({"2", "100"});
         },
         0, 0, "", true, 100, {}},
        {"two runs at once", none,
         [](HostileEnvironment& t) { return run_beside_a_held_run(t, {}); },
         1, 0, busy, false, 250000, {}},
        {"two runs at once, in place", closed,
         [](HostileEnvironment& t) { return run_beside_a_held_run(t, drop_privileges); },
         1, 0, busy, false, 250000, {}},
        {"in place, stopped while computing",
         closed,
         [](HostileEnvironment& t) {
             const pid_t pid = t.start({"2", "50000000"}, drop_privileges);
             EXPECT_TRUE(t.wait_for_lock(pid)) << "the run took no lock";
             ::kill(pid, SIGTERM);
             return t.finish(pid);
         },
         -1, SIGTERM, "", false, {}, {}},
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGVTALRM, SIGUSR1, SIGUSR2, SIGPIPE})
        table.push_back({strsignal(sig), none, signalled(sig), -1, sig, "", false, {}, {}});
    // Standard output a pipe nobody reads: the first progress line raises SIGPIPE.
    table.push_back({"standard output a pipe without a reader", none,
                     runs({"2", "1000"}, [] {
                         int ends[2];
                         if (::pipe(ends) != 0) ::_exit(125);
                         ::close(ends[0]);
                         ::dup2(ends[1], 1);
                     }),
                     -1, SIGPIPE, "", false, {}, {}});
    // An ignored signal stays ignored: the run goes on and is then stopped by another.
    table.push_back({"SIGHUP ignored by the caller (nohup)", none,
                     [](HostileEnvironment& t) {
                         const pid_t pid = t.start({"2", "50000000"}, [] { ::signal(SIGHUP, SIG_IGN); });
                         EXPECT_TRUE(t.wait_for_temporary()) << "no temporary appeared";
                         ::kill(pid, SIGHUP);
                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                         ::kill(pid, SIGTERM);
                         return t.finish(pid);
                     },
                     -1, SIGTERM, "", false, {}, {}});
    return table;
}

TEST_F(HostileEnvironment, EarlierResultSurvivesAndNoTemporaryStays) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        reset();
        write_file(dir_ / "exp1.txt", earlier_result());
        if (const std::string why = c.arrange(*this); !why.empty()) {
            std::cout << "[ skipped  ] " << c.what << ": " << why << std::endl;
            continue;
        }
        const Outcome r = c.act(*this);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.err, c.err);
        if (c.progress) {
            EXPECT_TRUE(progress_lines(r.out, "exp1.txt"));
        } else if (c.status != 0 || c.signal != 0) {
            EXPECT_EQ(r.out, "");
        }
        std::vector<std::string> expected{"exp1.txt"};
        expected.insert(expected.end(), c.also.begin(), c.also.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected);
        if (!fs::is_regular_file(dir_ / "exp1.txt")) {  // the earlier result moved aside
            EXPECT_EQ(read_file(root_ / "earlier"), earlier_result());
        } else if (c.digits) {
            EXPECT_EQ(result("exp1.txt"), expected_text("exp1", *c.digits));
        } else {
            EXPECT_EQ(result("exp1.txt"), earlier_result());
        }
    }
}

// Too little address space for the program's own allocations (not the library's): every limit
// from where the program can no longer start to where it succeeds ends in the library's report
// of an exhausted heap, in the refusal before work (where the memory estimate exceeds the
// room), or in success, never in an abort; and the earlier result stays.
// The limits step by 16 KiB: the window where the heap is exhausted before the estimate can
// refuse is about 100 KiB wide, and where it lies moves with the program's size.
// (The sanitizers' own start-up needs far more address space.)
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(HostileEnvironment, TinyAddressSpaceIsReportedAsOutOfMemory) {
    bool out_of_memory_seen = false, success_seen = false;
    for (rlim_t kib = 4096; kib <= 16384 && !success_seen; kib += 16) {
        SCOPED_TRACE(testing::Message() << kib << " KiB");
        reset();
        write_file(dir_ / "exp1.txt", earlier_result());
        const Outcome r = run({"2", "100"}, [kib] {
            const rlimit limit{kib << 10, kib << 10};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        if (r.status == 127) continue;  // the loader could not map the program
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(files(), std::vector<std::string>{"exp1.txt"});
        if (r.status == 0) {
            success_seen = true;
            EXPECT_EQ(result("exp1.txt"), expected_text("exp1", 100));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(result("exp1.txt"), earlier_result());
        if (r.err.starts_with("digits: exp(1) to 100 digits needs about ")) continue;
        EXPECT_TRUE(r.err.starts_with("Out of memory!(") && r.err.ends_with(")\n")) << r.err;
        out_of_memory_seen = true;
    }
    EXPECT_TRUE(out_of_memory_seen);
    EXPECT_TRUE(success_seen);
}
#endif

}  // namespace
}  // namespace digits

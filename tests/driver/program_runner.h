// Running the program as a user runs it: in a fresh directory, with its arguments, reading its
// exit code, its two output streams and the files it leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace digits::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
    int status = -1;  // exit code, or -1 when a signal ended the program
    int signal = 0;
    std::string out, err;
};

// A fresh working directory for each test, and the program run in it.
class Program : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "digits-program-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }

    // Starts the program with argv = {name, args...} in the working directory; `prepare` runs in
    // the child just before exec (limits, privileges). The streams go to files beside the
    // directory, so that the directory holds only what the program writes.
    // `path` is the executable (digits unless a test names another), `name` its argv[0].
    pid_t start(const std::vector<std::string>& args, const std::function<void()>& prepare = {},
                const std::string& name = DIGITS_PROGRAM, const std::string& tag = "",
                const std::string& path = DIGITS_PROGRAM) {
        std::vector<std::string> argv_text{name};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        const std::string out = (root_ / ("stdout" + tag)).string(), err = (root_ / ("stderr" + tag)).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
            if (prepare) prepare();
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    Outcome finish(pid_t pid, const std::string& tag = "") {
        Outcome r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out = read_file(root_ / ("stdout" + tag));
        r.err = read_file(root_ / ("stderr" + tag));
        return r;
    }

    Outcome run(const std::vector<std::string>& args, const std::function<void()>& prepare = {}) {
        return finish(start(args, prepare));
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string result(const std::string& file) const { return read_file(dir_ / file); }

    fs::path root_, dir_;
};

inline const char kUsageTail[] = " <constant> <digits>\n1: pi\n2: exp(1)\n3: zeta(3)\n4: gamma\n5: ln(2)\n";

// Both progress lines, in order, and nothing else; the seconds in the stream's default format.
inline ::testing::AssertionResult progress_lines(const std::string& out, const std::string& file) {
    const std::string first = "Computing time [s] = ", second = "Writing result to file " + file + " ...\n";
    const auto end = out.find('\n');
    bool ok = end != std::string::npos && out.starts_with(first) && out.substr(end + 1) == second;
    if (ok) {
        const std::string seconds = out.substr(first.size(), end - first.size());
        char* rest = nullptr;
        const double value = std::strtod(seconds.c_str(), &rest);
        std::ostringstream formatted;
        formatted << value;
        ok = !seconds.empty() && *rest == 0 && value >= 0 && formatted.str() == seconds;
    }
    if (!ok) return ::testing::AssertionFailure() << "standard output was \"" << out << "\"";
    return ::testing::AssertionSuccess();
}

// Runs as the unprivileged user 65534 when started as root, where permissions would not stop a
// write.
inline void drop_privileges() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
}

}  // namespace digits::test

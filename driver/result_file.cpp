#include "driver/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace digits {

namespace {

// The temporary of the run in progress, for removal when the process ends without committing:
// through exit() (the library's error handler) or a terminating signal. A fixed buffer, since
// the signal handler may only call async-signal-safe functions.
char pending_temporary[4096];

void remove_pending_temporary() {
    if (pending_temporary[0] != 0) ::unlink(pending_temporary);
    pending_temporary[0] = 0;
}

extern "C" void remove_and_reraise(int sig) {
    remove_pending_temporary();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Creates a unique file from the pattern (mkstemp) and records it as the pending temporary. The
// stop signals are held back in between, so that none can end the process with the file made
// but not yet recorded.
int create_pending_temporary(std::string& pattern) {
    static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static const bool installed = [] {
        std::atexit(remove_pending_temporary);
        for (int sig : stop_signals)
            if (std::signal(sig, remove_and_reraise) == SIG_IGN) std::signal(sig, SIG_IGN);
        return true;
    }();
    (void)installed;
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int sig : stop_signals) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    const int fd = ::mkstemp(pattern.data());
    const int error = errno;
    if (fd >= 0 && pattern.size() < sizeof pending_temporary)
        std::memcpy(pending_temporary, pattern.c_str(), pattern.size() + 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return fd;
}

// Mode of a newly created file: 0666 less the umask, as an ordinary open would give it.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// ---- DescriptorBuffer ----

DescriptorBuffer::DescriptorBuffer() : buffer_(1 << 20) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

bool DescriptorBuffer::write_all(const char* s, std::size_t n) {
    while (n > 0 && error_ == 0) {
        const ssize_t written = ::write(fd_, s, n);
        if (written < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        s += written;
        n -= std::size_t(written);
    }
    return error_ == 0;
}

bool DescriptorBuffer::drain() {
    if (truncate_ && error_ == 0 && ::ftruncate(fd_, 0) != 0) error_ = errno;
    truncate_ = false;
    const bool ok = write_all(pbase(), std::size_t(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
    if (n <= epptr() - pptr()) {
        std::memcpy(pptr(), s, std::size_t(n));
        pbump(int(n));
        return n;
    }
    // Long pieces go straight to the file after what is buffered.
    if (!drain() || !write_all(s, std::size_t(n))) return 0;
    return n;
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

// ---- ResultFile ----

ResultFile::ResultFile(std::string name)
    : name_(std::move(name)), target_(name_), stream_(&buffer_) {}

ResultFile::~ResultFile() { discard(); }

bool ResultFile::fail(const char* what, int err) {
    error_ = std::string("cannot ") + what + " " + name_ + ": " + std::strerror(err);
    discard();
    return false;
}

void ResultFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    pending_temporary[0] = 0;
}

bool ResultFile::open_directly(int flags) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | flags, 0666);
    if (fd_ < 0) return fail("create", errno);
    buffer_.attach(fd_);
    return true;
}

bool ResultFile::open_in_place() {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return fail("create", errno);
    buffer_.attach(fd_);
    buffer_.truncate_before_writing();
    return true;
}

bool ResultFile::open() {
    struct stat link;
    if (::lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(name_.c_str(), nullptr);
        if (resolved == nullptr) return open_directly(O_CREAT);  // dangling: no earlier result to keep
        target_ = resolved;
        std::free(resolved);
    }
    struct stat existing;
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return fail("create", EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) return open_directly(0);
    if (exists && ::access(target_.c_str(), W_OK) != 0) return fail("create", errno);

    std::string pattern = target_ + ".tmpXXXXXX";  // beside the target, so rename() replaces it
    fd_ = create_pending_temporary(pattern);
    if (fd_ < 0) {
        // A directory we may not add to, holding a result we may rewrite: write it in place.
        if (exists && (errno == EACCES || errno == EPERM)) return open_in_place();
        return fail("create", errno);
    }
    temporary_ = pattern;
    buffer_.attach(fd_);
    // The replacement looks like the file an open with truncation would have left: an earlier
    // result's mode and owner (the owner only where the system lets us give it), else a new file's.
    if (::fchmod(fd_, exists ? existing.st_mode & 07777 : new_file_mode()) != 0) return fail("create", errno);
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        (void)!::fchown(fd_, existing.st_uid, existing.st_gid);
    return true;
}

bool ResultFile::commit() {
    stream_.flush();
    if (buffer_.error() != 0) return fail("write", buffer_.error());
    if (!stream_) return fail("write", EIO);
    if (!temporary_.empty() && ::fsync(fd_) != 0) return fail("write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("write", errno);
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("write", errno);
        temporary_.clear();
        pending_temporary[0] = 0;
    }
    return true;
}

}  // namespace digits

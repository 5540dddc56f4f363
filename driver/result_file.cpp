#include "driver/result_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "driver/unfinished_result.h"

namespace digits {

namespace {

// Mode of a newly created file: 0666 less the umask, as an ordinary open would give it.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries of `target` are TARGET.tmp-PID-XXXXXX; removes ours whose process is gone
// (a run killed outright, which could not remove its own). A live process of that number, ours
// or not, keeps its file.
void remove_stale_temporaries(const std::string& target) {
    const std::string directory = directory_of(target), prefix = base_of(target) + ".tmp-";
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* p = name + prefix.size();
        long pid = 0;
        while (*p >= '0' && *p <= '9' && pid < 1L << 30) pid = pid * 10 + (*p++ - '0');
        if (pid <= 0 || *p != '-' || std::strlen(p + 1) != 6) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = directory + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

// A sticky directory lets only the owner of a file (or of the directory) rename over it: another
// user's result there can be rewritten but not replaced.
bool rename_forbidden(const std::string& target, const struct stat& existing) {
    struct stat dir;
    const uid_t me = ::geteuid();
    if (me == 0 || existing.st_uid == me) return false;
    return ::stat(directory_of(target).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && dir.st_uid != me;
}

// Extends the file from `from` to `to` bytes with its blocks allocated (zeros where the file
// system cannot allocate without writing). Returns 0 or the error.
int extend(int fd, off_t from, off_t to) {
    int r;
    while ((r = ::fallocate(fd, 0, from, to - from)) != 0 && errno == EINTR) {}
    if (r == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    static const char zeros[1 << 16] = {};
    while (from < to) {
        const ssize_t n = ::pwrite(fd, zeros, std::size_t(std::min<off_t>(to - from, sizeof zeros)), from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        from += n;
    }
    return 0;
}

}  // namespace

// ---- DescriptorBuffer ----

DescriptorBuffer::DescriptorBuffer() : buffer_(1 << 20) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

bool DescriptorBuffer::write_all(const char* s, std::size_t n) {
    if (n > 0 && error_ == 0 && first_write_ != nullptr) {
        first_write_();
        first_write_ = nullptr;
    }
    while (n > 0 && error_ == 0) {
        const ssize_t written = ::write(fd_, s, n);
        if (written < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        s += written;
        n -= std::size_t(written);
        written_ += written;
    }
    return error_ == 0;
}

bool DescriptorBuffer::drain() {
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

bool ResultFile::fail(const char* what, int err) { return fail(what, std::strerror(err)); }

bool ResultFile::fail(const char* what, const char* reason) {
    error_ = std::string("cannot ") + what + " " + name_ + ": " + reason;
    buffer_.refuse(EBADF);
    discard();
    return false;
}

// Whatever was not committed goes: the temporary, or a reservation beyond a result rewritten in
// place while none of its bytes has been overwritten.
void ResultFile::discard() {
    if (in_place_ && fd_ >= 0 && buffer_.written() == 0) (void)!::ftruncate(fd_, original_length_);
    if (fd_ >= 0) ::close(fd_);
    if (lock_fd_ >= 0 && lock_fd_ != fd_) ::close(lock_fd_);
    fd_ = lock_fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    clear_record();
}

bool ResultFile::open() {
    struct stat link;
    if (::lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(name_.c_str(), nullptr);
        if (resolved == nullptr) {
            if (errno == ENOENT) return open_dangling_link();
            return fail("create", errno);
        }
        target_ = resolved;
        std::free(resolved);
    }
    struct stat existing;
    if (::stat(target_.c_str(), &existing) == 0) return open_existing(existing);
    if (errno != ENOENT) return fail("create", errno);

    remove_stale_temporaries(target_);
    std::string pattern = target_ + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    fd_ = create_recorded_temporary(pattern);
    if (fd_ < 0) return fail("create", errno);
    temporary_ = pattern;
    buffer_.attach(fd_);
    if (::fchmod(fd_, new_file_mode()) != 0) return fail("create", errno);
    return true;
}

bool ResultFile::open_existing(const struct stat& existing) {
    if (S_ISDIR(existing.st_mode)) return fail("create", EISDIR);
    if (!S_ISREG(existing.st_mode)) return fail("create", "not a regular file");
    if (::access(target_.c_str(), W_OK) != 0) return fail("create", errno);
    // Without blocking, should it have become a pipe since; and without truncating.
    lock_fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lock_fd_ < 0) return fail("create", errno);
    struct stat now;
    if (::fstat(lock_fd_, &now) != 0) return fail("create", errno);
    if (!S_ISREG(now.st_mode)) return fail("create", "not a regular file");
    // Another run writing the same result would interleave with this one: refuse at once (it may
    // take hours). A file system without locks (ENOLCK) goes unguarded.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail("create", "another run is writing it");

    remove_stale_temporaries(target_);
    if (rename_forbidden(target_, now)) return rewrite_in_place(now.st_size);
    std::string pattern = target_ + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    fd_ = create_recorded_temporary(pattern);
    if (fd_ < 0) {
        // A directory we may not add to, holding a result we may rewrite.
        if (errno == EACCES || errno == EPERM) return rewrite_in_place(now.st_size);
        return fail("create", errno);
    }
    temporary_ = pattern;
    buffer_.attach(fd_);
    // The replacement looks like the file an open with truncation would have left: the earlier
    // result's mode and owner (the owner only where the system lets us give it).
    if (::fchmod(fd_, now.st_mode & 07777) != 0) return fail("create", errno);
    if (now.st_uid != ::geteuid() || now.st_gid != ::getegid()) (void)!::fchown(fd_, now.st_uid, now.st_gid);
    return true;
}

// A dangling link: there is no earlier result to keep; the file is made where the link points.
bool ResultFile::open_dangling_link() {
    lock_fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) return fail("create", errno);
    struct stat now;
    if (::fstat(lock_fd_, &now) != 0) return fail("create", errno);
    if (!S_ISREG(now.st_mode)) return fail("create", "not a regular file");
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail("create", "another run is writing it");
    return rewrite_in_place(now.st_size);
}

bool ResultFile::rewrite_in_place(off_t length) {
    fd_ = lock_fd_;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail("create", errno);
    in_place_ = true;
    original_length_ = length;
    record_in_place(fd_, length);
    buffer_.attach(fd_);
    buffer_.on_first_write(mark_overwriting);
    return true;
}

bool ResultFile::reserve(std::uint64_t length) {
    if (fd_ < 0) return false;
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur)
        return fail("write", EFBIG);
    if (length > std::uint64_t(std::numeric_limits<off_t>::max())) return fail("write", EFBIG);
    if (in_place_) {
        if (off_t(length) <= original_length_) return true;
        if (const int err = extend(fd_, original_length_, off_t(length))) return fail("write", err);
        return true;
    }
    if (length == 0) return true;
    int err;
    while ((err = ::posix_fallocate(fd_, 0, off_t(length))) == EINTR) {}
    if (err != 0 && err != EOPNOTSUPP) return fail("write", err);
    return true;
}

bool ResultFile::check_space(std::uint64_t length) {
    if (fd_ < 0) return false;
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) != 0 || vfs.f_frsize == 0) return true;  // unknown: reserve() will tell
    // In whole blocks; the blocks kept for the superuser count only for the superuser.
    const std::uint64_t block = vfs.f_frsize;
    const std::uint64_t free_blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    const auto blocks = [block](std::uint64_t bytes) { return bytes / block + (bytes % block != 0); };
    std::uint64_t needed = blocks(length);
    if (in_place_) needed = needed > blocks(std::uint64_t(original_length_)) ? needed - blocks(std::uint64_t(original_length_)) : 0;
    if (needed <= free_blocks) return true;
    const std::string reason = "it needs " + std::to_string(needed * block) + " bytes of free space, its file system has " +
                               std::to_string(free_blocks * block);
    return fail("write", reason.c_str());
}

bool ResultFile::commit() {
    if (!error_.empty()) return false;
    stream_.flush();
    if (buffer_.error() != 0) return fail("write", buffer_.error());
    if (!stream_) return fail("write", EIO);
    // In place the earlier result may have been longer; a temporary may have been reserved longer.
    if (::ftruncate(fd_, buffer_.written()) != 0) return fail("write", errno);
    if (::fsync(fd_) != 0) return fail("write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (lock_fd_ == fd) lock_fd_ = -1;
    if (::close(fd) != 0) return fail("write", errno);
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("write", errno);
        temporary_.clear();
    }
    clear_record();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    return true;
}

}  // namespace digits

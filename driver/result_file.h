// The result file, written so that a failed run neither loses an earlier result nor goes unseen.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace digits {

// A stream buffer on a POSIX file descriptor that keeps the errno of the first failed write, so
// that the failure can be reported with the system's reason (a file stream does not keep it).
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer();
    void attach(int fd) { fd_ = fd; }
    // Called once, just before the first byte reaches the file.
    void on_first_write(void (*hook)()) { first_write_ = hook; }
    // Makes every later write fail with `err` (nothing more reaches the file).
    void refuse(int err) { if (error_ == 0) error_ = err; }
    int error() const { return error_; }   // 0 while every write succeeded
    off_t written() const { return written_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool write_all(const char* s, std::size_t n);
    bool drain();

    std::vector<char> buffer_;
    int fd_ = -1;
    int error_ = 0;
    off_t written_ = 0;
    void (*first_write_)() = nullptr;
};

// The digits are written under a temporary name beside the result file and renamed over it only
// when complete, flushed and closed; a failed run removes the temporary (also when the library
// ends the process or a signal stops it) and the earlier result stays. A result name that is a
// symbolic link replaces the link's target, as an ordinary open would write through it. Anything
// but a regular file (a pipe, a device) is refused.
//
// Where no temporary may be made or renamed over the result (a directory we may not add to, or a
// sticky directory holding another user's writable result), the result is rewritten in place:
// its whole length is reserved first and the limits checked, so that a full disk or a file-size
// limit is met before its first byte is overwritten; only a failure during the write itself
// (a kill, an I/O error) loses it.
//
// Runs on the same existing result exclude each other: the second is refused at once.
// Temporaries are named NAME.tmp-PID-XXXXXX; one whose process is gone (killed outright) is
// removed by the next run on the same result.
//
// Use: open() and check_space() before computing, so that an unwritable location or a disk too
// small is reported before any work; then reserve() the length, write to stream() and commit(). On failure, error() holds
// "cannot create NAME: reason" or "cannot write NAME: reason".
class ResultFile {
public:
    explicit ResultFile(std::string name);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool open();
    // Before computing: false (with error()) when the file system of the result has less free
    // space than a result of `length` bytes needs: all of it for a temporary (the earlier result
    // stays beside it until the rename), its growth beyond the earlier result in place.
    bool check_space(std::uint64_t length);
    // Reserves `length` bytes, the length of what will be written; false (with error()) when
    // they cannot be had, and then nothing is written.
    bool reserve(std::uint64_t length);
    std::ostream& stream() { return stream_; }
    bool commit();
    const std::string& error() const { return error_; }

private:
    bool open_existing(const struct stat& existing);
    bool open_dangling_link();
    bool rewrite_in_place(off_t length);
    bool fail(const char* what, int err);
    bool fail(const char* what, const char* reason);
    void discard();

    std::string name_;       // as given, for messages
    std::string target_;     // the file finally written (a link's target)
    std::string temporary_;  // empty when writing straight into the target
    int fd_ = -1;            // what the digits go to
    int lock_fd_ = -1;       // the earlier result, locked against other runs (may be fd_)
    bool in_place_ = false;
    off_t original_length_ = 0;  // of a result rewritten in place
    DescriptorBuffer buffer_;
    std::ostream stream_;
    std::string error_;
};

}  // namespace digits

// The result file, written so that a failed run neither loses an earlier result nor goes unseen.
#pragma once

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
    // Empties the file just before the first write (a result rewritten in place survives a run
    // that fails before its digits are written).
    void truncate_before_writing() { truncate_ = true; }
    int error() const { return error_; }  // 0 while every write succeeded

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
    bool truncate_ = false;
};

// The digits are written under a temporary name beside the result file and renamed over it only
// when complete, flushed and closed; a failed run removes the temporary (also when the library
// ends the process or a signal stops it) and the earlier result stays. A result name that is a
// symbolic link replaces the link's target, as an ordinary open would write through it; a target
// that is not a regular file (a device, a pipe) is written directly, and so is a result we may
// rewrite in a directory we may not add to, emptied only when its digits are written.
//
// Use: open() before computing, so that an unwritable location is reported before any work;
// then write to stream() and commit(). On failure, error() holds "cannot create NAME: reason" or
// "cannot write NAME: reason".
class ResultFile {
public:
    explicit ResultFile(std::string name);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool open();
    std::ostream& stream() { return stream_; }
    bool commit();
    const std::string& error() const { return error_; }

private:
    bool open_directly(int flags);
    bool open_in_place();
    bool fail(const char* what, int err);
    void discard();

    std::string name_;       // as given, for messages
    std::string target_;     // the file finally written (a link's target)
    std::string temporary_;  // empty when writing straight into the target
    int fd_ = -1;
    DescriptorBuffer buffer_;
    std::ostream stream_;
    std::string error_;
};

}  // namespace digits

// A stream buffer that drops every character, so that a timed stream insertion costs only the
// conversion.
#pragma once

#include <streambuf>

namespace bench {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace bench

/*
 * Reads a whole result text into memory, checks the form of all of it, and only then cuts it to
 * the digits asked for. The comparison afterwards takes that cut text and a second one, and works
 * by position from the point in each, so it relies on the form checked here.
 */
#include "driver/result_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace digits {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool read_result_text(const std::string& name, std::size_t decimals, std::string& text, std::string& error) {
    // Read through the descriptor, so that every failure (a directory, say) comes with its reason.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    text.clear();
    int err = fd < 0 ? errno : 0;
    for (char chunk[1 << 16]; err == 0;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // An interrupted read leaves err at 0 and got at -1, so the loop simply reads again.
        if (got < 0 && errno != EINTR) err = errno;
        if (got == 0) break;
        if (got > 0) text.append(chunk, std::size_t(got));
    }
    if (fd >= 0) ::close(fd);
    if (err != 0) {
        error = "cannot read " + name + ": " + std::strerror(err);
        return false;
    }
    auto malformed = [&](const std::string& why) {
        error = name + " is malformed: " + why;
        return false;
    };
    // One line end goes; a second one stays and fails the digit check below.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
        text.pop_back();
    if (text.empty()) return malformed("it is empty");
    std::size_t i = 0;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == 0) return malformed("it does not start with the integer part");
    const std::size_t point = i;
    if (point == text.size() && decimals == 0) return true;
    // With "3" and 5 decimals, point equals the size; indexing there yields the terminating null,
    // so character 2 is reported.
    if (text[point] != '.') return malformed("character " + std::to_string(point + 1) + " is neither a digit nor the point");
    // The digits beyond those asked for are checked too.
    for (i = point + 1; i < text.size(); ++i)
        if (!is_digit(text[i]))
            return malformed("digit " + std::to_string(i - point) + " after the point is not a digit");
    const std::size_t held = text.size() - point - 1;
    if (held < decimals) {
        error = name + " holds " + std::to_string(held) + " digits, fewer than the " + std::to_string(decimals) +
                " asked for";
        return false;
    }
    text.resize(point + 1 + decimals);
    return true;
}

std::size_t first_difference(const std::string& found, const std::string& expected) {
    const std::size_t a = found.find('.'), b = expected.find('.');
    if (found.substr(0, a) != expected.substr(0, b)) return std::string::npos;
    // Needed for "3." against "3", which both stand for 0 digits.
    if (a == std::string::npos || b == std::string::npos) return 0;  // 0 digits: the integer parts decide
    std::size_t i = a + 1;
    while (i < found.size() && i < expected.size() && found[i] == expected[i]) ++i;
    if (i == found.size() && i == expected.size()) return 0;
    // For "3.15" against "3.14", a is 1 and i stops at 3, giving digit 2. When one text is a
    // prefix of the other, this is the first digit the shorter one lacks.
    return i - a;
}

}  // namespace digits

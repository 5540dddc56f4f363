// The library's error path: the exact line each error code prints on standard error, exit code 1,
// and every failure the storage, additive, shift and one-word operations report.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "natural/big_natural.h"
#include "support/gmp_support.h"
#include "value_checks.h"

// Under AddressSanitizer an impossible allocation must come back as null, as from the plain heap.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace digits::test {
namespace {

// A regular expression matching exactly `line` and its newline as the whole of standard error.
std::string exactly(const std::string& line) {
    std::string re = "^";
    for (char c : line) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re + "\n$";
}

const auto kExit1 = ::testing::ExitedWithCode(1);

TEST(ErrorHandler, StartsAsTheDefault) { EXPECT_EQ(error_handler, &default_error_handler); }

TEST(ErrorHandlerDeathTest, EachCodePrintsItsMessageThenTheLocation) {
    struct Case {
        int code;
        const char* where;
        const char* line;
    } cases[] = {
        {0, "value undefined!", "value undefined!"},
        {2, "(setsize)", "Out of memory!(setsize)"},
        {3, "(dec)", "Result negative (No Natural solution)!(dec)"},
        {4, "(div)", "Division by zero!(div)"},
        {5, "(div)", "Same location error!(div)"},
        {6, "(sqrt)", "Discriminant negative (No Real solution)!(sqrt)"},
        {7, "(x)", "Internal error!(x)"},
        {1, "(x)", "Internal error!(x)"},
        {-1, "(x)", "Internal error!(x)"},
        {1000, "", "Internal error!"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(default_error_handler(c.code, c.where), kExit1, exactly(c.line)) << c.code;
        // The member entry point goes through error_handler.
        EXPECT_EXIT(BigNatural().error(c.code, c.where), kExit1, exactly(c.line)) << c.code;
        // The throwing handler carries the same line, the code and the place.
        try {
            throwing_error_handler(c.code, c.where);
            ADD_FAILURE() << "no exception for " << c.code;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.line);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.where(), c.where);
        }
    }
}

TEST(ErrorHandler, TheThrowingHandlerLeavesTheOperationAsAStandardException) {
    ErrorHandler saved = error_handler;
    error_handler = &throwing_error_handler;
    BigNatural five(5u);
    try {
        five -= BigNatural(7u);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Result negative (No Natural solution)!(dec)");
    }
    EXPECT_THROW(raise_error(kDivisionByZero, "(div)"), Error);
    error_handler = saved;
}

// The error keeps its text in place: a location longer than its room is cut, never overrun.
TEST(ErrorHandler, TheErrorCutsALongLocation) {
    const std::string where(500, 'x');
    const Error e(kOutOfMemory, where.c_str());
    const std::string what = e.what();
    EXPECT_EQ(what.compare(0, 14, "Out of memory!"), 0);
    EXPECT_LT(what.size(), 200u);
    EXPECT_GT(what.size(), 100u);
    EXPECT_EQ(std::string(e.where()), what.substr(14));
    EXPECT_EQ(std::string(e.where()), where.substr(0, what.size() - 14));
    const Error none(kNegative, nullptr);
    EXPECT_STREQ(none.what(), "Result negative (No Natural solution)!");
    EXPECT_STREQ(none.where(), "");
    const Error copy = e;
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_STREQ(copy.where(), e.where());
}

TEST(ErrorHandlerDeathTest, AHandlerThatReturnsAborts) {
    EXPECT_DEATH(
        {
            error_handler = [](int, const char*) {};
            raise_error(kOutOfMemory, "(x)");
        },
        "");
}

int seen_code = -100;
std::string seen_where;

// A handler that records its arguments and leaves the failing operation by an exception.
void recording_handler(int code, const char* where) {
    seen_code = code;
    seen_where = where;
    throw 0;
}

TEST(ErrorHandler, OperationsReportThroughTheInstalledHandler) {
    ErrorHandler saved = error_handler;
    error_handler = &recording_handler;
    BigNatural five(5u);
    EXPECT_ANY_THROW(five -= BigNatural(7u));
    error_handler = saved;
    EXPECT_EQ(seen_code, int(kNegative));
    EXPECT_EQ(seen_where, "(dec)");
}

const std::string kNegativeLine = "Result negative (No Natural solution)!";

TEST(NegativeResultDeathTest, ReportsTheOperationThatWentBelowZero) {
    EXPECT_EXIT(
        {
            BigNatural x(5u);
            x -= BigNatural(7u);
        },
        kExit1, exactly(kNegativeLine + "(dec)"));
    EXPECT_EXIT(
        {
            BigNatural x = from_words({1, 0});
            x -= from_words({1, 1});
        },
        kExit1, exactly(kNegativeLine + "(dec)"));
    EXPECT_EXIT(
        {
            BigNatural x(0u);
            x -= 1u;
        },
        kExit1, exactly(kNegativeLine + "(dec)"));
    EXPECT_EXIT(
        {
            BigNatural x(0u);
            x.dec(x.msd + 1);
        },
        kExit1, exactly(kNegativeLine + "(dec)"));
    EXPECT_EXIT(
        {
            BigNatural x = from_words({3, 4});
            x -= from_words({1, 2, 3});
        },
        kExit1, exactly(kNegativeLine + "(sub)"));
    EXPECT_EXIT(
        {
            BigNatural x;
            x.sub(BigNatural(5u), BigNatural(7u));
        },
        kExit1, exactly(kNegativeLine + "(sub)"));
    EXPECT_EXIT(
        {
            BigNatural x;
            x.sub(from_words({3, 4}), from_words({1, 2, 3}));
        },
        kExit1, exactly(kNegativeLine + "(sub)"));
    EXPECT_EXIT(
        {
            BigNatural b(7u);
            b.sub(BigNatural(5u), b);
        },
        kExit1, exactly(kNegativeLine + "(sub)"));
    EXPECT_EXIT(
        {
            BigNatural b = from_words({1, 2, 3});
            b.sub(from_words({3, 4}), b);
        },
        kExit1, exactly(kNegativeLine + "(sub)"));
    // a * d longer than the value, or its top carry left with no word to go into.
    EXPECT_EXIT(
        {
            BigNatural x = from_words({1, 2});
            x.mulsub(from_words({1, 2, 3}), 1);
        },
        kExit1, exactly(kNegativeLine + "(mulsub)"));
    EXPECT_EXIT(
        {
            BigNatural x = from_words({1, 2, 3});
            x.mulsub(from_words({1, 2, 3}), 2);
        },
        kExit1, exactly(kNegativeLine + "(mulsub)"));
    // The top carry fits the next word up only by borrowing past the top.
    EXPECT_EXIT(
        {
            BigNatural x = from_words({1, 0});
            x.mulsub(BigNatural(0xFFFFFFFFu), 0xFFFFFFFFu);
        },
        kExit1, exactly(kNegativeLine + "(dec)"));
}

TEST(ShiftCountDeathTest, CountsFrom2To31AreRejected) {
    for (Digit n : {0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EXIT(
            {
                BigNatural x(1u);
                x <<= n;
            },
            kExit1, exactly("Out of memory!(operator<<=)"));
    }
}

// Caps the address space a little above what the process uses, so that a huge block cannot be
// had whatever the machine's memory and overcommit policy.
void cap_address_space() {
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + (rlim_t(64) << 20);
    setrlimit(RLIMIT_AS, &limit);
}

TEST(OutOfMemoryDeathTest, FailedAllocationsNameTheirOperation) {
    const Digit huge = 0xFFFFFFF0u;
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x;
            x.setsize(huge);
        },
        kExit1, exactly("Out of memory!(setsize)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x;
            x.get_memory(huge);
        },
        kExit1, exactly("Out of memory!(get_memory)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x(1u);
            x.enlarge(huge);
        },
        kExit1, exactly("Out of memory!(enlarge)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x(1u);
            x.lmove(huge);
        },
        kExit1, exactly("Out of memory!(lmove)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x(1u);
            x <<= 0x7FFFFFFFu;  // 2^26 words
        },
        kExit1, exactly("Out of memory!(operator<<=)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            default_words = huge;
            BigNatural x;
        },
        kExit1, exactly("Out of memory!(default constructor)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x(1u, huge);
        },
        kExit1, exactly("Out of memory!(internal constructor)"));
    EXPECT_EXIT(
        {
            cap_address_space();
            BigNatural x(1u);
            BigNatural y(x, huge);
        },
        kExit1, exactly("Out of memory!(internal constructor)"));
}

}  // namespace
}  // namespace digits::test

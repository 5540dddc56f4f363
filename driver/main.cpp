// digits CONSTANT DIGITS: computes pi, exp(1), zeta(3), gamma or ln(2) to DIGITS decimal digits
// and writes them to pi.txt, exp1.txt, zeta3.txt, gamma.txt or ln2.txt.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "driver/available_memory.h"
#include "driver/check_setting.h"
#include "driver/command_line.h"
#include "driver/memory_estimate.h"
#include "driver/progress.h"
#include "driver/result_file.h"
#include "driver/runs.h"
#include "driver/standard_descriptors.h"
#include "driver/thread_setting.h"
#include "driver/unfinished_result.h"
#include "natural/thread_pool.h"

namespace {

// The step in progress, named in the report of an exhausted heap.
const char* place = "(start)";

int refuse(const std::string& message) {
    std::cerr << "digits: " << message << std::endl;
    return 1;
}

// With too little memory even to throw, the exception cannot be made and the runtime terminates
// without one: also an exhausted heap. Anything else ends as terminate would have.
[[noreturn]] void out_of_memory_or_abort() {
    const std::exception_ptr current = std::current_exception();
    bool heap = current == nullptr;
    try {
        if (current) std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        heap = true;
    } catch (...) {
    }
    if (heap) digits::default_error_handler(digits::kOutOfMemory, place);
    std::abort();
}

// Everything after start-up.
int run_program(int argc, char** argv) {
    using namespace digits;
    place = "(arguments)";
    if (argc != 3) {
        write_usage(std::cerr, argc > 0 && argv[0] != nullptr ? argv[0] : "digits");
        return 1;
    }
    std::string threads_error;
    const unsigned threads = thread_setting(std::getenv("DIGITS_THREADS"), threads_error);
    if (threads == 0) return refuse(threads_error);
    if (threads > 1) return_large_blocks();
    set_thread_count(threads);
    const ConstantEntry& constant = constant_entry(leading_integer(argv[1]));

    // Everything that can be refused is refused before the computation, which may take hours.
    const std::int64_t decimals = leading_integer(argv[2]);
    const std::uint64_t largest = constant.max_decimals();
    if (decimals < 0 || std::uint64_t(decimals) > largest)
        return refuse("digit count must be between 0 and " + std::to_string(largest) + " for " + constant.name);
    if (!apply_product_check_setting()) return refuse("DIGITS_PRODUCT_CHECKS must be on or off");
    const std::optional<bool> check_memory = memory_check_setting(std::getenv("DIGITS_MEMORY_CHECK"));
    if (!check_memory) return refuse("DIGITS_MEMORY_CHECK must be on or off");
    place = "(memory estimate)";
    const std::uint64_t count = std::uint64_t(decimals);
    if (*check_memory) {
        const std::uint64_t needed = estimated_growth(constant.number, count, threads);
        const Availability memory = available_memory(), address = available_address_space();
        if (needed > memory.room)
            return refuse(memory_shortage(constant.name, count, memory.held + needed, memory.held + memory.room));
        // Each further thread maps a stack and an arena: under an address-space limit, as many
        // threads as it holds (the pool, too, makes do with the threads it can start).
        const unsigned fitting = threads_within_address_space(constant.number, count, threads, address.room);
        if (fitting == 0) {
            const std::uint64_t mapped = address_space_growth(1, estimated_growth(constant.number, count, 1));
            return refuse(memory_shortage(constant.name, count, address.held + mapped, address.held + address.room));
        }
        if (fitting < threads) set_thread_count(fitting);
    }
    place = "(result file)";
    ResultFile file(constant.file);
    if (!file.open()) return refuse(file.error());
    // The integer part (one digit for every constant), "." and the digits.
    if (!file.check_space(2 + count)) return refuse(file.error());

    place = "(computing)";
    {
        ProgressLine progress(STDERR_FILENO);  // erased when the scope ends, before any message
        const ProgressScope scope(progress.sink());
        constant.run(std::uint64_t(decimals), constant.file, file);
    }
    place = "(result file)";
    if (!file.commit()) return refuse(file.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace digits;
    if (!open_standard_descriptors()) return 1;
    install_undo_handlers();
    // The library reports an exhausted heap itself; what the standard library allocates (strings,
    // streams, the write buffer) throws instead, and is reported the same way. The result file's
    // destructor has undone what it had begun by then (and exit() the rest).
    std::set_terminate(out_of_memory_or_abort);
    try {
        return run_program(argc, argv);
    } catch (const std::bad_alloc&) {
        default_error_handler(kOutOfMemory, place);
    }
}

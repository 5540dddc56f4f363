// An estimate of a run's peak memory, made before the run so that one the machine cannot hold
// is refused at once instead of failing after hours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace digits {

// The bytes a run of `constant` (the program's number: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma,
// 5 ln(2); any other pi) to `decimals` digits on `threads` threads adds at its peak to what the
// program holds resident at start-up. From the measured table in driver/memory_model.h.
std::uint64_t estimated_growth(int constant, std::uint64_t decimals, unsigned threads);

// The whole peak resident size of that run: the start-up size plus the growth.
std::uint64_t estimated_peak(int constant, std::uint64_t decimals, unsigned threads);

// The address space a thread beyond the first maps whatever it does: its stack and the guard
// page below it, of the C library's default size (std::thread cannot ask for another).
std::uint64_t thread_stack_reservation();

// The address space a run on `threads` threads maps at its peak beyond start-up, for its resident
// `growth`: that growth, a stack (`stack` bytes) for each other thread, and the arena the C
// library's allocator (glibc) reserves for each other thread at its first allocation: 64 MiB,
// little of it resident but all of it mapped, however short the run; plus 64 MiB more for the
// arena being made (it maps twice that to align it, then unmaps the excess). Only an
// address-space limit (ulimit -v) counts it.
std::uint64_t address_space_growth(unsigned threads, std::uint64_t growth,
                                   std::uint64_t stack = thread_stack_reservation());

// The most threads, at most `threads`, on which a run of `constant` to `decimals` digits fits
// `room` bytes of address space (address_space_growth of its estimated growth); 0 when not even
// one thread fits. Under an address-space limit a short run on many threads is mostly their
// stacks and arenas, so it runs on fewer rather than being refused.
unsigned threads_within_address_space(int constant, std::uint64_t decimals, unsigned threads, std::uint64_t room);

// An amount of memory for a message: "29.4 GB" (10^9 bytes, one decimal); below 1 GB in MB
// (10^6 bytes), "850.5 MB", where GB would read 0.9 or 0.0.
std::string memory_amount(std::uint64_t bytes);

// The refusal: "pi to 6000000000 digits needs about 29.4 GB of memory; 21.7 GB are available".
std::string memory_shortage(const char* name, std::uint64_t decimals, std::uint64_t needed, std::uint64_t available);

// The setting of the check from DIGITS_MEMORY_CHECK (nullptr: unset): unset or "on" checks,
// "off" runs whatever the estimate says (where it is known to be pessimistic, or swap would
// hold the rest); nothing for any other value.
std::optional<bool> memory_check_setting(const char* value);

}  // namespace digits

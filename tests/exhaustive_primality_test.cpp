// Checks is_prime at every one of the 2^32 values against a segmented sieve of Eratosthenes,
// spread over all cores.
#include "exercises.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t LIMIT = std::uint64_t{1} << 32;
// 2^20 divides 2^32 evenly into 4096 segments, so the last one ends exactly at LIMIT and low + i
// still fits in 32 bits.
constexpr std::uint64_t SEGMENT = std::uint64_t{1} << 20;
constexpr std::uint64_t PRIMES_BELOW_2_POW_32 = 203280221;

// The primes below 2^16, enough to sieve every segment below 2^32.
std::vector<std::uint32_t> sieving_primes()
{
    constexpr std::uint32_t BOUND = 1u << 16;
    std::vector<bool> composite(BOUND);
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = 2; n < BOUND; ++n) {
        if (composite[n])
            continue;
        primes.push_back(n);
        // Starting at n * n is enough, as smaller multiples have a smaller prime factor. The
        // largest prime here, 65521, squares to 4293001441, which still fits in 32 bits.
        for (std::uint32_t multiple = n * n; multiple < BOUND; multiple += n)
            composite[multiple] = true;
    }
    return primes;
}

struct tally {
    std::atomic<std::uint64_t> next_segment{0};
    std::atomic<std::uint64_t> primes{0};
    std::atomic<std::uint64_t> mismatches{0};
    // LIMIT lies above all tested values, so the first mismatch found replaces it.
    std::atomic<std::uint64_t> first_mismatch{LIMIT};
};

void check_segments(const std::vector<std::uint32_t> &sieving, tally &total)
{
    std::vector<char> prime(SEGMENT);
    // The atomic increment gives each segment to one worker only. A worker stops when its number
    // reaches 4096, where low equals LIMIT.
    for (std::uint64_t low; (low = total.next_segment++ * SEGMENT) < LIMIT;) {
        std::fill(prime.begin(), prime.end(), 1);
        for (std::uint64_t p : sieving) {
            // First multiple of p at or after low, but not below p * p, so p itself stays marked
            // prime. For p = 3 and low = 1048576 this gives 1048578.
            std::uint64_t first = std::max(p * p, (low + p - 1) / p * p);
            for (std::uint64_t multiple = first; multiple < low + SEGMENT; multiple += p)
                prime[static_cast<std::size_t>(multiple - low)] = 0;  // below SEGMENT, so it fits
        }
        if (low == 0)
            prime[0] = prime[1] = 0;

        std::uint64_t primes = 0;
        for (std::size_t i = 0; i < SEGMENT; ++i) {
            // Values from 2^31 up become negative here; is_prime reads them as unsigned.
            auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(low + i));
            if (prime[i])
                ++primes;
            if (is_prime(number) != prime[i]) {
                ++total.mismatches;
                std::uint64_t value = low + i, seen = total.first_mismatch;
                // A failed exchange reloads seen, so the loop ends once value is stored or a
                // smaller mismatch is already there.
                while (value < seen && !total.first_mismatch.compare_exchange_weak(seen, value)) {
                }
            }
        }
        total.primes += primes;
    }
}

}  // namespace

int main()
{
    std::vector<std::uint32_t> sieving = sieving_primes();
    tally total;
    // hardware_concurrency may return 0, hence at least one worker.
    std::vector<std::thread> workers(std::max(1u, std::thread::hardware_concurrency()));
    for (auto &worker : workers)
        worker = std::thread(check_segments, std::cref(sieving), std::ref(total));
    for (auto &worker : workers)
        worker.join();

    std::printf("primes below 2^32: %llu (expected %llu)\n",
                static_cast<unsigned long long>(total.primes.load()),
                static_cast<unsigned long long>(PRIMES_BELOW_2_POW_32));
    std::printf("values where is_prime disagrees with the sieve: %llu\n",
                static_cast<unsigned long long>(total.mismatches.load()));
    if (total.mismatches != 0)
        std::printf("first of them: %llu\n", static_cast<unsigned long long>(total.first_mismatch.load()));
    // The known prime count also checks the sieve itself, which a comparison with is_prime alone
    // would not.
    return total.primes == PRIMES_BELOW_2_POW_32 && total.mismatches == 0 ? 0 : 1;
}

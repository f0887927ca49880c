// The time of one is_prime call on each number named on the command line, in a plain loop that
// any cross compiler builds, so that builds of the same sources for two processors can be set side
// by side on one machine. Prints the time of an empty out-of-line call in the same loop, then a
// line for each number: the number and the fastest time per call of several repetitions, in ns.
#include "exercises.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int REPETITIONS = 7;
constexpr int CALLS = 1 << 19;

// Where each result goes, so that no call is left out.
volatile std::int32_t sink;

// What a call costs in the loop. The empty statement in asm keeps the compiler from seeing that the
// function only returns its argument, which would let it drop the calls.
[[gnu::noinline]] std::int32_t empty_call(std::int32_t number)
{
    asm volatile("" : "+r"(number));
    return number;
}

// The number is read from a volatile each time round, so that no call can be moved out of the loop.
template <std::int32_t (*test)(std::int32_t)>
double nanoseconds_per_call(std::int32_t number)
{
    volatile std::int32_t input = number;
    double fastest = 1e300;
    for (int repetition = 0; repetition < REPETITIONS; ++repetition) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i)
            sink = test(input);
        std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, elapsed.count() / double{CALLS});
    }
    return fastest;
}

}  // namespace

int main(int argc, char **argv)
{
    // A tenth of a second of work first, so that the clock speed settles.
    auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < settled)
        sink = is_prime(-5);

    std::printf("empty %.2f\n", nanoseconds_per_call<empty_call>(0));
    for (int i = 1; i < argc; ++i) {
        auto number = static_cast<std::int32_t>(std::strtoul(argv[i], nullptr, 0));
        std::printf("%s %.2f\n", argv[i], nanoseconds_per_call<is_prime>(number));
    }
    return 0;
}

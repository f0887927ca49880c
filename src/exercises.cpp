#include "exercises.h"

#include <cstring>
#include <utility>

void reverse_string(char *text)
{
    std::size_t length = std::strlen(text);
    if (length < 2)
        return;
    for (std::size_t front = 0, back = length - 1; front < back; ++front, --back)
        std::swap(text[front], text[back]);
}

std::int32_t is_even(std::int32_t number)
{
    auto u = static_cast<std::uint32_t>(number);
    return u % 2 == 0 ? 1 : 0;
}

// base^exponent mod modulus; every product fits in 64 bits because modulus < 2^32.
static std::uint32_t power_mod(std::uint32_t base, std::uint32_t exponent, std::uint32_t modulus)
{
    std::uint64_t result = 1;
    std::uint64_t square = base % modulus;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = result * square % modulus;
        square = square * square % modulus;
    }
    return static_cast<std::uint32_t>(result);
}

// True if odd u > 2 passes the strong probable-prime test to the given base.
static bool is_strong_probable_prime(std::uint32_t u, std::uint32_t base)
{
    std::uint32_t odd_part = u - 1;
    int twos = 0;
    while (odd_part % 2 == 0) {
        odd_part /= 2;
        ++twos;
    }
    std::uint64_t x = power_mod(base, odd_part, u);
    if (x == 1 || x == u - 1)
        return true;
    for (int i = 1; i < twos; ++i) {
        x = x * x % u;
        if (x == u - 1)
            return true;
    }
    return false;
}

// Miller-Rabin with the bases 2, 7 and 61 is exact, not probabilistic, for every u below
// 4,759,123,141 (Jaeschke, 1993), which covers all 32-bit values. Small primes are tried
// first so that the bases themselves and most composites never reach the strong tests.
std::int32_t is_prime(std::int32_t number)
{
    auto u = static_cast<std::uint32_t>(number);
    static constexpr std::uint32_t SMALL_PRIMES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};
    for (std::uint32_t p : SMALL_PRIMES) {
        if (u == p)
            return 1;
        if (u % p == 0)
            return 0;
    }
    if (u < 67 * 67)
        return u > 1 ? 1 : 0;
    for (std::uint32_t base : {2u, 7u, 61u})
        if (!is_strong_probable_prime(u, base))
            return 0;
    return 1;
}

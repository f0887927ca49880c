// The exact primality test for the numbers that is_prime's quick checks leave open: the
// strong probable-prime test to base 2 in Montgomery arithmetic, and the list of the
// composites that pass it.
#pragma once

#include <cstdint>

// x^-1 mod 2^64 for an odd x: 3x XOR 2 is right in the low 5 bits, and each Newton step
// doubles the number of right bits, to 80.
constexpr std::uint64_t inverse_mod_2_64(std::uint64_t x)
{
    std::uint64_t inverse = (3 * x) ^ 2;
    for (int i = 0; i < 4; ++i)
        inverse *= 2 - x * inverse;
    return inverse;
}

// 1 if odd u, from 3 to 2^32 - 3, is prime, else 0.
std::int32_t is_prime_without_small_factors(std::uint32_t u);

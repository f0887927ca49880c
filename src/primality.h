// The exact primality test for the numbers that is_prime's quick checks leave open: the
// strong probable-prime test to base 2 in Montgomery arithmetic, and the list of the
// composites that pass it.
#pragma once

#include <cstdint>
#include <limits>

// x^-1 modulo 2^32 or 2^64, as Word is 32 or 64 bits wide, for an odd x: 3x XOR 2 is right in the
// low 5 bits, and each Newton step doubles the number of right bits, to 40 in three steps or 80
// in four.
template <typename Word>
constexpr Word inverse_modulo_word(Word x)
{
    Word inverse = (3 * x) ^ 2;
    for (int right_bits = 5; right_bits < std::numeric_limits<Word>::digits; right_bits *= 2)
        inverse *= 2 - x * inverse;
    return inverse;
}

// Worked by hand: 3 * 0xaaaaaaab = 2 * 2^32 + 1, 5 * 0xcccccccd = 4 * 2^32 + 1, the same for the
// 64-bit pattern, and -1 is its own inverse.
static_assert(inverse_modulo_word<std::uint32_t>(3) == 0xaaaa'aaab);
static_assert(inverse_modulo_word<std::uint32_t>(5) == 0xcccc'cccd);
static_assert(inverse_modulo_word<std::uint64_t>(3) == 0xaaaa'aaaa'aaaa'aaab);
static_assert(inverse_modulo_word<std::uint32_t>(0xffff'ffff) == 0xffff'ffff);

// 1 if odd u, from 3 to 2^32 - 3, is prime, else 0.
std::int32_t is_odd_number_prime(std::uint32_t u);

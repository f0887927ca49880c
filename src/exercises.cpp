#include "exercises.h"
#include "primality.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void reverse_string(char *text)
{
    std::reverse(text, text + std::strlen(text));
}

std::int32_t is_even(std::int32_t number)
{
    auto u = static_cast<std::uint32_t>(number);
    return u % 2 == 0 ? 1 : 0;
}

namespace {

// Whether the odd number P divides u, by a multiplication instead of a division: multiplying by
// P^-1 modulo 2^32 maps the multiples of P, and only them, onto 0 .. (2^32 - 1) / P. Spelt out:
// from u % P == 0, g++ 12 makes a division for most of these P, and clang 13 a whole remainder.
template <std::uint32_t P>
bool divides(std::uint32_t u)
{
    constexpr std::uint32_t INVERSE = inverse_modulo_word(P);
    return u * INVERSE <= UINT32_MAX / P;
}

// Whether u has one of the odd prime factors P, other than itself.
template <std::uint32_t... P>
bool has_small_proper_factor(std::uint32_t u)
{
    return ((divides<P>(u) && u != P) || ...);
}

}  // namespace

// Exact for every 32-bit value: every prime passes the base-2 strong test, and the composites that
// pass it too are listed, as a sieve found. The small primes go first, as they settle most numbers
// far more cheaply, 2^32 - 1 among them, which the strong test cannot take.
std::int32_t is_prime(std::int32_t number)
{
    auto u = static_cast<std::uint32_t>(number);
    if (u % 2 == 0)
        return u == 2 ? 1 : 0;
    if (u == 1 || has_small_proper_factor<3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47>(u))
        return 0;
    // Below 53^2, a number with none of those factors is a prime.
    if (u < 53 * 53)
        return 1;
    return is_odd_number_prime(u);
}

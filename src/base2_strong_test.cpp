#include "base2_strong_test.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

// clang in MSVC mode takes this branch too, so that the MSVC view of the sources can be checked.
#if defined(_MSC_VER)
#include <intrin.h>  // __umulh: MSVC has no 128-bit integer type
#define OUT_OF_LINE __declspec(noinline)
#else
#define OUT_OF_LINE [[gnu::noinline]]
#endif

namespace {

// The high 64 bits of a * b from the four products of its 32-bit halves, for targets with no
// 128-bit type (32-bit ones). The middle column's sum stays below 2^64: at most
// (2^32 - 1)^2 + 2 (2^32 - 1).
constexpr std::uint64_t multiply_high_by_halves(std::uint64_t a, std::uint64_t b)
{
    constexpr std::uint64_t LOW = 0xffffffff;
    std::uint64_t low_low = (a & LOW) * (b & LOW);
    std::uint64_t high_low = (a >> 32) * (b & LOW);
    std::uint64_t low_high = (a & LOW) * (b >> 32);
    std::uint64_t high_high = (a >> 32) * (b >> 32);
    std::uint64_t middle = (low_low >> 32) + (high_low & LOW) + low_high;
    return high_high + (high_low >> 32) + (middle >> 32);
}

// Worked by hand: (2^64 - 1)^2 = 2^128 - 2^65 + 1, and both carries out of the middle column.
static_assert(multiply_high_by_halves(UINT64_MAX, UINT64_MAX) == UINT64_MAX - 1);
static_assert(multiply_high_by_halves(std::uint64_t{1} << 32, std::uint64_t{1} << 32) == 1);
static_assert(multiply_high_by_halves(0xffffffff, 0xffffffff) == 0);
static_assert(multiply_high_by_halves(0x1'0000'0001, 0xffff'ffff'0000'0000) == 0xffff'ffff);
static_assert(multiply_high_by_halves(0xffff'ffff'ffff'ffff, 0x1'0000'0001) == 0x1'0000'0000);

// The high 64 bits of the 128-bit product a * b.
std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b)
{
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
    return __umulh(a, b);
#elif defined(__SIZEOF_INT128__)
    __extension__ using wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<wide>(a) * b >> 64);
#else
    return multiply_high_by_halves(a, b);
#endif
}

// Arithmetic modulo an odd n below 2^32 - 1 in Montgomery form: x stands for x * 2^64 mod n,
// which turns the remainder of each product into multiplications. Values run from 1 to n + 1
// instead of 0 to n - 1: that range needs no correction step after a product.
struct montgomery {
    std::uint64_t n;
    std::uint64_t factor[2];  // -n^-1 and -2 n^-1, mod 2^64
};

montgomery make_montgomery(std::uint32_t n)
{
    std::uint64_t factor = 0 - inverse_mod_2_64(n);
    return {n, {factor, 2 * factor}};
}

// x^2 * 2^b / 2^64 mod n, for x from 1 to n + 1 and b of 0 or 1: a Montgomery squaring, with
// b = 1 a doubling too. m makes 2^b t + m n, where t = x^2 < 2^64, a multiple of 2^64, so the
// result is that sum over 2^64: the high half of m n, plus the bit of 2^b t at 2^64, plus 1 for
// the carry out of the low halves, which are never both 0 (t is neither 0 nor 2^63, no square).
// The sum is below 2^65 + 2^64 n, so the result is at most n + 1.
std::uint64_t square(const montgomery &mod, std::uint64_t x, unsigned b)
{
    std::uint64_t t = x * x;
    std::uint64_t m = t * mod.factor[b];
    // 1, or 2 where 2^b t reaches 2^64, written as a shift so that it stays a separate term, ready
    // before the product, rather than joining the final add as a slower three-operand one.
    std::uint64_t carries = std::uint64_t{1} << ((t >> 63) & b);
    return multiply_high(m, mod.n) + carries;
}

// The value from 1 to n + 1 as the usual residue, 0 to n - 1.
std::uint64_t reduced(const montgomery &mod, std::uint64_t x)
{
    return x >= mod.n ? x - mod.n : x;
}

// True if odd n, from 3 to 2^32 - 3, passes the strong probable-prime test to base 2: with
// n - 1 = d * 2^s and d odd, 2^d is 1 or one of 2^d, 2^2d, ..., 2^(2^(s-1) d) is -1, modulo n.
// Every prime passes.
// For n = 1 mod 8 the last of those is left out, as it decides nothing: the Jacobi symbol (2/n)
// is 1 there, and every n that passes has 2^((n-1)/2) = (2/n), so never -1 (Euler's criterion
// for a prime; for a strong pseudoprime a known theorem).
bool passes_base2_strong_test(std::uint32_t n)
{
    int s = std::countr_zero(n - 1);
    std::uint32_t d = (n - 1) >> s;
    int squarings = n % 8 == 1 ? s - 2 : s - 1;
    montgomery mod = make_montgomery(n);
    std::uint64_t one = (0 - mod.n) % mod.n;  // 2^64 mod n
    std::uint64_t minus_one = mod.n - one;

    // 2^d from the top down: its top five bits at once, as 2^head * 2^64 mod n is `one` shifted
    // by under 32 bits and reduced; then a squaring for each further bit, doubled where it is set.
    int bit = std::max(static_cast<int>(std::bit_width(d)) - 5, 0);
    std::uint64_t x = (one << (d >> bit)) % mod.n;
    while (--bit >= 0)
        x = square(mod, x, (d >> bit) & 1);
    std::uint64_t power = reduced(mod, x);
    if (power == one || power == minus_one)
        return true;
    for (int i = 0; i < squarings; ++i) {
        x = square(mod, x, 0);
        if (reduced(mod, x) == minus_one)
            return true;
    }
    return false;
}

// The odd composites below 2^32 that pass the base-2 test: 2047, 3277, 4033, ... 2314 in all.
constexpr std::uint32_t BASE2_PSEUDOPRIMES[] = {
#include "base2_pseudoprimes.inc"
};

// One bit for each bucket of a multiplicative hash, set where a listed number falls. Over 90% of
// the buckets stay empty, so most primes are settled without a search of the list.
constexpr int BUCKET_BITS = 15;

constexpr std::uint32_t bucket(std::uint32_t u)
{
    return (u * 2654435769u) >> (32 - BUCKET_BITS);
}

constexpr auto PSEUDOPRIME_BUCKETS = [] {
    std::array<std::uint64_t, (1u << BUCKET_BITS) / 64> bits{};
    for (std::uint32_t pseudoprime : BASE2_PSEUDOPRIMES)
        bits[bucket(pseudoprime) / 64] |= std::uint64_t{1} << (bucket(pseudoprime) % 64);
    return bits;
}();

bool is_base2_pseudoprime(std::uint32_t u)
{
    std::uint32_t b = bucket(u);
    if ((PSEUDOPRIME_BUCKETS[b / 64] >> (b % 64) & 1) == 0)
        return false;
    return std::binary_search(std::begin(BASE2_PSEUDOPRIMES), std::end(BASE2_PSEUDOPRIMES), u);
}

}  // namespace

// Whether a number without small factors is prime. Out of line, so that the quick answers in
// is_prime need no registers saved.
OUT_OF_LINE std::int32_t is_prime_without_small_factors(std::uint32_t u)
{
    return passes_base2_strong_test(u) && !is_base2_pseudoprime(u) ? 1 : 0;
}

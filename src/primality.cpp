// The base-2 strong test of is_odd_number_prime in Montgomery arithmetic, which turns the remainder
// of each product into multiplications: in 64-bit words where the compiler has a 64 x 64 -> 128-bit
// product, elsewhere in 32-bit words, whose 64-bit products 32-bit processors have as one
// instruction. Visual Studio, and clang in its mode, take the 32-bit form, which the i686 builds
// test. What the code below relies on, for odd n below 2^32 - 1:
//
// The 64-bit squaring, x^2 * 2^b / 2^64 mod n for x from 1 to n + 1 and b of 0 or 1. t = x^2 is
// below 2^64, and m = 2^b t * -n^-1 mod 2^64 makes 2^b t + m n a multiple of 2^64; the result is
// that sum over 2^64: the high half of m n, plus the bit of 2^b t at 2^64, plus 1 for the carry out
// of the low halves, which are never both 0 (t is neither 0 nor 2^63, no square). The sum is below
// 2^65 + 2^64 n, so the result is from 1 to n + 1 again. A power of two mod n, the start, is never
// 0, so every value stays in that range and needs no correction step after a product.
//
// The 32-bit squaring, x^2 * 2^b / 2^32 mod n for x from -h to h, where h = (n - 1) / 2, and b of
// 0 or 1. T = 2^b x^2 is at most 2 h^2, below 2^63: x^2, below 2^62, is doubled within 64 bits.
// m = T * n^-1 mod 2^32 makes m n agree with T in the low 32 bits, so T - m n is 2^32 times the
// difference of their high halves, with no borrow, and that difference is the result. The high
// half of T is at most 2 h^2 / 2^32, below h as 2h is below 2^32, and that of m n below n, as m is
// below 2^32: the difference lies from -(n - 1) to h - 1. Where it is below -h, n more brings it
// from 1 to h; elsewhere it is from -h to h - 1. With h added to T's high half, which stays below
// 2h < 2^32, that first case is exactly where the subtraction modulo 2^32 borrows.
//
// The last squaring left out for n = 1 mod 8 decides nothing: the Jacobi symbol (2/n) is 1 there,
// and every n that passes has 2^((n-1)/2) = (2/n), so never -1 (Euler's criterion for a prime; for
// a strong pseudoprime a known theorem).
#include "primality.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

namespace {

#if defined(__SIZEOF_INT128__) && !defined(_MSC_VER)
#define WIDE_PRODUCT 1
#else
#define WIDE_PRODUCT 0
#endif

#if WIDE_PRODUCT
namespace wide {

// The high 64 bits of the 128-bit product a * b.
std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b)
{
    __extension__ using product = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<product>(a) * b >> 64);
}

// x stands for x * 2^64 mod n, from 1 to n + 1 rather than 0 to n - 1 (see the top).
struct montgomery {
    std::uint64_t n;
    std::uint64_t factor[2];       // -n^-1 and -2 n^-1, mod 2^64
    std::uint64_t one, minus_one;  // 2^64 mod n and n minus that, as canonical() gives them
};

montgomery make_montgomery(std::uint32_t n)
{
    std::uint64_t factor = 0 - inverse_modulo_word(std::uint64_t{n});
    std::uint64_t one = (0 - std::uint64_t{n}) % n;
    return {n, {factor, 2 * factor}, one, n - one};
}

// 2^e in Montgomery form, for e below 32: `one` shifted by under 32 bits, below 2^63, and reduced.
std::uint64_t power_of_two(const montgomery &mod, std::uint32_t e)
{
    return (mod.one << e) % mod.n;
}

// x^2 * 2^b / 2^64 mod n, for b of 0 or 1: a squaring, doubled where b is 1 (see the top).
std::uint64_t square_doubled_if(const montgomery &mod, std::uint64_t x, unsigned b)
{
    std::uint64_t t = x * x;
    std::uint64_t m = t * mod.factor[b];
    // 1, or 2 where 2^b t reaches 2^64, written as a shift so that it stays a separate term, ready
    // before the product, rather than joining the final add as a slower three-operand one.
    std::uint64_t carries = std::uint64_t{1} << ((t >> 63) & b);
    return multiply_high(m, mod.n) + carries;
}

// The value from 1 to n + 1 as the usual residue, 0 to n - 1, which compares equal exactly where
// the residues do.
std::uint64_t canonical(const montgomery &mod, std::uint64_t x)
{
    return x >= mod.n ? x - mod.n : x;
}

}  // namespace wide
#endif

// Compiled on every target, though used only where the product is narrow, so that the checks
// worked by hand below hold on every build.
namespace narrow {

// x stands for x * 2^32 mod n, kept as its representative from -h to h.
struct montgomery {
    std::uint32_t n;
    std::uint32_t half;           // h = (n - 1) / 2
    std::uint32_t factor[2];      // n^-1 and 2 n^-1, mod 2^32
    std::int32_t one, minus_one;  // 2^32 mod n and its negative
};

// The representative from -h to h of the residue r, from 0 to n - 1.
constexpr std::int32_t representative(std::uint32_t n, std::uint32_t r)
{
    return static_cast<std::int32_t>(r > n / 2 ? r - n : r);
}

constexpr montgomery make_montgomery(std::uint32_t n)
{
    std::uint32_t factor = inverse_modulo_word(n);
    std::int32_t one = representative(n, (0 - n) % n);
    return {n, n / 2, {factor, 2 * factor}, one, -one};
}

// 2^e in Montgomery form, for e below 32: 2^(32 + e) fits in 64 bits, and is reduced.
constexpr std::int32_t power_of_two(const montgomery &mod, std::uint32_t e)
{
    return representative(mod.n, static_cast<std::uint32_t>((std::uint64_t{1} << (32 + e)) % mod.n));
}

// x^2 * 2^b / 2^32 mod n, for b of 0 or 1: a squaring, doubled where b is 1 (see the top).
constexpr std::int32_t square_doubled_if(const montgomery &mod, std::int32_t x, unsigned b)
{
    auto t = static_cast<std::uint64_t>(std::int64_t{x} * x);
    auto low = static_cast<std::uint32_t>(t);
    auto high = static_cast<std::uint32_t>(t >> 32);
    // Doubled through a mask, not a shift by b: on 32-bit x86 a shift count takes a register of
    // its own, and the loop has none to spare.
    high += (0 - b) & (high + (low >> 31));
    std::uint32_t m = low * mod.factor[b];
    auto m_n_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m) * mod.n >> 32);
    std::uint32_t raised = high + mod.half;
    std::uint32_t difference = raised - m_n_high;
    // A conditional move (GCC's): a branch would be mispredicted half the time.
    return static_cast<std::int32_t>(raised < m_n_high ? difference + (mod.half + 1) : difference - mod.half);
}

// The representative is canonical already. (Unused where the product is wide.)
[[maybe_unused]] constexpr std::int32_t canonical(const montgomery & /*mod*/, std::int32_t x)
{
    return x;
}

// Worked by hand. Mod 7, 2^32 = 4: 1 stands as -3, 2 as 1, 4 as 2, and squaring 2 takes the
// correction (m = 4 * 7^-1 = 0xdb6db6dc, 7m = 6 * 2^32 + 4). Mod n = 2^32 - 5, 2^32 = 5: 2^30
// stands as 5 * 2^30 - n = 1073741829, and 2^61, its square doubled, as 25 * 2^29 - 3n = 536870927.
constexpr montgomery SEVEN = make_montgomery(7);
static_assert(SEVEN.one == -3 && SEVEN.minus_one == 3);
static_assert(square_doubled_if(SEVEN, SEVEN.one, 0) == SEVEN.one &&
              square_doubled_if(SEVEN, SEVEN.minus_one, 0) == SEVEN.one);
static_assert(square_doubled_if(SEVEN, SEVEN.one, 1) == 1 && power_of_two(SEVEN, 1) == 1);
static_assert(square_doubled_if(SEVEN, 2, 0) == 1);
constexpr montgomery LARGEST = make_montgomery(4294967291);
static_assert(LARGEST.half == 2147483645 && LARGEST.one == 5 && power_of_two(LARGEST, 0) == 5);
static_assert(power_of_two(LARGEST, 30) == 1073741829 && square_doubled_if(LARGEST, 1073741829, 1) == 536870927);
static_assert(square_doubled_if(LARGEST, LARGEST.minus_one, 1) == 10 && square_doubled_if(LARGEST, -5, 0) == 5);

}  // namespace narrow

#if WIDE_PRODUCT
namespace form = wide;
#else
namespace form = narrow;
#endif

// True if odd n, from 3 to 2^32 - 3, passes the strong probable-prime test to base 2: with
// n - 1 = d * 2^s and d odd, 2^d is 1 or one of 2^d, 2^2d, ..., 2^(2^(s-1) d) is -1, modulo n.
// Every prime passes. For n = 1 mod 8 the last of those is left out (see the top).
bool passes_base2_strong_test(std::uint32_t n)
{
    int s = std::countr_zero(n - 1);
    std::uint32_t d = (n - 1) >> s;
    int squarings = n % 8 == 1 ? s - 2 : s - 1;
    const form::montgomery mod = form::make_montgomery(n);

    // 2^d from its top five bits at once, then a squaring for each further bit, doubled where it is
    // set: the word holds 2d + 1 with those five shifted out, so that its last 1 bit ends the loop.
    int rest = std::max(static_cast<int>(std::bit_width(d)) - 5, 0);
    auto x = form::power_of_two(mod, d >> rest);
    for (std::uint32_t bits = (2 * d + 1) << (31 - rest); bits != 1u << 31; bits <<= 1)
        x = form::square_doubled_if(mod, x, bits >> 31);
    auto power = form::canonical(mod, x);
    if (power == mod.one || power == mod.minus_one)
        return true;
    for (int i = 0; i < squarings; ++i) {
        x = form::square_doubled_if(mod, x, 0);
        if (form::canonical(mod, x) == mod.minus_one)
            return true;
    }
    return false;
}

// The odd composites below 2^32 that pass the base-2 test: 2047, 3277, 4033, ...
constexpr std::uint32_t BASE2_PSEUDOPRIMES[] = {
#include "base2_pseudoprimes.inc"
};
static_assert(std::size(BASE2_PSEUDOPRIMES) == 2314, "the sieve finds 2314 base-2 strong pseudoprimes below 2^32");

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

// Kept out of is_prime's file, so that the call stays out of line and the quick answers there need
// no registers saved.
std::int32_t is_odd_number_prime(std::uint32_t u)
{
    return passes_base2_strong_test(u) && !is_base2_pseudoprime(u) ? 1 : 0;
}

#include "exercises.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A text buffer whose bytes behind the terminator are marked, to see that nothing else is touched.
struct ReverseString : testing::Test {
    static constexpr char MARK = '#';
    char buffer[TEXT_BUFFER_SIZE];

    std::string reverse(const std::string &text)
    {
        std::memset(buffer, MARK, sizeof buffer);
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        reverse_string(buffer);
        return std::string(buffer);
    }

    bool tail_untouched(std::size_t length) const
    {
        if (buffer[length] != '\0')
            return false;
        for (std::size_t i = length + 1; i < sizeof buffer; ++i)
            if (buffer[i] != MARK)
                return false;
        return true;
    }
};

TEST_F(ReverseString, ReversesInPlaceAndLeavesTheRestOfTheBuffer)
{
    const struct {
        std::string text, reversed;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"ab", "ba"},
        {"abc", "cba"},
        {"abcd", "dcba"},
        {"a b", "b a"},
        {"  ciao", "oaic  "},
        {"\t.,;!", "!;,.\t"},
        {"abcdefghijklmnopqrstuvwxyz01234", "43210zyxwvutsrqponmlkjihgfedcba"},  // 31, the most that fits
        {"\x63\x69\xe0\x6f", "\x6f\xe0\x69\x63"},                                // bytes above 0x7f move as they are
        {"\xc3\xa8\x78", "\x78\xa8\xc3"},                                        // a two-byte character is split
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reverse(c.text), c.reversed) << "text: " << c.text;
        EXPECT_TRUE(tail_untouched(c.text.size())) << "text: " << c.text;
    }
}

TEST(IntegerTests, GiveOneOrZeroForEveryCornerOfTheUnsignedReading)
{
    const struct {
        std::int32_t number;
        std::int32_t even, prime;
    } cases[] = {
        {0, 1, 0},
        {1, 0, 0},  // not prime: a unit
        {2, 1, 1},
        {3, 0, 1},
        {4, 1, 0},
        {9, 0, 0},
        {97, 0, 1},
        {100, 1, 0},
        {65535, 0, 0},
        {2147483647, 0, 1},
        {-1, 0, 0},           // 4294967295 = 3 * 5 * 17 * 257 * 65537
        {-2, 1, 0},           // 4294967294 = 2 * 2147483647
        {-5, 0, 1},           // 4294967291, the largest 32-bit prime
        {-2147483648, 1, 0},  // 2^31
        {-4, 1, 0},
        {-3, 0, 0},  // 4294967293 = 9241 * 464773
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_even(c.number), c.even) << "number: " << c.number;
        EXPECT_EQ(is_prime(c.number), c.prime) << "number: " << c.number;
    }
}

TEST(IsPrime, RejectsStrongPseudoprimesAndSquaresOfLargePrimes)
{
    const struct {
        std::uint32_t u;
        std::int32_t prime;
    } cases[] = {
        {2047, 0},        // 23 * 89, strong pseudoprime to base 2
        {1373653, 0},     // 829 * 1657, strong pseudoprime to bases 2 and 3
        {25326001, 0},    // 2251 * 11251, strong pseudoprime to bases 2, 3 and 5
        {3215031751, 0},  // 151 * 751 * 28351, strong pseudoprime to bases 2, 3, 5 and 7
        {4294901761, 0},  // 2^32 - 2^16 + 1 = 193 * 22253377, strong pseudoprime to base 2
        {4293001441, 0},  // 65521^2, the square of the largest 16-bit prime
        {4292870399, 0},  // 65519 * 65521
        {561, 0},         // 3 * 11 * 17, the smallest Carmichael number
        {65521, 1},
        {4294967279, 1},  // the second-largest 32-bit prime
        {61, 1},
        {67, 1},
        {4489, 0},  // 67^2, the first square past the small-prime filter
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_prime(static_cast<std::int32_t>(c.u)), c.prime) << "u: " << c.u;
}

// Primality by the definition: no divisor from 2 up to the square root.
bool has_no_divisor(std::uint64_t u)
{
    if (u < 2)
        return false;
    for (std::uint64_t d = 2; d * d <= u; ++d)
        if (u % d == 0)
            return false;
    return true;
}

TEST(IsPrime, AgreesWithTrialDivisionAtBothEndsOfTheRange)
{
    const struct {
        std::uint64_t first, last;
    } ranges[] = {
        {0, 199999},
        {4294967295u - 3000, 4294967295u},
    };
    for (const auto &range : ranges)
        for (std::uint64_t u = range.first; u <= range.last; ++u)
            ASSERT_EQ(is_prime(static_cast<std::int32_t>(static_cast<std::uint32_t>(u))), has_no_divisor(u) ? 1 : 0)
                << "u: " << u;
}

}  // namespace

// The three exercise routines the dialogue applies to its inputs.
// Each is a pure function: no input, no output, no state.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the line the dialogue reads: 31 single-byte characters and the terminating zero.
constexpr std::size_t TEXT_BUFFER_SIZE = 32;

// Reverses the zero-terminated string in place; bytes after its terminator are left untouched.
void reverse_string(char *text);

// 1 if the number, read as its unsigned 32 bits, is even, else 0.
std::int32_t is_even(std::int32_t number);

// 1 if the number, read as its unsigned 32 bits, is prime, else 0 (0 and 1 are not prime).
std::int32_t is_prime(std::int32_t number);

// Standard input in text mode, read the same way on every platform: a line into a fixed
// buffer and one integer in the manner of scanf's "%i".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads the next line into text (capacity bytes, at least 1), without its line end and
// zero-terminated. Carriage returns are dropped; bytes past capacity - 1 are read and
// discarded up to the line end. Returns false, storing nothing, if input ends before any byte.
bool read_line(std::FILE *in, char *text, std::size_t capacity);

enum class integer_input { stored, no_conversion, end_of_input };

// Reads one integer as "%i" does: white space, an optional sign, then a hexadecimal ("0x"),
// octal ("0") or decimal number. The value wraps modulo 2^64 while it is read and is stored
// as its low 32 bits. The first byte that is not part of the number stays unread.
// Stores nothing unless the result is integer_input::stored.
integer_input read_integer(std::FILE *in, std::int32_t *number);

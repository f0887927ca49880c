// Standard output as the dialogue writes it: at once on a terminal or other character device, so
// that each prompt is on the screen before its input is awaited, and otherwise held and written
// at the end. A failed write loses its text quietly, and the dialogue goes on.
#pragma once

#include <cstddef>

// What a redirected output can hold until the end: the dialogue checks that it writes no more.
constexpr std::size_t HELD_OUTPUT_SIZE = 512;

// Chooses how to write by what standard output refers to. Call once, before the first write.
void start_output();

// Writes text as it stands.
void write_output(const char *text);

// Writes format with its one conversion, a %s or a %i, replaced as printf does.
void write_output(const char *format, const char *value);
void write_output(const char *format, int value);

// Writes what is still held. Call once, at the end.
void finish_output();

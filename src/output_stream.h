// The platform's side of standard output: what it refers to, and writing to it so that no byte
// is lost on a stream that takes them only bit by bit.
#pragma once

#include <cstddef>

// Readies standard output for writing and says whether it is a character device, such as a
// terminal or a console, which is written at once.
bool start_output_stream();

// Writes every byte, each line feed as the platform's line end, waiting while the stream takes
// none, as a non-blocking one does while it is full. Stops at the first real failure.
void write_output_stream(const char *bytes, std::size_t count);

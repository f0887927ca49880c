// The dialogue's output, formatted here and handed to the platform's stream at once or at the
// end. The platform's own buffered streams are not used: they drop what a non-blocking stream
// does not take at once.
#include "output.h"

#include "output_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The longest text the dialogue writes at once, its reversed line, with room to spare.
constexpr std::size_t TEXT_MAX = 128;

// Written at once to a character device; otherwise held here until the end.
struct dialogue_output {
    bool written_at_once;
    char held[HELD_OUTPUT_SIZE];
    std::size_t held_count;
};
dialogue_output output = {false, {}, 0};

void put(const char *bytes, std::size_t count)
{
    if (output.written_at_once) {
        write_output_stream(bytes, count);
        return;
    }
    std::memcpy(output.held + output.held_count, bytes, count);
    output.held_count += count;
}

template <typename Value>
void put_formatted(const char *format, Value value)
{
    char text[TEXT_MAX];
    int length = std::snprintf(text, sizeof text, format, value);
    if (length > 0)
        put(text, std::min(static_cast<std::size_t>(length), TEXT_MAX - 1));
}

}  // namespace

void start_output()
{
    output.written_at_once = start_output_stream();
}

void write_output(const char *text)
{
    put(text, std::strlen(text));
}

void write_output(const char *format, const char *value)
{
    put_formatted(format, value);
}

void write_output(const char *format, int value)
{
    put_formatted(format, value);
}

void finish_output()
{
    write_output_stream(output.held, output.held_count);
    output.held_count = 0;
}

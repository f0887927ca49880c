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

// What a redirected output holds until the end.
struct held_output {
    bool at_once;  // a character device: nothing is held
    char bytes[HELD_OUTPUT_SIZE];
    std::size_t count;
};
held_output held = {false, {}, 0};

void put(const char *bytes, std::size_t count)
{
    if (held.at_once) {
        write_output_stream(bytes, count);
        return;
    }
    std::memcpy(held.bytes + held.count, bytes, count);
    held.count += count;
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
    held.at_once = start_output_stream();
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
    write_output_stream(held.bytes, held.count);
    held.count = 0;
}

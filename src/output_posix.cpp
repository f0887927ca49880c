// Standard output written with write(2) rather than the C library's streams, which drop what a
// non-blocking stream does not take at once: here every byte waits until the stream takes it.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest text the dialogue writes at once, its reversed line, with room to spare.
constexpr std::size_t TEXT_MAX = 128;

// What a redirected output holds until the end; the whole dialogue fits.
struct held_output {
    bool at_once;  // a character device: nothing is held
    char bytes[BUFSIZ];
    std::size_t count;
};
held_output held = {false, {}, 0};

// Writes every byte, waiting while a non-blocking stream is full, as another program may have
// left a terminal or a pipe. Stops at the first real failure.
void write_all(const char *bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;  // writable, or failed for good: the next write tells which
        }
        return;
    }
}

void put(const char *bytes, std::size_t count)
{
    if (held.at_once) {
        write_all(bytes, count);
        return;
    }
    if (held.count + count > sizeof held.bytes) {
        write_all(held.bytes, held.count);
        held.count = 0;
    }
    std::memcpy(held.bytes + held.count, bytes, count);
    held.count += count;
}

void put_formatted(const char *text, int length)
{
    if (length > 0)
        put(text, std::min(static_cast<std::size_t>(length), TEXT_MAX - 1));
}

}  // namespace

void start_output()
{
    // A closed pipe or the file-size limit must fail a write quietly, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct stat output;
    held.at_once = fstat(STDOUT_FILENO, &output) == 0 && S_ISCHR(output.st_mode);
}

void write_output(const char *text)
{
    put(text, std::strlen(text));
}

void write_output(const char *format, const char *value)
{
    char text[TEXT_MAX];
    put_formatted(text, std::snprintf(text, sizeof text, format, value));
}

void write_output(const char *format, int value)
{
    char text[TEXT_MAX];
    put_formatted(text, std::snprintf(text, sizeof text, format, value));
}

void finish_output()
{
    write_all(held.bytes, held.count);
    held.count = 0;
}

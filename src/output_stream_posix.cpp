#include "output_stream.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

bool start_output_stream()
{
    // A closed pipe or the file-size limit must fail a write quietly, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct stat output;
    return fstat(STDOUT_FILENO, &output) == 0 && S_ISCHR(output.st_mode);
}

// A terminal or a pipe that another program left non-blocking fails a write with EAGAIN while
// it is full; poll says when it takes more.
void write_output_stream(const char *bytes, std::size_t count)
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

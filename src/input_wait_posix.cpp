#include "input_wait.h"

#include <cerrno>

#include <poll.h>

bool wait_for_input(std::FILE *in)
{
    if (errno == EINTR)
        return true;  // a signal cut the read short: it is read again at once
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    int fd = fileno(in);
    if (fd < 0)
        return false;
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, -1) >= 0)
            return true;  // readable, at its end or failed: the next read tells which
        if (errno != EINTR)
            return false;
    }
}

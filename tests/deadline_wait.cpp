/*
 * Bounds a test's waits on a child process by polling against a steady clock.
 */
#include "deadline_wait.h"

#include <csignal>
#include <thread>

#include <sys/wait.h>

int milliseconds_left(deadline_clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - deadline_clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as endless.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<int> wait_within(pid_t pid, deadline_clock::duration time)
{
    using namespace std::chrono_literals;
    auto end = deadline_clock::now() + time;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (deadline_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

void end_process(pid_t pid)
{
    kill(pid, SIGKILL);
    // Reaps the child, so no zombie stays; SIGKILL cannot be caught or ignored.
    waitpid(pid, nullptr, 0);
}

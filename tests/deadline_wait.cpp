/*
 * Polls a child by wait4 until it is reaped or a steady-clock deadline passes; after nullopt it is
 * still unreaped and left for end_process.
 */
#include "deadline_wait.h"

#include <csignal>
#include <thread>

#include <sys/wait.h>

int milliseconds_left(deadline_clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - deadline_clock::now()).count();
    // Clamped because a negative timeout makes poll wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<int> wait_within(pid_t pid, deadline_clock::duration time, std::chrono::milliseconds *cpu_used)
{
    using namespace std::chrono_literals;
    auto end = deadline_clock::now() + time;
    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        // Checked after wait4, so even a zero time asks once.
        if (deadline_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    if (cpu_used != nullptr)
        *cpu_used = processor_time(usage);
    return status;
}

std::chrono::milliseconds processor_time(const rusage &usage)
{
    using namespace std::chrono;
    // Summed before the cast: 600 us user plus 600 us system give 1 ms, not 0.
    return duration_cast<milliseconds>(seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                       microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
}

void end_process(pid_t pid)
{
    kill(pid, SIGKILL);
    // Reaps the zombie.
    waitpid(pid, nullptr, 0);
}

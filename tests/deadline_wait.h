// Waiting with a deadline on a process that a test started, and ending one that outlives it, so
// that no wait of a test can hang.
#pragma once

#include <chrono>
#include <optional>

#include <sys/resource.h>
#include <sys/types.h>

using deadline_clock = std::chrono::steady_clock;

// The milliseconds from now to end, 0 once it has passed: a timeout for poll.
int milliseconds_left(deadline_clock::time_point end);

// Waits until the child process ends or the time given has passed. Its wait status, or nullopt
// if it runs on. With cpu_used, sets the processor time it and the children it waited for used.
std::optional<int> wait_within(pid_t pid, deadline_clock::duration time, std::chrono::milliseconds *cpu_used = nullptr);

// The processor time, user and system, that a resource usage report tells.
std::chrono::milliseconds processor_time(const rusage &usage);

// Kills the child process and waits for it.
void end_process(pid_t pid);

// Preloaded into the program by the real-shell tests: a stop by SIGTTOU or SIGTTIN that the
// program sends with kill is held back for 1.5 s, after a marker file named by STOP_DELAY_MARKER
// is made, so that a test can type fg while a stop decided in the background is still to come.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int kill(pid_t pid, int signal_number) noexcept
{
    using kill_function = int (*)(pid_t, int);
    static const auto real_kill = reinterpret_cast<kill_function>(dlsym(RTLD_NEXT, "kill"));
    if (signal_number == SIGTTOU || signal_number == SIGTTIN) {
        if (const char *marker = std::getenv("STOP_DELAY_MARKER"); marker != nullptr)
            close(open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // The whole delay, even when a SIGCONT's handler interrupts it.
        timespec left = {1, 500'000'000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return real_kill(pid, signal_number);
}

// Preloaded into the program by the real-shell tests: the calls by which the program stops itself
// in the background, kill with SIGTTOU or SIGTTIN and tcdrain (which draws SIGTTOU there), are
// held back for 1.5 s after a marker file named by STOP_DELAY_MARKER is made, so that a test can
// type fg between the program's look at the foreground and its stop.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void hold_back()
{
    if (const char *marker = std::getenv("STOP_DELAY_MARKER"); marker != nullptr)
        close(open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // The whole delay, even when a SIGCONT's handler interrupts it.
    timespec left = {1, 500'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" int kill(pid_t pid, int signal_number) noexcept
{
    using kill_function = int (*)(pid_t, int);
    static const auto real_kill = reinterpret_cast<kill_function>(dlsym(RTLD_NEXT, "kill"));
    if (signal_number == SIGTTOU || signal_number == SIGTTIN)
        hold_back();
    return real_kill(pid, signal_number);
}

// Declared without noexcept: it is a cancellation point.
extern "C" int tcdrain(int fd)
{
    using tcdrain_function = int (*)(int);
    static const auto real_tcdrain = reinterpret_cast<tcdrain_function>(dlsym(RTLD_NEXT, "tcdrain"));
    hold_back();
    return real_tcdrain(fd);
}

// Preloaded into the program by the real-shell tests: the calls by which the program stops itself
// in the background, tcdrain (which draws SIGTTOU there) and a read of no bytes from the terminal
// with SIGTTIN unblocked (which draws SIGTTIN), are held until the test releases them, so that a
// test can type fg between the program's look at the foreground and its stop. A hold makes the
// file STOP_HOLD_MARKER names and lasts until the file STOP_HOLD_RELEASE names appears; leaving
// it removes both, the marker last. After a minute it goes on anyway, so that nothing can hang.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int LONGEST_HOLD_MS = 60'000;
constexpr int LOOK_EVERY_MS = 5;

void hold()
{
    const char *marker = std::getenv("STOP_HOLD_MARKER");
    const char *release = std::getenv("STOP_HOLD_RELEASE");
    if (marker == nullptr || release == nullptr)
        return;
    close(open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // A SIGCONT's handler may interrupt a sleep: each one is only a pause between two looks.
    for (int waited = 0; access(release, F_OK) != 0 && waited < LONGEST_HOLD_MS; waited += LOOK_EVERY_MS) {
        timespec pause = {0, LOOK_EVERY_MS * 1'000'000L};
        nanosleep(&pause, nullptr);
    }
    unlink(release);
    unlink(marker);
}

// A read of no bytes stops the process only when SIGTTIN can reach it: with SIGTTIN blocked, the
// program merely asks whether it may read.
bool stops_by_reading(int fd, size_t count)
{
    sigset_t blocked;
    return count == 0 && isatty(fd) == 1 && sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, SIGTTIN) == 0;
}

}  // namespace

// Declared without noexcept, as glibc declares them: both are cancellation points.
extern "C" int tcdrain(int fd)
{
    using tcdrain_function = int (*)(int);
    static const auto real_tcdrain = reinterpret_cast<tcdrain_function>(dlsym(RTLD_NEXT, "tcdrain"));
    int saved_errno = errno;
    hold();
    errno = saved_errno;
    return real_tcdrain(fd);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    using read_function = ssize_t (*)(int, void *, size_t);
    static const auto real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
    if (stops_by_reading(fd, count)) {
        int saved_errno = errno;
        hold();
        errno = saved_errno;
    }
    return real_read(fd, buffer, count);
}

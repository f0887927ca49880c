// The key mode kept right through job control and signals. A shell that stops a job puts its own
// mode on the terminal and does not give the job's back on fg, so the wait sets key mode again
// itself when it continues in the foreground. Whether it is in the background is left to the
// kernel where it stops: a look at the foreground followed by a stop of its own would lose an fg
// that came in between. The signals themselves are signals_posix.cpp's.
#include "key_mode.h"

#include "signals_posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

/* ---------- The terminal and its two modes ---------- */

// What the signal handlers, through the functions for them below, share with the key wait. The
// main flow changes it only with the handled signals blocked.
struct shared_with_handlers {
    int terminal;
    termios saved_mode;
    termios mode_for_keys;                       // as the terminal reported it once set
    volatile std::sig_atomic_t key_mode_wanted;  // the wait runs: a continue sets key mode again
    volatile std::sig_atomic_t key_mode_on;      // key mode is on the terminal, put there by us
};
shared_with_handlers shared = {-1, {}, {}, 0, 0};

// Every byte of a key arrives at once and as the keyboard sent it.
termios key_mode_from(const termios &saved_mode)
{
    termios mode = saved_mode;
    // No line editing and no echo; Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+V arrive as plain keys.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Ctrl+S and Ctrl+Q are keys too, and CR and LF arrive as the keyboard sent them.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    // No byte loses its eighth bit, gets marked or changes case. A break keeps its effect.
    mode.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | PARMRK);
#ifdef IUCLC
    mode.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

bool same_mode(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// No foreground group at all (its shell gone) counts as the foreground, as the terminal then lets
// the process read and set it. A terminal that cannot tell (hung up, or no longer the controlling
// one) counts as unknown.
enum class terminal_place { foreground, background, unknown };

// Whether the terminal lets the process read it now. With SIGTTIN blocked, a read of no bytes
// fails from the background instead of stopping the process there, and takes nothing.
bool terminal_lets_us_read()
{
    sigset_t stop_by_reading;
    sigset_t before;
    sigemptyset(&stop_by_reading);
    sigaddset(&stop_by_reading, SIGTTIN);
    sigprocmask(SIG_BLOCK, &stop_by_reading, &before);
    char nothing;
    ssize_t got;
    do {
        got = read(shared.terminal, &nothing, 0);
    } while (got < 0 && errno == EINTR);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return got == 0;
}

terminal_place place_on_terminal()
{
    pid_t foreground = tcgetpgrp(shared.terminal);
    if (foreground < 0)
        return terminal_place::unknown;
    // getpgrp cannot fail: every process has a group. A group this namespace cannot name is 0.
    if (foreground != 0)
        return foreground == getpgrp() ? terminal_place::foreground : terminal_place::background;
    // No foreground group, or one the namespace cannot name, as the first process of a PID
    // namespace finds even its own: the kernel still tells.
    return terminal_lets_us_read() ? terminal_place::foreground : terminal_place::background;
}

// Sets key mode again as it was computed once, never as read from the terminal now.
void set_key_mode_again()
{
    if (tcsetattr(shared.terminal, TCSANOW, &shared.mode_for_keys) == 0)
        shared.key_mode_on = 1;
}

/* ---------- The foreground and the stops ---------- */

// Neither stop signal is blocked during the wait, so its action alone tells whether it stops.
bool has_default_action(int signal_number)
{
    struct sigaction current;
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

// Stops until continued if the kernel finds the process in the background: tcdrain draws SIGTTOU
// there (a read of no bytes SIGTTIN), and is restarted after the continue. False if no stop can
// happen: both signals ignored (the call then goes through), an orphaned group, a hung-up terminal.
bool stop_while_in_background()
{
    if (has_default_action(SIGTTOU))
        return tcdrain(shared.terminal) == 0 || errno == EINTR;
    if (has_default_action(SIGTTIN)) {
        char nothing;
        return read(shared.terminal, &nothing, 0) == 0 || errno == EINTR;
    }
    return false;
}

// Waits stopped until the process is in the terminal's foreground. False if no stop can happen,
// or if the terminal cannot tell its foreground, as once it has hung up: no one would continue it.
bool wait_for_foreground()
{
    for (;;) {
        terminal_place place = place_on_terminal();
        if (place != terminal_place::background)
            return place == terminal_place::foreground;
        if (!stop_while_in_background())
            return false;
    }
}

// Continued in the background, as by bg, the process has left the terminal to the shell: it waits
// stopped until fg, and sets key mode again, as fg's continue may not have (bash sends none to a
// job that is running).
bool resume_key_mode()
{
    if (!wait_for_foreground())
        return false;
    sigset_t before;
    block_handled_signals(&before);
    if (shared.key_mode_on == 0)
        set_key_mode_again();
    bool resumed = shared.key_mode_on != 0;
    restore_signal_mask(before);
    return resumed;
}

}  // namespace

/* ---------- For the signal handlers ---------- */

bool put_saved_mode_back()
{
    if (shared.key_mode_on == 0)
        return true;
    shared.key_mode_on = 0;
    termios now;
    if (place_on_terminal() != terminal_place::foreground &&
        (tcgetattr(shared.terminal, &now) != 0 || !same_mode(now, shared.mode_for_keys)))
        return true;
    return tcsetattr(shared.terminal, TCSANOW, &shared.saved_mode) == 0;
}

bool put_saved_mode_back_for_good()
{
    shared.key_mode_wanted = 0;  // race: a SIGCONT handled before the end must not set key mode again
    return put_saved_mode_back();
}

void set_mode_for_place()
{
    if (shared.key_mode_wanted == 0)
        return;
    if (place_on_terminal() == terminal_place::foreground) {
        set_key_mode_again();
    } else {
        put_saved_mode_back();
    }
}

/* ---------- Entering, waiting, leaving ---------- */

bool enter_key_mode(int terminal_fd, termios *saved_mode)
{
    shared.terminal = terminal_fd;
    shared.key_mode_wanted = 0;
    shared.key_mode_on = 0;
    catch_signals();
    // The mode is read only in the foreground: in the background it is the shell's own, such as
    // its line editor's.
    if (!wait_for_foreground() || tcgetattr(shared.terminal, saved_mode) != 0) {
        release_signals();
        return false;
    }
    shared.saved_mode = *saved_mode;
    shared.mode_for_keys = key_mode_from(shared.saved_mode);
    // Race: a signal between setting key mode and marking it set would leave key mode on for good.
    sigset_t before;
    block_handled_signals(&before);
    // TCSANOW, never a flush: keys typed ahead are taken like new ones. The mode is read back, as
    // a terminal may not take every flag, so that it is known again on the terminal later.
    bool set = tcsetattr(shared.terminal, TCSANOW, &shared.mode_for_keys) == 0;
    termios as_set;
    if (set && tcgetattr(shared.terminal, &as_set) != 0) {
        // A terminal that cannot say its mode now is failing: give up, with the mode found put back.
        tcsetattr(shared.terminal, TCSANOW, &shared.saved_mode);
        set = false;
    }
    // Race: a SIGSTOP, which no mask holds back, between setting and reading lets the shell put
    // its own mode on first. Key mode stays as asked for then, and the held continue sets it again.
    if (set && !continue_pending())
        shared.mode_for_keys = as_set;
    if (set) {
        shared.key_mode_on = 1;
        shared.key_mode_wanted = 1;
    }
    restore_signal_mask(before);
    if (!set)
        release_signals();
    return set;
}

int wait_for_key_byte(int timeout_ms)
{
    for (;;) {
        // Race: a continue in the background just before the poll would leave it waiting there.
        // The handled signals wait until ppoll lets them in, and each one wakes it.
        sigset_t wait_mask;
        block_handled_signals(&wait_mask);
        if (shared.key_mode_on == 0) {
            restore_signal_mask(wait_mask);
            if (!resume_key_mode())
                return -1;
            continue;
        }
        pollfd ready = {shared.terminal, POLLIN, 0};
        timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int polled = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &limit, &wait_mask);
        int poll_errno = errno;
        restore_signal_mask(wait_mask);
        if (polled >= 0)
            return polled > 0 ? 1 : 0;
        if (poll_errno != EINTR)
            return -1;
    }
}

bool leave_key_mode()
{
    // Race: a SIGCONT while the mode is put back would set key mode again after it.
    sigset_t before;
    block_handled_signals(&before);
    bool restored = put_saved_mode_back_for_good();
    restore_signal_mask(before);
    release_signals();
    return restored;
}

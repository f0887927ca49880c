// The key mode kept right through job control and signals. A shell that stops a job puts its own
// mode on the terminal and does not give the job's back on fg, so the wait sets key mode again
// itself when it continues in the foreground. Whether it is in the background is left to the
// kernel where it stops: a look at the foreground followed by a stop of its own would lose an fg
// that came in between. Every handler uses only async-signal-safe calls.
#include "key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include <poll.h>
#include <unistd.h>

namespace {

/* ---------- The terminal and its two modes ---------- */

// What the handlers share with the key wait. The main flow changes it only with the handled
// signals blocked.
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

// Puts the saved mode back if key mode is on. From the background only while the terminal still
// has key mode: a shell that has taken the terminal back has put its own mode on it, which stays.
// Returns false if setting the mode fails.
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

// Sets key mode again as it was computed once, never as read from the terminal now.
void set_key_mode_again()
{
    if (tcsetattr(shared.terminal, TCSANOW, &shared.mode_for_keys) == 0)
        shared.key_mode_on = 1;
}

// After a continue: key mode in the foreground; in the background the terminal is the shell's.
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

/* ---------- Signals ---------- */

// The signals whose default action ends the process, where this system has them, with the
// real-time ones added at run time (from SIGRTMIN: the C library keeps 32 and 33 for itself, and
// so they leave key mode as SIGKILL does). SIGPIPE and SIGXFSZ are not here: start-up ignores them.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef __linux__
    SIGIO,  // ends the process on Linux; other systems ignore it
#endif
};

// The handlers installed, with what they replaced.
constexpr std::size_t MAX_SIGNALS = 128;  // more than any system has
struct replaced_action {
    int signal_number;
    struct sigaction previous;
};
replaced_action replaced[MAX_SIGNALS];
std::size_t replaced_count;

// Blocked while a handler runs and while the main flow changes the mode: every signal but the two
// by which the kernel stops a process in the background, which must stop it there.
sigset_t handled_signals;
sigset_t mask_at_start;  // put back once the wait is over

// sigprocmask fails only for an unknown how, so neither of these can fail.
void block_handled_signals(sigset_t *before)
{
    sigprocmask(SIG_BLOCK, &handled_signals, before);
}

void restore_signal_mask(const sigset_t &before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Whether a SIGCONT waits, held back by the mask: a stop and a continue came meanwhile.
bool continue_pending()
{
    sigset_t pending;
    sigpending(&pending);  // cannot fail: it only reads
    return sigismember(&pending, SIGCONT) == 1;
}

// Raises the signal with its default action, now that the mode is put back: the signal is
// blocked while its handler runs, so it takes effect once unblocked here.
void take_default_effect(int signal_number)
{
    // None of these can fail: the number is that of a signal just delivered, the how a valid one.
    raise(signal_number);
    // cppcheck-suppress unreachableCode ; raise returns, as the signal is blocked
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

// SA_RESETHAND has put the default action back, so the process ends here. The kernel drops a
// signal with its default action that reaches the first process of a PID namespace: that one
// ends as init programs do, with 128 and the signal's number.
extern "C" void on_ending_signal(int signal_number)
{
    shared.key_mode_wanted = 0;  // race: a SIGCONT handled before the end must not set key mode again
    put_saved_mode_back();
    take_default_effect(signal_number);
    _exit(128 + signal_number);
}

// Stops as SIGTSTP would have, with the mode put back first; in an orphaned process group the
// stop is discarded and the wait simply goes on.
extern "C" void on_terminal_stop(int signal_number)
{
    int saved_errno = errno;
    put_saved_mode_back();
    struct sigaction stop = {};
    struct sigaction ours;
    stop.sa_handler = SIG_DFL;
    // Without the default action there is no stop to have, and the wait simply goes on.
    if (sigaction(signal_number, &stop, &ours) == 0) {
        // Race: a SIGCONT held back while this runs would be discarded by the stop, stopping it for good.
        if (!continue_pending())
            take_default_effect(signal_number);
        sigaction(signal_number, &ours, nullptr);  // cannot fail: it puts back what it just read
    }
    set_mode_for_place();
    errno = saved_errno;
}

extern "C" void on_continue(int /*signal_number*/)
{
    int saved_errno = errno;
    set_mode_for_place();
    errno = saved_errno;
}

// Installs handler for the signal. With only_if_default, one ignored at start (SIGHUP under nohup)
// stays ignored and one a sanitizer catches stays its own; one the system keeps is left too.
void catch_signal(int signal_number, void (*handler)(int), int flags, bool only_if_default)
{
    struct sigaction previous;
    if (replaced_count == MAX_SIGNALS || sigaction(signal_number, nullptr, &previous) != 0)
        return;
    if (only_if_default && ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL))
        return;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Race: a handler run inside another would put the mode back twice or set it in between. A
    // handler that sets the mode from the background must not stop there either.
    action.sa_mask = handled_signals;
    sigaddset(&action.sa_mask, SIGTTOU);  // cannot fail: SIGTTOU is a signal
    if (sigaction(signal_number, &action, nullptr) == 0)
        replaced[replaced_count++] = {signal_number, previous};
}

void catch_ending_signals()
{
    // sigfillset and sigdelset fail only for a number that is no signal, and these are.
    sigfillset(&handled_signals);
    sigdelset(&handled_signals, SIGTTOU);
    sigdelset(&handled_signals, SIGTTIN);

    replaced_count = 0;
    for (int signal_number : ENDING_SIGNALS)
        catch_signal(signal_number, on_ending_signal, static_cast<int>(SA_RESETHAND), true);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        catch_signal(signal_number, on_ending_signal, static_cast<int>(SA_RESETHAND), true);
#endif
}

void catch_signals()
{
    catch_ending_signals();
    catch_signal(SIGTSTP, on_terminal_stop, SA_RESTART, true);
    catch_signal(SIGCONT, on_continue, SA_RESTART, false);

    // The wait must see each continue and be able to stop, whatever mask a parent handed on.
    sigset_t relied_on;
    sigemptyset(&relied_on);
    for (int signal_number : {SIGCONT, SIGTTOU, SIGTTIN})
        sigaddset(&relied_on, signal_number);
    sigprocmask(SIG_UNBLOCK, &relied_on, &mask_at_start);
}

void release_signals()
{
    // Cannot fail: each action put back is one that sigaction reported for that signal.
    for (std::size_t i = replaced_count; i > 0; --i)
        sigaction(replaced[i - 1].signal_number, &replaced[i - 1].previous, nullptr);
    replaced_count = 0;
    restore_signal_mask(mask_at_start);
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

/* ---------- Entering, waiting, leaving ---------- */

void start_signals()
{
    if (getpid() != 1)
        return;
    // Ignored, the stop signals that never stop it make a read from the background fail at once,
    // where the kernel would retry it for ever; the key wait then sees that no stop can happen.
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(signal_number, SIG_IGN);
    // Caught for the whole run, at the prompts too: the key wait's own release leaves them.
    catch_ending_signals();
    replaced_count = 0;
}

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
    shared.key_mode_wanted = 0;
    bool restored = put_saved_mode_back();
    restore_signal_mask(before);
    release_signals();
    return restored;
}

// The signals around the key wait. Each handler leaves the terminal's mode right through the key
// mode's functions for handlers, then lets the signal take its effect: an ending signal ends the
// process, a stop stops it, a continue carries on. Every handler uses only async-signal-safe
// calls, and shares nothing with the main flow but what those functions keep (key_mode_posix.cpp).
#include "signals_posix.h"

#include "key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>

#include <unistd.h>

namespace {

/* ---------- Which signals ---------- */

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

constexpr std::size_t MAX_SIGNALS = 128;  // more than any system has

struct signal_list {
    int numbers[MAX_SIGNALS];
    std::size_t count;
};

// The table's signals and the real-time ones.
signal_list ending_signals()
{
    signal_list ending = {};
    for (int signal_number : ENDING_SIGNALS)
        ending.numbers[ending.count++] = signal_number;
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX && ending.count < MAX_SIGNALS; ++signal_number)
        ending.numbers[ending.count++] = signal_number;
#endif
    return ending;
}

// Blocked while a handler runs and while the main flow changes the mode: every signal but the two
// by which the kernel stops a process in the background, which must stop it there.
sigset_t handled_signals()
{
    // sigfillset and sigdelset fail only for a number that is no signal, and these are.
    sigset_t handled;
    sigfillset(&handled);
    sigdelset(&handled, SIGTTOU);
    sigdelset(&handled, SIGTTIN);
    return handled;
}

/* ---------- The handlers ---------- */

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

// SA_RESETHAND has put the default action back, so the process ends here, but for the first
// process of a PID namespace, whose kernel drops the raised signal (start_signals).
extern "C" void on_ending_signal(int signal_number)
{
    put_saved_mode_back_for_good();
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

/* ---------- Catching and releasing ---------- */

// Installs handler for the signal, keeping in *previous the action it replaces, and returns
// whether it did. With only_if_default, one ignored at start (SIGHUP under nohup) stays ignored
// and one a sanitizer catches stays its own; one the system keeps is left too.
bool install_handler(int signal_number, void (*handler)(int), int flags, bool only_if_default,
                     struct sigaction *previous)
{
    if (sigaction(signal_number, nullptr, previous) != 0)
        return false;
    if (only_if_default && ((previous->sa_flags & SA_SIGINFO) != 0 || previous->sa_handler != SIG_DFL))
        return false;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Race: a handler run inside another would put the mode back twice or set it in between. A
    // handler that sets the mode from the background must not stop there either.
    action.sa_mask = handled_signals();
    sigaddset(&action.sa_mask, SIGTTOU);  // cannot fail: SIGTTOU is a signal
    return sigaction(signal_number, &action, nullptr) == 0;
}

// The actions catch_signals replaced, for release_signals to put back.
struct replaced_action {
    int signal_number;
    struct sigaction previous;
};
replaced_action replaced[MAX_SIGNALS];
std::size_t replaced_count;
sigset_t mask_at_start;  // put back once the wait is over

// Installs handler for the key wait, to be put back by release_signals.
void catch_signal(int signal_number, void (*handler)(int), int flags, bool only_if_default)
{
    struct sigaction previous;
    if (replaced_count < MAX_SIGNALS && install_handler(signal_number, handler, flags, only_if_default, &previous))
        replaced[replaced_count++] = {signal_number, previous};
}

}  // namespace

void start_signals()
{
    if (getpid() != 1)
        return;
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(signal_number, SIG_IGN);
    // Caught for the whole run, at the prompts too. Being no longer at their default, they are
    // left as they are by the key wait's catch_signals, and so by its release_signals.
    signal_list ending = ending_signals();
    struct sigaction previous;  // never put back
    for (std::size_t i = 0; i < ending.count; ++i)
        install_handler(ending.numbers[i], on_ending_signal, static_cast<int>(SA_RESETHAND), true, &previous);
}

void catch_signals()
{
    signal_list ending = ending_signals();
    for (std::size_t i = 0; i < ending.count; ++i)
        catch_signal(ending.numbers[i], on_ending_signal, static_cast<int>(SA_RESETHAND), true);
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

// sigprocmask fails only for an unknown how, so neither of these can fail.
void block_handled_signals(sigset_t *before)
{
    sigset_t handled = handled_signals();
    sigprocmask(SIG_BLOCK, &handled, before);
}

void restore_signal_mask(const sigset_t &before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool continue_pending()
{
    sigset_t pending;
    sigpending(&pending);  // cannot fail: it only reads
    return sigismember(&pending, SIGCONT) == 1;
}

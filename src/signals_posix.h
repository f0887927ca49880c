// The signals that the key wait handles on a POSIX system, for key_mode_posix.cpp and the
// start-up in read_key_posix.cpp: which end the process, catching and releasing them, the mask
// that holds them back while the mode changes, and the start as the first process of a PID
// namespace. The handlers leave the terminal to the key mode's functions for them (key_mode.h).
#pragma once

#include <signal.h>

// Call once, at start. The first process of a PID namespace (a container's, say) never sees a
// signal left at its default action, as the kernel drops every one: no stop can happen there, a
// read from the background would be retried for ever, and no ending signal would end it. So
// there, and only there, the stop signals are ignored, which makes that read fail at once, and
// the ending ones are caught for the whole run, ending it with 128 and the signal's number as
// init programs do.
void start_signals();

// Catches, for the key wait, every signal that ends the process or stops it from the terminal,
// and SIGCONT, each leaving the mode right before it takes effect and after a continue; and
// unblocks those the wait relies on. A signal ignored at start stays ignored.
void catch_signals();

// Puts back every action catch_signals replaced, and the signal mask from before it.
void release_signals();

// Blocks every signal but SIGTTOU and SIGTTIN, which must still stop the process in the
// background, keeping *before; restore_signal_mask puts it back. Neither can fail. The main flow
// changes the mode only between the two, so that no handler runs in the middle of a change.
void block_handled_signals(sigset_t *before);
void restore_signal_mask(const sigset_t &before);

// Whether a SIGCONT waits, held back by the mask: a stop and a continue came meanwhile.
bool continue_pending();

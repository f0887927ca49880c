// The terminal's key mode, kept right whatever the shell and signals do meanwhile: set only while
// the process is in the terminal's foreground, put back before a stop and set again after it,
// and put back before any signal ends the process.
#pragma once

#include <termios.h>

// Call once, at start. The kernel drops every signal left at its default action that reaches the
// first process of a PID namespace (a container's, say), so no stop can happen there: the stop
// signals are ignored, and the ending ones caught so that they end it as they would elsewhere.
void start_signals();

// Waits, stopped, until the process is in the terminal's foreground, saves the terminal's mode in
// *saved_mode and sets key mode. False, with the terminal untouched, if it cannot.
bool enter_key_mode(int terminal_fd, termios *saved_mode);

// Waits up to timeout_ms (for ever if negative) for a byte, or for the terminal's end, which the
// read then tells, keeping key mode on through stops and continues. 1 if there is one, 0 if none
// came in time, -1 if the wait cannot go on.
int wait_for_key_byte(int timeout_ms);

// Puts the saved mode back if key mode is on the terminal, and stops guarding it. Returns false
// if that fails.
bool leave_key_mode();

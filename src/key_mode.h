// The terminal's key mode, kept right whatever the shell and signals do meanwhile: set only while
// the process is in the terminal's foreground, put back before a stop and set again after it,
// and put back before any signal ends the process.
#pragma once

#include <termios.h>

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

/* For the signal handlers (signals_posix.cpp), which run with every handled signal blocked:
   each of these makes only async-signal-safe calls. */

// Puts the saved mode back if key mode is on, as before a stop: a continue sets key mode again.
// From the background only while the terminal still has key mode: a shell that has taken the
// terminal back has put its own mode on it, which stays. Returns false if setting the mode fails.
bool put_saved_mode_back();

// The same for good, as the process ends: a continue that comes first sets no key mode again.
bool put_saved_mode_back_for_good();

// After a continue, while the wait runs: key mode in the foreground; in the background the
// terminal is the shell's.
void set_mode_for_place();

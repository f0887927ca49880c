// The terminal's key mode, kept right whatever the shell and signals do meanwhile: set only while
// the process is in the terminal's foreground, put back before a stop and set again after it,
// and put back before any signal ends the process.
#pragma once

#include <termios.h>

// Waits, stopped if started in the background, until the process is in the terminal's foreground,
// saves the terminal's mode in *saved_mode and sets key mode: each key's bytes arrive at once, as
// sent. Returns false, with the terminal untouched, if it cannot wait or set the mode.
bool enter_key_mode(int terminal_fd, termios *saved_mode);

// Waits until the terminal has a byte to read, at most timeout_ms, or for ever if it is negative,
// keeping key mode on meanwhile: continued in the background, the process waits stopped until
// it is in the foreground again and sets key mode again. Returns 1 when there is a byte (or the
// terminal hung up or failed, which the read then tells), 0 if none came in time, and -1 if the
// wait cannot go on.
int wait_for_key_byte(int timeout_ms);

// Puts the saved mode back if key mode is on the terminal, and stops guarding it. Returns false
// if that fails.
bool leave_key_mode();

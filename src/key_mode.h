// The terminal's key mode, kept right whatever the shell and signals do meanwhile: set only while
// the process is in the terminal's foreground, put back before a stop and set again after it,
// and put back before any signal ends the process.
#pragma once

#include <termios.h>

// Once the process is in the terminal's foreground process group, waiting stopped for that if
// it was started in the background, reads the terminal's mode into *saved_mode and sets key
// mode: every byte of a key arrives at once and as the keyboard sent it. Returns false, with
// the terminal untouched, if it cannot wait (the stop signals ignored, the group orphaned, or
// a terminal that cannot tell its foreground, as after a hang-up) or the mode cannot be read
// or set.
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

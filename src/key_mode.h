// The terminal's key mode, kept right whatever the shell and signals do meanwhile: set only while
// the process is in the terminal's foreground, put back before a stop and set again after it,
// and put back before any signal ends the process.
#pragma once

#include <termios.h>

// Sets key_mode on the terminal once the process is in its foreground process group, waiting
// stopped for that if it was started in the background. Returns false, with the terminal
// untouched, if it cannot wait (the stop signals ignored, or the group orphaned) or the mode
// cannot be set.
bool enter_key_mode(int terminal_fd, const termios &saved_mode, const termios &key_mode);

// Puts saved_mode back if key mode is on the terminal, and stops guarding it. Returns false if
// that fails.
bool leave_key_mode();

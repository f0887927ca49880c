// Standard input that another program left non-blocking (the flag belongs to the open terminal,
// shared with the shell, so it is not ours to clear): reads are retried once input is there.
#pragma once

#include <cstdio>

// After a read of in has failed: if it failed only because nothing was there yet on a
// non-blocking file, waits until something is and returns true; if a signal interrupted it (on
// POSIX; Windows has no such reads), returns true at once; otherwise returns false, and the
// failure is a real one.
bool wait_for_input(std::FILE *in);

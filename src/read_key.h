// The console: the keyboard, read directly, one key at a time.
#pragma once

// Opens the console for read_key, and readies the signals for it. Call once, first: on POSIX a
// standard stream closed at start gets /dev/null before, so that the console cannot take its
// descriptor.
void open_console();

// Waits for one key press on the console and returns its code: the key's character as a
// signed byte, 0 for a key without a character, or -1 if the console cannot be read.
// The console's mode is the same afterwards as before.
int read_key();

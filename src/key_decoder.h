// Turns the bytes a terminal sends for one key press into the key code a console would give.
// Pure: the caller reads the bytes and feeds them in one at a time.
#pragma once

#include <cstddef>

// The longest byte sequence taken as one; longer ones are cut off there. The replies to queries
// stay well below it (xterm's device attributes take 35 bytes, a colour 25).
constexpr std::size_t KEY_SEQUENCE_MAX = 256;

struct terminal_traits {
    int erase;  // the terminal's erase character (what Backspace sends), or -1 if it has none
    // Characters above 127 are read as UTF-8 where the bytes form it, else as single bytes;
    // when false, every byte is a character of its own.
    bool utf8;
};

enum class key_kind {
    incomplete,   // the bytes may go on: give the next one, or say that none will follow
    press,        // a key press, with its code
    not_a_key,    // a report the terminal sent on its own (focus, mouse), a key release or a
                  // modifier alone, or a sequence broken off by the next: the wait goes on
    paste_start,  // the start of a bracketed paste
    paste_end,    // its end
};

struct key_decoding {
    key_kind kind;
    int code;            // the key's code, for a press
    std::size_t length;  // how many of the bytes given it takes, once no longer incomplete;
                         // fewer than given when the last byte already belongs to what follows
};

// Decodes what starts at bytes[0], given count bytes (at least 1). When more_may_come is false
// no byte will follow, and the result is not incomplete. Nothing takes more than
// KEY_SEQUENCE_MAX bytes, so from that count on the result is not incomplete either.
key_decoding decode_key(const unsigned char *bytes, std::size_t count, bool more_may_come,
                        const terminal_traits &traits);

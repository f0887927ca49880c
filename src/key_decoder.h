// Turns the bytes a terminal sends for one key press into the key code a console would give.
// Pure: the caller reads the bytes and feeds them in one at a time.
#pragma once

#include <cstddef>

// The longest byte sequence taken as one key; longer escape sequences are cut off there.
constexpr std::size_t KEY_SEQUENCE_MAX = 32;

struct terminal_traits {
    int erase;  // the terminal's erase character (what Backspace sends), or -1 if it has none
    bool utf8;  // characters above 127 arrive UTF-8 encoded rather than as one byte
};

struct key_decoding {
    bool complete;       // the key is whole; otherwise it needs the byte after the last one given
    int code;            // the key's code, once complete
    std::size_t length;  // how many of the bytes given the key takes, once complete
};

// Decodes the key that starts at bytes[0], given count bytes (at least 1). When more_may_come
// is false no byte will follow, and the result is complete. A key never takes more than
// KEY_SEQUENCE_MAX bytes, so from that count on the result is complete too.
key_decoding decode_key(const unsigned char *bytes, std::size_t count, bool more_may_come,
                        const terminal_traits &traits);

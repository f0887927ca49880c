// Turns one input event of a Windows console into the key code the program returns, or a skip.
// Pure, so that the rules are tested without a console.
#pragma once

#include <cstdint>

struct console_key_event {
    bool key_down;
    std::uint16_t virtual_key;   // the key, as a Windows virtual-key code
    unsigned char character;     // the character in the console's input code page, 0 if none
    std::uint32_t control_keys;  // the modifier and lock keys held, as the console reports them
};

struct key_event_code {
    bool skipped;  // the event gives no code: the wait goes on
    int code;
};

key_event_code code_of_key_event(const console_key_event &event);

#include "console_key_event.h"

namespace {

// The console's control-key state flags.
constexpr std::uint32_t RIGHT_ALT_PRESSED = 0x0001;
constexpr std::uint32_t LEFT_ALT_PRESSED = 0x0002;
constexpr std::uint32_t RIGHT_CTRL_PRESSED = 0x0004;
constexpr std::uint32_t LEFT_CTRL_PRESSED = 0x0008;

// Virtual-key codes of the keys that a console reports without a character but with a code.
constexpr std::uint16_t VK_PAGE_UP = 0x21;  // then Page Down, End, Home, Left, Up, Right, Down
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_INSERT = 0x2d;
constexpr std::uint16_t VK_DELETE = 0x2e;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F12 = 0x7b;

// The PC keyboard's extended keys: function keys, cursor and editing keys. Without Num Lock the
// keypad reports the same virtual keys as its cursor and editing keys.
bool is_extended_key(std::uint16_t key)
{
    return (key >= VK_F1 && key <= VK_F12) || (key >= VK_PAGE_UP && key <= VK_DOWN) || key == VK_INSERT ||
           key == VK_DELETE;
}

// Letter, digit and punctuation keys (the OEM keys of the main block).
bool is_typing_key(std::uint16_t key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 0xba && key <= 0xc0) ||
           (key >= 0xdb && key <= 0xdf) || key == 0xe2;
}

// An Alt combination of a key press. Windows lets Ctrl+Alt, on either side, stand for AltGr, and
// a console reports AltGr as right Alt with left Ctrl: a character typed with Ctrl and Alt held is
// the layout's own (@ is AltGr+ò on an Italian keyboard), not an Alt combination.
bool alt_combination(const console_key_event &event)
{
    bool alt = (event.control_keys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    bool ctrl = (event.control_keys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    return alt && !(ctrl && event.character != 0);
}

constexpr key_event_code skip()
{
    return {true, 0};
}

constexpr key_event_code code(int value)
{
    return {false, value};
}

}  // namespace

key_event_code code_of_key_event(const console_key_event &event)
{
    if (!event.key_down)
        return skip();
    if (alt_combination(event) && is_typing_key(event.virtual_key))
        return code(0);
    if (event.character != 0)
        return code(event.character < 128 ? event.character : event.character - 256);
    if (is_extended_key(event.virtual_key))
        return code(0);
    // Modifier and lock keys alone, Pause, Print Screen, the Windows and menu keys, the keypad's
    // middle key without Num Lock and whatever else has no character: the wait goes on.
    return skip();
}

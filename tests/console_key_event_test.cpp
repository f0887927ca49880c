/*
 * Checks how one console key event becomes a key code or is skipped, with events built by hand, so
 * that no console or keyboard is needed. A single table drives the test: each row holds an event
 * and the code expected for it, and a loop passes the event to code_of_key_event and compares. The
 * function reports a skip in a flag beside the code, and the loop folds the two into one number so
 * that a row needs only one expected value. The rows run from plain characters through keys
 * without one and Alt combinations to the events that must give nothing.
 */
#include "console_key_event.h"

#include <gtest/gtest.h>

namespace {

// Control-key state flags as a Windows console reports them.
constexpr std::uint32_t RIGHT_ALT = 0x0001, LEFT_ALT = 0x0002, RIGHT_CTRL = 0x0004, LEFT_CTRL = 0x0008;
// Each flag is a bit of its own, so a row joins them with |: AltGr, which arrives as right Alt
// with left Ctrl, is 0x0001 | 0x0008 = 0x0009. NUM_LOCK and CAPS_LOCK tell that the lock is on,
// not that its key is held.
constexpr std::uint32_t SHIFT = 0x0010, NUM_LOCK = 0x0020, CAPS_LOCK = 0x0080, ENHANCED = 0x0100;

// Must lie outside the codes a row can expect, which fit a signed char (-128 to 127). Neither 0
// nor -1 would do: 0 is the code of F1 and -1 that of ÿ.
constexpr int SKIPPED = 1000;  // stands for a skipped event in the table

// Alt without Ctrl turns a letter into 0 even though the event carries a character, while Alt with
// Ctrl keeps the character: Alt+a gives 0, AltGr+ò gives 64. Rows on both sides of a range pin its
// ends, as F12 (0x7b) gives 0 and F13 (0x7c) is skipped; keep such pairs together when a range
// changes.
TEST(CodeOfKeyEvent, GivesTheCodeOfEachKeyPressAsAConsoleKeyboardDoes)
{
    // An event's values are, in order, key down, virtual key code, character byte and control-key
    // state. A byte from 0x80 up is expected as a negative code: 0xe8 is 232, and 232 - 256 = -24.
    // Accented characters are given as bytes in the events, so the encoding of this source affects
    // only the names.
    const struct {
        const char *name;
        console_key_event event;
        int code;
    } cases[] = {
        {"a", {true, 'A', 'a', 0}, 97},
        {"Shift+A", {true, 'A', 'A', SHIFT}, 65},
        {"A with Caps Lock", {true, 'A', 'A', CAPS_LOCK}, 65},
        {"Enter", {true, 0x0d, '\r', 0}, 13},
        {"Esc", {true, 0x1b, 0x1b, 0}, 27},
        {"Backspace", {true, 0x08, 0x08, 0}, 8},
        {"Ctrl+C", {true, 'C', 0x03, LEFT_CTRL}, 3},
        {"Ctrl+Z", {true, 'Z', 0x1a, RIGHT_CTRL}, 26},
        {"è in code page 1252", {true, 0xba, 0xe8, 0}, -24},
        {"ÿ", {true, 0xde, 0xff, SHIFT}, -1},
        {"keypad 7 with Num Lock", {true, 0x67, '7', NUM_LOCK}, 55},
        {"keypad Enter", {true, 0x0d, '\r', ENHANCED}, 13},
        {"keypad +", {true, 0x6b, '+', 0}, 43},
        {"AltGr+ò gives @ on an Italian keyboard", {true, 0xc0, '@', RIGHT_ALT | LEFT_CTRL}, 64},
        {"AltGr+e gives € (0x80 in code page 1252)", {true, 'E', 0x80, RIGHT_ALT | LEFT_CTRL}, -128},
        {"left Ctrl+left Alt+e stands for AltGr+e", {true, 'E', 0x80, LEFT_ALT | LEFT_CTRL}, -128},
        {"right Ctrl+right Alt+ò stands for AltGr+ò", {true, 0xc0, '@', RIGHT_ALT | RIGHT_CTRL}, 64},
        {"AltGr+è gives [ (right Ctrl held as well)", {true, 0xba, '[', RIGHT_ALT | LEFT_CTRL | RIGHT_CTRL}, 91},
        {"F1", {true, 0x70, 0, 0}, 0},
        {"Shift+F12, the last function key with a code", {true, 0x7b, 0, SHIFT}, 0},
        {"Ctrl+F5", {true, 0x74, 0, LEFT_CTRL}, 0},
        {"Up", {true, 0x26, 0, ENHANCED}, 0},
        {"Page Up, the first of the cursor keys", {true, 0x21, 0, ENHANCED}, 0},
        {"Page Down", {true, 0x22, 0, ENHANCED}, 0},
        {"Down, the last of the cursor keys", {true, 0x28, 0, ENHANCED}, 0},
        {"Insert", {true, 0x2d, 0, ENHANCED}, 0},
        {"Delete", {true, 0x2e, 0, ENHANCED}, 0},
        {"keypad Home without Num Lock", {true, 0x24, 0, 0}, 0},
        {"right Alt+5", {true, '5', '5', RIGHT_ALT}, 0},
        // Alt at both ends of the letters and of the digits, in lower and upper case.
        {"Alt+a, the first letter", {true, 'A', 'a', LEFT_ALT}, 0},
        {"Alt+Shift+A, the first letter", {true, 'A', 'A', LEFT_ALT | SHIFT}, 0},
        {"Alt+z, the last letter", {true, 'Z', 'z', LEFT_ALT}, 0},
        {"Alt+Shift+Z, the last letter", {true, 'Z', 'Z', LEFT_ALT | SHIFT}, 0},
        {"Alt+Z with Caps Lock", {true, 'Z', 'Z', LEFT_ALT | CAPS_LOCK}, 0},
        {"Alt+0, the first digit", {true, '0', '0', LEFT_ALT}, 0},
        {"Alt+9, the last digit", {true, '9', '9', LEFT_ALT}, 0},
        {"Alt+Shift+0, = on an Italian keyboard", {true, '0', '=', LEFT_ALT | SHIFT}, 0},
        {"Alt+Shift+9, ) on an Italian keyboard", {true, '9', ')', LEFT_ALT | SHIFT}, 0},
        {"Alt+Help, the key code before 0", {true, 0x2f, 0, LEFT_ALT}, SKIPPED},
        {"Alt+left Windows key, the key code after Z", {true, 0x5b, 0, LEFT_ALT | ENHANCED}, SKIPPED},
        // Alt with each punctuation key, on an Italian keyboard but for VK_OEM_8 (UK).
        {"Alt+è (VK_OEM_1)", {true, 0xba, 0xe8, LEFT_ALT}, 0},
        {"Alt++ (VK_OEM_PLUS)", {true, 0xbb, '+', LEFT_ALT}, 0},
        {"Alt+comma (VK_OEM_COMMA)", {true, 0xbc, ',', LEFT_ALT}, 0},
        {"Alt+- (VK_OEM_MINUS)", {true, 0xbd, '-', LEFT_ALT}, 0},
        {"Alt+. (VK_OEM_PERIOD)", {true, 0xbe, '.', LEFT_ALT}, 0},
        {"Alt+ù (VK_OEM_2)", {true, 0xbf, 0xf9, LEFT_ALT}, 0},
        {"Alt+ò (VK_OEM_3)", {true, 0xc0, 0xf2, LEFT_ALT}, 0},
        {"Alt+' (VK_OEM_4)", {true, 0xdb, '\'', LEFT_ALT}, 0},
        {"Alt+\\ (VK_OEM_5)", {true, 0xdc, '\\', LEFT_ALT}, 0},
        {"Alt+ì (VK_OEM_6)", {true, 0xdd, 0xec, LEFT_ALT}, 0},
        {"Alt+à (VK_OEM_7)", {true, 0xde, 0xe0, LEFT_ALT}, 0},
        {"Alt+` (VK_OEM_8)", {true, 0xdf, '`', LEFT_ALT}, 0},
        {"Alt+< (VK_OEM_102)", {true, 0xe2, '<', LEFT_ALT}, 0},
        {"Alt+Up", {true, 0x26, 0, LEFT_ALT | ENHANCED}, 0},
        {"AltGr+a, which types nothing on an Italian keyboard", {true, 'A', 0, RIGHT_ALT | LEFT_CTRL}, 0},
        {"Ctrl+Alt+comma without a character", {true, 0xbc, 0, LEFT_ALT | RIGHT_CTRL}, 0},
        {"Alt+Enter", {true, 0x0d, '\r', LEFT_ALT}, 13},
        // F13 to F24, which give 0 on a terminal, have no code on a console: the first and the last.
        {"F13", {true, 0x7c, 0, 0}, SKIPPED},
        {"Shift+F13", {true, 0x7c, 0, SHIFT}, SKIPPED},
        {"F24", {true, 0x87, 0, 0}, SKIPPED},
        {"Shift alone", {true, 0x10, 0, SHIFT}, SKIPPED},
        {"Ctrl alone", {true, 0x11, 0, LEFT_CTRL}, SKIPPED},
        {"Alt alone", {true, 0x12, 0, LEFT_ALT}, SKIPPED},
        {"AltGr alone", {true, 0x12, 0, RIGHT_ALT | LEFT_CTRL | ENHANCED}, SKIPPED},
        {"Ctrl+Break as a key event, as wine's console sends it", {true, 0x03, 0, LEFT_CTRL}, SKIPPED},
        {"Caps Lock", {true, 0x14, 0, CAPS_LOCK}, SKIPPED},
        {"Num Lock", {true, 0x90, 0, NUM_LOCK | ENHANCED}, SKIPPED},
        {"Scroll Lock", {true, 0x91, 0, 0}, SKIPPED},
        {"Pause", {true, 0x13, 0, 0}, SKIPPED},
        {"Print Screen", {true, 0x2c, 0, ENHANCED}, SKIPPED},
        {"left Windows key", {true, 0x5b, 0, ENHANCED}, SKIPPED},
        {"menu key", {true, 0x5d, 0, ENHANCED}, SKIPPED},
        {"keypad 5 without Num Lock", {true, 0x0c, 0, 0}, SKIPPED},
        {"release of Enter", {false, 0x0d, '\r', 0}, SKIPPED},
        {"release of a", {false, 'A', 'a', 0}, SKIPPED},
    };
    // EXPECT_EQ does not end the test on a mismatch, so one run reports each row that fails, by
    // its name.
    for (const auto &c : cases) {
        key_event_code result = code_of_key_event(c.event);
        // The code is compared only if the event was not skipped, just as read_console_key uses
        // it. If F1 were skipped by mistake, 1000 would meet the expected 0 and the row would
        // fail.
        EXPECT_EQ(result.skipped ? SKIPPED : result.code, c.code) << c.name;
    }
}

}  // namespace

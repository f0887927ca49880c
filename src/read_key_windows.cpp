// The console on Windows: its input device, read one event at a time with its modes switched off,
// and put back in its mode if a control event ends the process during the wait.
#include "read_key.h"

#include "console_key_event.h"

#include <windows.h>

namespace {

// The console's input device, opened at start-up; INVALID_HANDLE_VALUE if there is no console.
HANDLE console_input = INVALID_HANDLE_VALUE;

// The input mode the key wait found, for the control handler to put back.
DWORD mode_before_wait = 0;

// Runs on a thread of its own when a control event (Ctrl+Break, the console window closing, a
// Ctrl+C sent by another process) arrives during the key wait. Each of them ends the process by
// default, so the console gets its mode back first and the default handling then follows.
BOOL WINAPI restore_mode_on_control_event(DWORD)
{
    SetConsoleMode(console_input, mode_before_wait);
    return FALSE;
}

// Reads events until one gives a key code. Returns the code, or -1 if reading fails.
int read_console_key()
{
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputA(console_input, &record, 1, &count) || count != 1)
            return -1;
        if (record.EventType != KEY_EVENT)
            continue;  // mouse, focus, menu and window events
        const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
        console_key_event event = {key.bKeyDown != FALSE,
                                   key.wVirtualKeyCode,
                                   static_cast<unsigned char>(key.uChar.AsciiChar),
                                   key.dwControlKeyState};
        key_event_code result = code_of_key_event(event);
        if (!result.skipped)
            return result.code;
    }
}

}  // namespace

void open_console()
{
    console_input = CreateFileA(
        "CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

int read_key()
{
    if (console_input == INVALID_HANDLE_VALUE || !GetConsoleMode(console_input, &mode_before_wait))
        return -1;
    // Only for the wait: at the prompts the console is in its own mode and the default handling
    // alone is right. Without the handler the wait still works, so its failure is let be.
    bool handler_added = SetConsoleCtrlHandler(restore_mode_on_control_event, TRUE) != FALSE;
    int code = -1;
    // No line editing, no echo, Ctrl+C as an ordinary key, no window or mouse events.
    if (SetConsoleMode(console_input, 0)) {
        code = read_console_key();
        if (!SetConsoleMode(console_input, mode_before_wait))
            code = -1;
    }
    if (handler_added)
        SetConsoleCtrlHandler(restore_mode_on_control_event, FALSE);
    return code;
}

// A helper of the console-window test, run under wine in the same console as the program: it
// reports the console's input mode, which the program switches off for its key wait, so that the
// test knows when the wait has begun and whether the mode came back, without reading the screen.
//
//   console_probe mode                  writes the input mode in decimal
//   console_probe await-wait FILE       writes "waiting" to FILE once the mode is off
//   console_probe interrupt-wait FILE   the same, then sends Ctrl+C to the console as another
//                                       process does and writes to FILE the mode that follows
// Each waits at most five minutes, longer than the test waits for any step; exit status 0 if what
// it waited for came, 1 otherwise.
#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

constexpr DWORD MODE_UNREADABLE = 0xffffffff;
constexpr ULONGLONG WAIT_LIMIT_MS = 5 * 60 * 1000;

DWORD input_mode(HANDLE console_input)
{
    DWORD mode = MODE_UNREADABLE;
    return GetConsoleMode(console_input, &mode) ? mode : MODE_UNREADABLE;
}

// Polls until the mode is off (off true) or set again (off false); false at the deadline.
bool await_mode(HANDLE console_input, bool off)
{
    for (ULONGLONG end = GetTickCount64() + WAIT_LIMIT_MS; GetTickCount64() < end;) {
        DWORD mode = input_mode(console_input);
        if (mode != MODE_UNREADABLE && (mode == 0) == off)
            return true;
        Sleep(10);
    }
    return false;
}

// Writes text to a file of that name in one step, so that the test never reads half of it.
bool write_file(const char *name, const char *text)
{
    char partial[MAX_PATH];
    std::snprintf(partial, sizeof partial, "%s.partial", name);
    std::FILE *file = std::fopen(partial, "w");
    if (file == nullptr)
        return false;
    bool written = std::fputs(text, file) >= 0;
    written = std::fclose(file) == 0 && written;
    return written && MoveFileExA(partial, name, MOVEFILE_REPLACE_EXISTING);
}

// The probe outlives the control event it sends to everyone in the console.
BOOL WINAPI ignore_control_event(DWORD)
{
    return TRUE;
}

}  // namespace

int main(int argc, char **argv)
{
    HANDLE console_input = CreateFileA(
        "CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (argc == 2 && std::strcmp(argv[1], "mode") == 0)
        return std::printf("%lu\n", input_mode(console_input)) > 0 ? 0 : 1;
    if (argc != 3)
        return 1;
    bool interrupt = std::strcmp(argv[1], "interrupt-wait") == 0;
    if (!interrupt && std::strcmp(argv[1], "await-wait") != 0)
        return 1;
    if (!await_mode(console_input, true))
        return 1;
    if (!interrupt)
        return write_file(argv[2], "waiting\n") ? 0 : 1;
    SetConsoleCtrlHandler(ignore_control_event, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) || !await_mode(console_input, false))
        return 1;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%lu\n", input_mode(console_input));
    return write_file(argv[2], mode) ? 0 : 1;
}

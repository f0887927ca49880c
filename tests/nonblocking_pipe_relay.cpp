// A helper of the smoke test, run under wine in a console: it starts a program with standard
// input from a pipe in PIPE_NOWAIT mode, as a parent does that made the pipe non-blocking
// (Python's os.set_blocking does), and writes into the pipe each line typed at its own console.
// The lines are typed after the program's prompts show, so they arrive while it is reading.
//
//   nonblocking_pipe_relay PROGRAM LINES
//
// After LINES lines it closes the pipe and waits for the program; its exit status is the
// program's, or 255 if something failed here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

constexpr int FAILED = 255;

// A copy of a standard handle that the program can inherit, as the console's own may not be.
HANDLE inheritable(DWORD standard_handle)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetStdHandle(standard_handle), process, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

bool write_all(HANDLE pipe, const char *text, DWORD length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(pipe, text, length, &written, nullptr))
            return false;
        text += written;
        length -= written;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return FAILED;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    DWORD nonblocking = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0) || !SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0) ||
        !SetNamedPipeHandleState(read_end, &nonblocking, nullptr, nullptr))
        return FAILED;

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return FAILED;
    CloseHandle(read_end);

    for (int lines = std::atoi(argv[2]); lines > 0; --lines) {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr ||
            !write_all(write_end, line, static_cast<DWORD>(std::strlen(line))))
            return FAILED;
    }
    CloseHandle(write_end);
    DWORD status = FAILED;
    if (WaitForSingleObject(started.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(started.hProcess, &status))
        return FAILED;
    return static_cast<int>(status);
}

// A helper of the smoke test, run under wine in a console: it starts a program with a standard
// stream on a pipe in PIPE_NOWAIT mode, as a parent does that made the pipe non-blocking
// (Python's os.set_blocking does). Its exit status is the program's, or 255 if something failed
// here.
//
//   nonblocking_pipe_relay input PROGRAM LINES
//
// Standard input is the pipe, into which it writes each line typed at its own console; the
// lines are typed after the program's prompts show, so they arrive while it is reading. After
// LINES lines it closes the pipe and waits for the program.
//
//   nonblocking_pipe_relay output PROGRAM
//
// Standard output is the pipe, full when the program starts and read only from 3 s on, or once
// the program has ended, well after the test has typed its answers and key; what the program wrote goes to the relay's
// own output.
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

// A pipe whose program_end the program inherits, in PIPE_NOWAIT mode, and whose relay_end it
// does not. program_reads says which end is the read end.
bool nonblocking_pipe(bool program_reads, HANDLE *program_end, HANDLE *relay_end)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0))
        return false;
    *program_end = program_reads ? read_end : write_end;
    *relay_end = program_reads ? write_end : read_end;
    DWORD nonblocking = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    return SetHandleInformation(*relay_end, HANDLE_FLAG_INHERIT, 0) &&
           SetNamedPipeHandleState(*program_end, &nonblocking, nullptr, nullptr);
}

// Starts the program with the standard input and output given and the relay's standard error.
bool start(const char *program, HANDLE input, HANDLE output, PROCESS_INFORMATION *started)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    return CreateProcessA(program, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, started) != FALSE;
}

int exit_status(HANDLE process)
{
    DWORD status = FAILED;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        return FAILED;
    return static_cast<int>(status);
}

int relay_output(const char *program)
{
    HANDLE write_end = INVALID_HANDLE_VALUE;
    HANDLE read_end = INVALID_HANDLE_VALUE;
    if (!nonblocking_pipe(false, &write_end, &read_end))
        return FAILED;
    // Filled until it takes no more: in PIPE_NOWAIT mode a write then succeeds with nothing written.
    const char filler[4096] = {};
    DWORD filled = 0;
    for (DWORD written = 1; written > 0; filled += written)
        if (!WriteFile(write_end, filler, sizeof filler, &written, nullptr))
            return FAILED;

    PROCESS_INFORMATION started = {};
    if (!start(program, inheritable(STD_INPUT_HANDLE), write_end, &started))
        return FAILED;
    CloseHandle(write_end);

    WaitForSingleObject(started.hProcess, 3000);
    char buffer[4096];
    for (DWORD got = 0; ReadFile(read_end, buffer, sizeof buffer, &got, nullptr);) {
        DWORD skipped = got < filled ? got : filled;
        filled -= skipped;
        if (!write_all(GetStdHandle(STD_OUTPUT_HANDLE), buffer + skipped, got - skipped))
            return FAILED;
    }
    return exit_status(started.hProcess);
}

int relay_input(const char *program, int lines)
{
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started = {};
    if (!nonblocking_pipe(true, &read_end, &write_end) ||
        !start(program, read_end, inheritable(STD_OUTPUT_HANDLE), &started))
        return FAILED;
    CloseHandle(read_end);

    for (; lines > 0; --lines) {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr ||
            !write_all(write_end, line, static_cast<DWORD>(std::strlen(line))))
            return FAILED;
    }
    CloseHandle(write_end);
    return exit_status(started.hProcess);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "input") == 0)
        return relay_input(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "output") == 0)
        return relay_output(argv[2]);
    return FAILED;
}

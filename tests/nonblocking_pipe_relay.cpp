// A helper of the smoke test, run under wine in a console: it starts a program with a standard
// stream on a pipe in PIPE_NOWAIT mode, as a parent does that made the pipe non-blocking
// (Python's os.set_blocking does). Its exit status is the program's, or 254 if something failed
// here (not 255, which a program without a console ends with).
//
//   nonblocking_pipe_relay input PROGRAM LINES
//
// Standard input is the pipe, into which it writes each line typed at its own console, held
// back for a second; the lines are typed after the program's prompts show, so they arrive while
// it is reading. After LINES lines it closes the pipe and waits for the program.
//
//   nonblocking_pipe_relay output PROGRAM
//
// Standard output is the pipe, full when the program starts and read only from 3 s on, or once
// the program has ended, well after the test has typed its answers and key; what the program
// wrote goes to the relay's own output.
//
// After the program has ended, both write "CPU time while waiting: C ms of W ms": the processor
// time the program used in the W ms it was kept waiting, the lines' holds or the 3 s from its
// start that the output pipe stays full.
//
//   nonblocking_pipe_relay detached PROGRAM LINES
//
// As input, without the holds, but the program is started with no console at all
// (DETACHED_PROCESS), and its standard output and error are a pipe too, whose bytes go to the
// relay's own output once the lines are written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

constexpr int FAILED = 254;

// How long each line is held back before the program gets it, and how long the output pipe is
// kept full: long enough that a program spinning while it waits shows in its processor time.
constexpr DWORD LINE_HOLD_MS = 1000;
constexpr DWORD FULL_PIPE_MS = 3000;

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

// A pipe whose program_end the program inherits and whose relay_end it does not. program_reads
// says which end is the read end; nonblocking puts the program's end in PIPE_NOWAIT mode.
bool pipe_to_program(bool program_reads, bool nonblocking, HANDLE *program_end, HANDLE *relay_end)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0))
        return false;
    *program_end = program_reads ? read_end : write_end;
    *relay_end = program_reads ? write_end : read_end;
    DWORD nowait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    return SetHandleInformation(*relay_end, HANDLE_FLAG_INHERIT, 0) &&
           (!nonblocking || SetNamedPipeHandleState(*program_end, &nowait, nullptr, nullptr));
}

// Starts the program with the standard streams given and the creation flags given.
bool start(const char *program, HANDLE input, HANDLE output, HANDLE error, DWORD flags, PROCESS_INFORMATION *started)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return CreateProcessA(program, nullptr, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, started) !=
           FALSE;
}

int exit_status(HANDLE process)
{
    DWORD status = FAILED;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        return FAILED;
    return static_cast<int>(status);
}

// The processor time the program used while it was held waiting, and the time that passed, in ms.
struct wait_use {
    ULONGLONG processor_ms;
    ULONGLONG wall_ms;
};

// The processor time the thread has used so far, in ms. Wine reports the times of another
// process's thread, not those of the process; the program waits on its one thread.
bool processor_ms(HANDLE thread, ULONGLONG *used)
{
    FILETIME created = {};
    FILETIME exited = {};
    FILETIME kernel = {};
    FILETIME user = {};
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return false;
    ULARGE_INTEGER kernel_time = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER user_time = {{user.dwLowDateTime, user.dwHighDateTime}};
    *used = (kernel_time.QuadPart + user_time.QuadPart) / 10000;  // from 100 ns units
    return true;
}

// Keeps the program waiting for up to ms, or until it ends, adding what it used meanwhile to total.
bool hold(const PROCESS_INFORMATION &program, DWORD ms, wait_use *total)
{
    ULONGLONG start = GetTickCount64();
    ULONGLONG used_before = 0;
    ULONGLONG used_after = 0;
    if (!processor_ms(program.hThread, &used_before))
        return false;
    WaitForSingleObject(program.hProcess, ms);
    if (!processor_ms(program.hThread, &used_after))
        return false;
    total->processor_ms += used_after - used_before;
    total->wall_ms += GetTickCount64() - start;
    return true;
}

void report(const wait_use &total)
{
    std::printf("\nCPU time while waiting: %lu ms of %lu ms\n",
                static_cast<unsigned long>(total.processor_ms),
                static_cast<unsigned long>(total.wall_ms));
    std::fflush(stdout);
}

// Passes on what the pipe gives until its writer is gone, leaving out its first skip bytes.
bool pass_on(HANDLE read_end, DWORD skip)
{
    char buffer[4096];
    for (DWORD got = 0; ReadFile(read_end, buffer, sizeof buffer, &got, nullptr);) {
        DWORD skipped = got < skip ? got : skip;
        skip -= skipped;
        if (!write_all(GetStdHandle(STD_OUTPUT_HANDLE), buffer + skipped, got - skipped))
            return false;
    }
    return true;
}

int relay_output(const char *program)
{
    HANDLE write_end = INVALID_HANDLE_VALUE;
    HANDLE read_end = INVALID_HANDLE_VALUE;
    if (!pipe_to_program(false, true, &write_end, &read_end))
        return FAILED;
    // Filled until it takes no more: in PIPE_NOWAIT mode a write then succeeds with nothing written.
    const char filler[4096] = {};
    DWORD filled = 0;
    for (DWORD written = 1; written > 0; filled += written)
        if (!WriteFile(write_end, filler, sizeof filler, &written, nullptr))
            return FAILED;

    PROCESS_INFORMATION started = {};
    if (!start(program, inheritable(STD_INPUT_HANDLE), write_end, inheritable(STD_ERROR_HANDLE), 0, &started))
        return FAILED;
    CloseHandle(write_end);

    wait_use total = {};
    if (!hold(started, FULL_PIPE_MS, &total) || !pass_on(read_end, filled))
        return FAILED;
    int status = exit_status(started.hProcess);
    report(total);
    return status;
}

// Writes each of the lines typed at the console into the pipe, each held back for hold_ms.
bool write_typed_lines(HANDLE write_end, int lines, const PROCESS_INFORMATION &program, DWORD hold_ms, wait_use *total)
{
    for (; lines > 0; --lines) {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr || !hold(program, hold_ms, total) ||
            !write_all(write_end, line, static_cast<DWORD>(std::strlen(line))))
            return false;
    }
    return true;
}

int relay_input(const char *program, int lines)
{
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started = {};
    if (!pipe_to_program(true, true, &read_end, &write_end) ||
        !start(program, read_end, inheritable(STD_OUTPUT_HANDLE), inheritable(STD_ERROR_HANDLE), 0, &started))
        return FAILED;
    CloseHandle(read_end);

    wait_use total = {};
    if (!write_typed_lines(write_end, lines, started, LINE_HOLD_MS, &total))
        return FAILED;
    CloseHandle(write_end);
    int status = exit_status(started.hProcess);
    report(total);
    return status;
}

// No console handle is passed on either: the program's streams are the two pipes alone.
int relay_detached(const char *program, int lines)
{
    HANDLE input_read = INVALID_HANDLE_VALUE;
    HANDLE input_write = INVALID_HANDLE_VALUE;
    HANDLE output_write = INVALID_HANDLE_VALUE;
    HANDLE output_read = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started = {};
    if (!pipe_to_program(true, true, &input_read, &input_write) ||
        !pipe_to_program(false, false, &output_write, &output_read) ||
        !start(program, input_read, output_write, output_write, DETACHED_PROCESS, &started))
        return FAILED;
    CloseHandle(input_read);
    CloseHandle(output_write);

    wait_use unused = {};
    if (!write_typed_lines(input_write, lines, started, 0, &unused))
        return FAILED;
    CloseHandle(input_write);
    if (!pass_on(output_read, 0))
        return FAILED;
    return exit_status(started.hProcess);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "input") == 0)
        return relay_input(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "output") == 0)
        return relay_output(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "detached") == 0)
        return relay_detached(argv[2], std::atoi(argv[3]));
    return FAILED;
}

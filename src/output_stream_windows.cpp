#include "output_stream.h"

#include "pipe_poll_windows.h"

#include <windows.h>

namespace {

HANDLE output = INVALID_HANDLE_VALUE;

// A pipe that another process set to PIPE_NOWAIT takes nothing while it is full, and WriteFile
// then reports success with no byte written: the pipe is tried again until it takes them.
void write_all(const char *bytes, DWORD count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, count, &written, nullptr))
            return;
        if (written == 0)
            Sleep(PIPE_POLL_INTERVAL_MS);
        bytes += written;
        count -= written;
    }
}

}  // namespace

bool start_output_stream()
{
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr)
        output = INVALID_HANDLE_VALUE;
    return output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_CHAR;
}

// Text mode, as the C runtime's: each line feed goes out as CR LF.
void write_output_stream(const char *bytes, std::size_t count)
{
    while (count > 0) {
        std::size_t line = 0;
        while (line < count && bytes[line] != '\n')
            ++line;
        write_all(bytes, static_cast<DWORD>(line));
        if (line == count)
            return;
        write_all("\r\n", 2);
        bytes += line + 1;
        count -= line + 1;
    }
}

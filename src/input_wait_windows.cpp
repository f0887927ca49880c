#include "input_wait.h"

#include "pipe_poll_windows.h"

#include <cstdlib>

#include <io.h>
#include <windows.h>

// A pipe that another process set to PIPE_NOWAIT (as Python's os.set_blocking does) fails a
// read with ERROR_NO_DATA, which the C runtime keeps in _doserrno, while it is empty. The mode
// belongs to the pipe, shared with that process, so the pipe is looked at until data is there
// instead; a console or a file has no such mode.
bool wait_for_input(std::FILE *in)
{
    if (_doserrno != ERROR_NO_DATA)
        return false;
    int fd = _fileno(in);
    auto pipe = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (pipe == INVALID_HANDLE_VALUE || GetFileType(pipe) != FILE_TYPE_PIPE)
        return false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE;  // the writer gone: the next read ends the input
        if (available > 0)
            return true;
        Sleep(PIPE_POLL_INTERVAL_MS);
    }
}

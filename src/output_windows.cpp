// Standard output through the C runtime, which also turns each line feed into CR LF.
#include "output.h"

#include <cstdio>

#include <windows.h>

void start_output()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    bool character_device =
        output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_CHAR;
    std::setvbuf(stdout, nullptr, character_device ? _IONBF : _IOFBF, BUFSIZ);
}

void write_output(const char *text)
{
    std::fputs(text, stdout);
}

void write_output(const char *format, const char *value)
{
    std::printf(format, value);
}

void write_output(const char *format, int value)
{
    std::printf(format, value);
}

void finish_output()
{
    std::fflush(stdout);
}

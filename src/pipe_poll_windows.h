// How long the Windows sources wait between looks at a PIPE_NOWAIT pipe, empty on the input side
// or full on the output side, shared so that both waits poll alike.
#pragma once

#include <windows.h>

// Short beside a person typing or a reader catching up, long beside the cost of a look.
constexpr DWORD PIPE_POLL_INTERVAL_MS = 10;

#include "input_wait.h"

// The C runtime on Windows has no non-blocking files: every failed read is a real one.
bool wait_for_input(std::FILE *)
{
    return false;
}

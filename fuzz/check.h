// A failed property stops the fuzzer with the property's description; libFuzzer then keeps the
// input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

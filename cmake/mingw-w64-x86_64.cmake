# Cross-building for 64-bit Windows with Debian's MinGW-w64; tests run under wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

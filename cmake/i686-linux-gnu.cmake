# 32-bit x86 Linux with Debian's g++-i686-linux-gnu; its programs run on this x86-64 machine by the
# target's own dynamic loader.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_RUNNER /usr/${CROSS_TRIPLET}/lib/ld-linux.so.2 --library-path /usr/${CROSS_TRIPLET}/lib)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# Cross-building for IBM Z Linux (s390x), a 64-bit big-endian target, with Debian's
# g++-s390x-linux-gnu. The programs run under qemu-user, started by it explicitly (no binfmt_misc
# needed), with -L pointing it at the target's libraries in the cross compiler's directory.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_RUNNER /usr/bin/qemu-s390x -L /usr/${CROSS_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# IBM Z Linux (s390x), a 64-bit big-endian target, with Debian's g++-s390x-linux-gnu; its programs
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_RUNNER /usr/bin/qemu-s390x -L /usr/${CROSS_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

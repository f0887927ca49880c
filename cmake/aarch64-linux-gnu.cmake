# 64-bit ARM Linux (aarch64) with Debian's g++-aarch64-linux-gnu; its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_RUNNER /usr/bin/qemu-aarch64 -L /usr/${CROSS_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

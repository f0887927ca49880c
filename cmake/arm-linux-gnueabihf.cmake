# 32-bit ARM Linux with hardware floating point (armhf, as Raspberry Pi OS) with Debian's
# g++-arm-linux-gnueabihf; its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_RUNNER /usr/bin/qemu-arm -L /usr/${CROSS_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

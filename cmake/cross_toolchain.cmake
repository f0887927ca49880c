# Toolchain of every cross build: Debian's cross compiler for CROSS_TRIPLET, a cache variable that
# each cross preset sets (i686-linux-gnu, x86_64-w64-mingw32, ...), with the target's headers and
# libraries under /usr/CROSS_TRIPLET, and the command that starts a target program on this machine
# (doc/platforms.md says how).
if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "Set CROSS_TRIPLET to the target's triplet, such as -DCROSS_TRIPLET=aarch64-linux-gnu")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET)  # the compiler checks read this file too
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CROSS_TRIPLET MATCHES "-mingw32$")
  set(CMAKE_SYSTEM_NAME Windows)
  # The POSIX threads flavour: GoogleTest needs std::mutex, which the win32 flavour lacks.
  set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++-posix)
  set(CMAKE_RC_COMPILER ${CROSS_TRIPLET}-windres)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
  # Static runtimes, so that the programs run under wine without the compiler's DLLs beside them.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # This x86-64 machine runs i686 programs itself, through the target's own dynamic loader.
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${CROSS_TRIPLET}/lib/ld-linux.so.2
      --library-path /usr/${CROSS_TRIPLET}/lib)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${CROSS_TRIPLET})
  endif()
endif()

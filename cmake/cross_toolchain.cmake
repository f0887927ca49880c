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

# Debian's package of the cross compiler, named when it is missing.
if(CROSS_TRIPLET MATCHES "^(.*)-w64-mingw32$")
  set(compiler ${CROSS_TRIPLET}-g++-posix)
  string(REPLACE "_" "-" compiler_package g++-mingw-w64-${CMAKE_MATCH_1}-posix)
else()
  set(compiler ${CROSS_TRIPLET}-g++)
  string(REPLACE "_" "-" compiler_package g++-${CROSS_TRIPLET})
endif()
find_program(CROSS_COMPILER ${compiler})
if(NOT CROSS_COMPILER)
  message(FATAL_ERROR "${compiler} is missing (apt-get install ${compiler_package})")
endif()

if(CROSS_TRIPLET MATCHES "-mingw32$")
  set(CMAKE_SYSTEM_NAME Windows)
  # The POSIX threads flavour: GoogleTest needs std::mutex, which the win32 flavour lacks.
  set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${compiler})
  set(CMAKE_RC_COMPILER ${CROSS_TRIPLET}-windres)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
  # Static runtimes, so that the programs run under wine without the compiler's DLLs beside them.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${compiler})
  # qemu-user as the list of processors names it, emulating the first processor it gives.
  include(${CMAKE_CURRENT_LIST_DIR}/processors.cmake)
  find_processor(${CROSS_TRIPLET})
  if(NOT processor_name)
    message(FATAL_ERROR "${CROSS_TRIPLET} is in no row of packaging/processors.txt")
  elseif(processor_qemu STREQUAL "-")
    # This x86-64 machine runs i686 programs itself, through the target's own dynamic loader.
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${CROSS_TRIPLET}/lib/ld-linux.so.2
      --library-path /usr/${CROSS_TRIPLET}/lib)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${processor_qemu} -L /usr/${CROSS_TRIPLET})
    string(REGEX MATCH "^[^,]+" cpu ${processor_cpus})
    if(NOT cpu STREQUAL "-")
      list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${cpu})
    endif()
  endif()
endif()

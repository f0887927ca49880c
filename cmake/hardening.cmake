# Debian 12's hardening flags for everything the project compiles (doc/platforms.md lists them).
# Off for the sanitizers and the fuzzers: fortified calls go around AddressSanitizer's
# interceptors, and their own checks make the rest redundant.
include(CMakeDependentOption)
include(CheckCXXCompilerFlag)
cmake_dependent_option(ESERCIZIO_HARDENING "Build with Debian's hardening flags" ON
  "NOT ESERCIZIO_SANITIZE AND NOT ESERCIZIO_FUZZ" OFF)

if(ESERCIZIO_HARDENING AND NOT MSVC)
  target_compile_options(project_options INTERFACE
    -fstack-protector-strong
    -Wformat -Werror=format-security
    # Fortified functions need the optimiser, and glibc warns without it. Undefined first, for
    # the compilers that define it already.
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(WIN32)
    # MinGW-w64 takes the checks' functions from libssp, linked in; the ELF-only flags below have
    # no meaning for a .exe.
    target_link_options(project_options INTERFACE -fstack-protector-strong)
  else()
    # A static program is position-independent where the C library has the start-up code for it
    # (rcrt1.o): doc/platforms.md lists which targets have it.
    if(ESERCIZIO_STATIC)
      include(CheckCXXSourceCompiles)
      set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
      check_cxx_source_compiles("int main() { return 0; }" ESERCIZIO_HAS_STATIC_PIE)
      unset(CMAKE_REQUIRED_LINK_OPTIONS)
    endif()
    if(ESERCIZIO_STATIC AND NOT ESERCIZIO_HAS_STATIC_PIE)
      target_link_options(project_options INTERFACE -static)
    else()
      target_compile_options(project_options INTERFACE -fPIE)
      target_link_options(project_options INTERFACE $<IF:$<BOOL:${ESERCIZIO_STATIC}>,-static-pie,-pie>)
    endif()
    target_link_options(project_options INTERFACE LINKER:-z,relro LINKER:-z,now)
    check_cxx_compiler_flag(-fstack-clash-protection ESERCIZIO_HAS_STACK_CLASH_PROTECTION)
    if(ESERCIZIO_HAS_STACK_CLASH_PROTECTION)
      target_compile_options(project_options INTERFACE -fstack-clash-protection)
    endif()
    # x86 only: ARM and IBM Z refuse it.
    check_cxx_compiler_flag(-fcf-protection ESERCIZIO_HAS_CF_PROTECTION)
    if(ESERCIZIO_HAS_CF_PROTECTION)
      target_compile_options(project_options INTERFACE -fcf-protection)
    endif()
  endif()
endif()

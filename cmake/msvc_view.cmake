# check_msvc: the Windows program's sources as MSVC sees them (_MSC_VER set, no 128-bit integer),
# read by clang against MinGW-w64's headers and C++ library with the project's
# warnings: no MSVC is needed, and nothing is built. -fgnuc-version and _UCRT let those headers
# take the paths that clang can read in this mode.
find_program(CLANGXX_PATH clang++)
file(GLOB mingw_cxx_headers /usr/lib/gcc/${CROSS_TRIPLET}/*-posix/include/c++)
if(NOT CLANGXX_PATH OR NOT mingw_cxx_headers)
  add_custom_target(check_msvc
    COMMAND ${CMAKE_COMMAND} -E echo "clang++ or MinGW-w64's C++ headers are missing (apt-get install clang, then make clean)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()
list(GET mingw_cxx_headers 0 mingw_cxx_headers)
set(program_sources $<TARGET_PROPERTY:esercizio,SOURCES> $<TARGET_PROPERTY:esercizio_core,SOURCES>)
add_custom_target(check_msvc
  COMMAND ${CLANGXX_PATH} --target=${CMAKE_SYSTEM_PROCESSOR}-pc-windows-msvc -fgnuc-version=12
    -D_UCRT -D__STRICT_ANSI__ -std=c++${CMAKE_CXX_STANDARD} -fsyntax-only
    -nostdinc++ -isystem ${mingw_cxx_headers} -isystem ${mingw_cxx_headers}/${CROSS_TRIPLET}
    -isystem ${CMAKE_FIND_ROOT_PATH}/include
    "-I$<JOIN:$<TARGET_PROPERTY:esercizio_core,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
    "$<TARGET_PROPERTY:project_warnings,INTERFACE_COMPILE_OPTIONS>"
    "$<TARGET_PROPERTY:project_options,INTERFACE_COMPILE_OPTIONS>"
    "$<FILTER:${program_sources},INCLUDE,\\.cpp$>"
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMAND_EXPAND_LISTS VERBATIM)

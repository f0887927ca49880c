# The program's own sources through cppcheck and, but for the Windows backend, which needs
# windows.h, through clang-tidy (.clang-tidy), each as it compiles: any finding fails the build.
find_program(CPPCHECK_PATH cppcheck REQUIRED)
set_target_properties(esercizio esercizio_core PROPERTIES CXX_CPPCHECK
  "${CPPCHECK_PATH};--enable=warning,style,performance,portability;--std=c++${CMAKE_CXX_STANDARD};--error-exitcode=1;--inline-suppr;--quiet")
if(NOT WIN32)
  find_program(CLANG_TIDY_PATH clang-tidy REQUIRED)
  set_target_properties(esercizio esercizio_core PROPERTIES CXX_CLANG_TIDY "${CLANG_TIDY_PATH};--quiet")
endif()

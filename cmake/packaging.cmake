# The packages made from the install rules: a .tar.gz and a .deb on Linux, a .zip of the
# cross-built program for Windows. `make package` and `make package-windows` run CPack, which
# writes them to ESERCIZIO_PACKAGE_DIRECTORY.
set(CPACK_PACKAGE_VENDOR "the esercizio authors")
set(CPACK_PACKAGE_CONTACT "the esercizio authors <maintainers@users.noreply.c-seed-0ef0f8ec.example>"
    CACHE STRING "The packages' maintainer, as a name and an e-mail address")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Italian console exercise: reverses a line, tests an integer, ends on a key")
# Lines kept short, as a Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "esercizio asks for a line of text and an integer, writes the text reversed and"
  "whether the integer is even and whether it is prime, each as 1 or 0, then waits"
  "for one key press on the terminal and exits with that key's code.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Which files each package takes, and the date they carry, decided by CPack for each generator.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)
set(CPACK_ESERCIZIO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PACKAGE_DIRECTORY ${ESERCIZIO_PACKAGE_DIRECTORY})
# Each package made again in a form that depends on nothing but the sources, then its checksum.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_post_build.cmake)
# Packing needs only the program, which `make package` builds, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The PE header's link time left out (zero), so that the program is the same at every build
  # (doc/platforms.md).
  if(MINGW)
    target_link_options(esercizio PRIVATE LINKER:--no-insert-timestamp)
  endif()
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()

if(NOT WIN32)
  # A stripped program loses also the sections that Debian's dh_strip removes: the compilers'
  # names (.comment) and the notes no tool reads (.note; the .note.* sections stay).
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:esercizio>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  # What Debian wants of a package of its own: the licence in its machine-readable copyright
  # file, and the changelog of a native package, gzipped as the manual page is. Only the .deb
  # installs them.
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  execute_process(COMMAND gzip -9n -c ${changelog} OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends from the shared libraries the program really links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

# The packages made from the install rules, each by the build of its own kind: a .deb from a
# dynamically linked Linux build, a .tar.gz (and for some processors an .rpm) from a static one,
# a .zip from a Windows build. CPack writes them to ESERCIZIO_PACKAGE_DIRECTORY, all named
# esercizio-VERSION-SYSTEM-PROCESSOR, the processor in the words of the system that installs it.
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
set(CPACK_ESERCIZIO_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_ESERCIZIO_CROSSCOMPILING ${CMAKE_CROSSCOMPILING})
set(CPACK_ESERCIZIO_PROGRAM usr/${CMAKE_INSTALL_BINDIR}/esercizio)
# The packages of every build in one folder, each build's staging trees in its own.
set(CPACK_OUTPUT_FILE_PREFIX ${ESERCIZIO_PACKAGE_DIRECTORY})
# The staged files' modes and dates made the same for every build, then each package made again
# in a form that depends on nothing but the sources, and its checksum.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_pre_build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_post_build.cmake)
# Packing needs only the program, which `make package` builds, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The processor as Debian, rpm and the archives name it, from the list of processors; a Windows
# build, or a native one on a machine the list does not build on, takes CMake's name and dpkg's.
include(${CMAKE_CURRENT_LIST_DIR}/processors.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/processors.txt)
if(CMAKE_CROSSCOMPILING)
  find_processor(${CROSS_TRIPLET})
else()
  find_processor(-)
  if(NOT processor_archive STREQUAL CMAKE_SYSTEM_PROCESSOR)
    set(processor_name "")
  endif()
endif()
set(archive_processor ${CMAKE_SYSTEM_PROCESSOR})
set(deb_architecture "")
if(processor_name)
  set(archive_processor ${processor_archive})
  set(deb_architecture ${processor_deb})
endif()

set(version ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME windows-${archive_processor})
else()
  set(CPACK_SYSTEM_NAME linux-${archive_processor})
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${version}-${CPACK_SYSTEM_NAME})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The PE header's link time left out (zero), so that the program is the same at every build
  # (doc/platforms.md).
  if(MINGW)
    target_link_options(esercizio PRIVATE LINKER:--no-insert-timestamp)
  endif()
elseif(ESERCIZIO_STATIC)
  if(archive_processor STREQUAL "-")
    message(FATAL_ERROR "packaging/processors.txt gives ${processor_name} no archive: its static build makes nothing")
  endif()
  set(CPACK_GENERATOR TGZ)
  if(processor_name AND processor_rpm STREQUAL "yes")
    list(APPEND CPACK_GENERATOR RPM)
  endif()
else()
  set(CPACK_GENERATOR DEB)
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
  # Fedora's and RHEL's place of a licence, which the .rpm marks %license (cpack_generator.cmake),
  # so that an install without documentation (rpm --excludedocs) keeps it.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME}
    COMPONENT rpm EXCLUDE_FROM_ALL)
endif()

if(NOT deb_architecture)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
set(CPACK_DEBIAN_FILE_NAME ${PROJECT_NAME}-${version}-linux-${deb_architecture}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends from the shared libraries the program really links, as dpkg-shlibdeps finds them; a
# cross build's are those of Debian's cross compiler, under /usr/CROSS_TRIPLET (doc/platforms.md).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
endif()

set(CPACK_RPM_FILE_NAME ${PROJECT_NAME}-${version}-linux-${archive_processor}.rpm)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${archive_processor})
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
# The same bytes at every build (doc/platforms.md): one date, no host name, a payload that does
# not depend on the number of processors. The program is stripped already, and its package has
# the files that the .deb has, without the links by build id nor a debug package.
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# The static program needs nothing installed, not even the dynamic loader that rpm's scan of its
# ELF headers would ask for (rtld(GNU_HASH)).
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
# The system's own directories belong to the system's packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses)
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${CPACK_PACKAGE_CONTACT}"
  "%define _buildhost reproducible"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_epoch 1"
  "%define _binary_payload w9.gzdio"
  "%define __os_install_post %{nil}"
  "%define _build_id_links none"
  "%define debug_package %{nil}")

include(CPack)

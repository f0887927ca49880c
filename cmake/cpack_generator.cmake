# Read by CPack before it makes each package: which files the package takes, and the date they
# all carry. The archives take what `cmake --install` does; the .deb takes the licence in Debian's
# copyright file instead of LICENSE, beside its changelog (the component debian, see
# packaging.cmake), and the .rpm takes it where Fedora keeps licences (the component rpm), each
# in the one package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
  # dpkg-shlibdeps looks for the libraries, and reads their packages' shlibs, of the package's
  # architecture rather than this machine's.
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified rpm)
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/esercizio/LICENSE")
  # CPack refuses to run rpmbuild in a path with a blank: where the build tree has one, it works
  # in the tree through a link to it without one, named for the tree, in the temporary folder.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " ")
    set(temporary /tmp)
    if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" MATCHES " ")
      set(temporary $ENV{TMPDIR})
    endif()
    string(SHA256 tree_hash "${CPACK_PACKAGE_DIRECTORY}")
    string(SUBSTRING ${tree_hash} 0 16 tree_hash)
    set(link ${temporary}/esercizio-rpm-${tree_hash})
    execute_process(COMMAND ln -sfn "${CPACK_PACKAGE_DIRECTORY}" "${link}")
    file(READ_SYMLINK ${link} target)
    if(NOT target STREQUAL CPACK_PACKAGE_DIRECTORY)
      message(FATAL_ERROR "${link} is not a link to ${CPACK_PACKAGE_DIRECTORY}, and cannot be made one")
    endif()
    set(CPACK_PACKAGE_DIRECTORY ${link})
  endif()
  # Debian's rpmbuild makes a database in the home folder (~/.rpmdb): the build tree's instead,
  # which leaves the builder's home, and a source tree that is also the home, as it was.
  set(ENV{HOME} ${CPACK_ESERCIZIO_BINARY_DIR}/rpm-home)
endif()

# SOURCE_DATE_EPOCH, for CPack and the tools it runs, where the environment has none
# (doc/platforms.md says from what).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source ${CPACK_ESERCIZIO_SOURCE_DIR})
  set(date "")
  if(EXISTS ${source}/.git)
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${source}
      OUTPUT_VARIABLE date ERROR_VARIABLE git_error OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT date MATCHES "^[0-9]+$")
      message(WARNING "git gives no date of the last commit (${git_error}): the packages take the newest source file's")
    endif()
  endif()
  if(NOT date MATCHES "^[0-9]+$")
    set(date 0)
    file(GLOB_RECURSE files RELATIVE ${source} LIST_DIRECTORIES false ${source}/*)
    list(FILTER files EXCLUDE REGEX "^build/")
    foreach(file IN LISTS files)
      file(TIMESTAMP ${source}/${file} modified %s UTC)
      if(modified GREATER date)
        set(date ${modified})
      endif()
    endforeach()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${date})
endif()

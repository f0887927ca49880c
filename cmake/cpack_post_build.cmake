# Run by CPack after it made a package and before it copies it to the package directory: makes
# each package again from CPack's staging tree, so that its bytes depend on the sources alone
# (doc/platforms.md, "The same bytes from every build"), then writes its line of SHA256SUMS.
set(date $ENV{SOURCE_DATE_EPOCH})
set(top ${CPACK_TOPLEVEL_DIRECTORY})
set(stage ${CPACK_TEMPORARY_DIRECTORY})

# Every entry under the directory readable by all and writable by its owner only, whatever the
# umask of whoever builds, and dated SOURCE_DATE_EPOCH.
function(normalise_entries directory)
  execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${directory} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${directory} -exec touch -h -d @${date} {} + COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.rpm$")
    continue()  # rpmbuild makes it from the sources' date alone (packaging.cmake)
  endif()
  file(REMOVE ${package})
  if(package MATCHES "\\.tar\\.gz$")
    normalise_entries(${stage})
    get_filename_component(name ${stage} NAME)
    execute_process(COMMAND tar --sort=name --format=ustar --owner=root:0 --group=root:0
        -C ${top} -cf - ${name}
      COMMAND gzip -9n OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
  elseif(package MATCHES "\\.zip$")
    # zip's own dates are local times: UTC here. -X leaves out the owner and the other times.
    normalise_entries(${stage})
    file(GLOB_RECURSE files RELATIVE ${top} LIST_DIRECTORIES false ${stage}/*)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -9 -q ${package} ${files}
      WORKING_DIRECTORY ${top} COMMAND_ERROR_IS_FATAL ANY)
  elseif(package MATCHES "\\.deb$")
    # The tree of the one package of every component (cpack_generator.cmake) with its control
    # files, as dpkg-deb takes it. Installed-Size as dpkg-gencontrol counts it: each file's size
    # in KiB rounded up, and 1 for each directory.
    set(components ${stage}/ALL_COMPONENTS_IN_ONE)
    set(tree ${top}/dpkg-deb)
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    file(RENAME ${components}/usr ${tree}/usr)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
    set(kibibytes 1)  # the top directory
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${entry})
        math(EXPR kibibytes "${kibibytes} + 1")
      else()
        file(SIZE ${entry} bytes)
        math(EXPR kibibytes "${kibibytes} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ ${components}/control control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kibibytes}" control "${control}")
    if(NOT control MATCHES "Installed-Size: ${kibibytes}\n")
      message(FATAL_ERROR "CPack's control file has no Installed-Size to correct")
    endif()
    # A cross build's Depends comes from the shlibs files of Debian's cross compiler, which name
    # the packages as it installs them (libc6:armhf, libgcc-s1-armhf-cross) and libc6 at its own
    # version: here the names of the architecture's own packages, and libc6 at the newest glibc
    # symbol version the program needs, as libc6's symbols file gives it for this machine.
    if(CPACK_ESERCIZIO_CROSSCOMPILING)
      set(architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
      if(NOT control MATCHES "\nDepends: ([^\n]*)")
        message(FATAL_ERROR "CPack's control file has no Depends")
      endif()
      set(depends "${CMAKE_MATCH_1}")
      string(REPLACE ":${architecture}" "" depends "${depends}")
      string(REPLACE "-${architecture}-cross" "" depends "${depends}")
      execute_process(COMMAND readelf --version-info --wide ${tree}/${CPACK_ESERCIZIO_PROGRAM}
        OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${versions}")
      set(newest 0)
      foreach(version IN LISTS versions)
        string(REPLACE "Name: GLIBC_" "" version "${version}")
        if(version VERSION_GREATER newest)
          set(newest ${version})
        endif()
      endforeach()
      string(REGEX REPLACE "libc6 \\(>= [^)]*\\)" "libc6 (>= ${newest})" depends "${depends}")
      string(REGEX REPLACE "\nDepends: [^\n]*" "\nDepends: ${depends}" control "${control}")
    endif()
    file(MAKE_DIRECTORY ${tree}/DEBIAN)
    file(WRITE ${tree}/DEBIAN/control "${control}")
    file(COPY ${components}/md5sums DESTINATION ${tree}/DEBIAN)
    normalise_entries(${tree})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# SHA256SUMS in the package directory, in the form `sha256sum -c` reads. `make package` and
# `make package-windows` each make some of the packages, so the lines already there stay for those
# still in the folder. A lock keeps two such runs from writing it at once.
set(directory ${CPACK_OUTPUT_FILE_PREFIX})
set(sums ${directory}/SHA256SUMS)
# The lock is a file beside the folder, which holds the packages alone; GUARD FILE makes CPack
# 3.25 crash.
file(LOCK ${directory}.lock GUARD PROCESS)

set(names "")
if(EXISTS ${sums})
  file(STRINGS ${sums} lines REGEX "^[0-9a-f]+  ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" line "${line}")
    if(EXISTS ${directory}/${CMAKE_MATCH_2})
      set(sum_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  file(SHA256 ${package} sum_${name})
  list(APPEND names ${name})
endforeach()

list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "")
foreach(name IN LISTS names)
  string(APPEND text "${sum_${name}}  ${name}\n")
endforeach()
file(WRITE ${sums} "${text}")
file(LOCK ${directory}.lock RELEASE)

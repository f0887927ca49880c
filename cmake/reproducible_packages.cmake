# Run by CPack after it made a package and before it copies it to the package directory: makes
# each package again from CPack's staging tree, so that its bytes depend on the sources alone
# (doc/platforms.md, "The same bytes from every build").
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
    file(MAKE_DIRECTORY ${tree}/DEBIAN)
    file(WRITE ${tree}/DEBIAN/control "${control}")
    file(COPY ${components}/md5sums DESTINATION ${tree}/DEBIAN)
    normalise_entries(${tree})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

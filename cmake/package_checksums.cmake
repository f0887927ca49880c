# Run by CPack after it made a package and before it copies it to the package directory: writes
# SHA256SUMS there, in the form `sha256sum -c` reads. `make package` and `make package-windows`
# each make some of the packages, so the lines already there stay for those still in the folder.
# A lock keeps two such runs from writing it at once.
set(directory ${CPACK_OUTPUT_FILE_PREFIX})
set(sums ${directory}/SHA256SUMS)
file(LOCK ${directory}/_CPack_Packages DIRECTORY GUARD PROCESS)  # GUARD FILE makes CPack 3.25 crash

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
file(LOCK ${directory}/_CPack_Packages DIRECTORY RELEASE)

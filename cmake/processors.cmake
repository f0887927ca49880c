# packaging/processors.txt, the one list of the Linux processors, read for the toolchain file,
# the packages and the test that holds the presets and the documents to it.
set(PROCESSOR_COLUMNS name triplet deb archive rpm machine form qemu cpus)

# Sets PROCESSORS to the list's names, in its order, and PROCESSOR_<name>_<column> to each cell.
function(read_processors)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/processors.txt rows REGEX "^[^#]")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " +" ";" cells "${row}")
    list(GET cells 0 name)
    list(APPEND names ${name})
    foreach(column IN LISTS PROCESSOR_COLUMNS)
      list(POP_FRONT cells cell)
      set(PROCESSOR_${name}_${column} ${cell} PARENT_SCOPE)
    endforeach()
  endforeach()
  set(PROCESSORS ${names} PARENT_SCOPE)
endfunction()

# Sets processor_<column> for the row whose triplet is $triplet (- for this machine's own
# compiler), or processor_name to "" where there is none (Windows).
function(find_processor triplet)
  read_processors()
  set(processor_name "" PARENT_SCOPE)
  foreach(name IN LISTS PROCESSORS)
    if(PROCESSOR_${name}_triplet STREQUAL triplet)
      foreach(column IN LISTS PROCESSOR_COLUMNS)
        set(processor_${column} ${PROCESSOR_${name}_${column}} PARENT_SCOPE)
      endforeach()
    endif()
  endforeach()
endfunction()

# Read by CPack before it makes each package. The archives take what `cmake --install` does; the
# .deb takes the licence in Debian's copyright file instead of LICENSE, beside its changelog (the
# component debian, see packaging.cmake), all in the one package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/package_date.cmake)

# BIOS emulation and backup RAM of the machine.
set(VELL_BIOS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup.cpp)

get_target_property(_vell_saturn_type vell_saturn TYPE)
if(_vell_saturn_type STREQUAL "INTERFACE_LIBRARY")
  # The machine has no sources of its own yet: keep these in a library that
  # vell_saturn's users link.
  add_library(vell_bios STATIC ${VELL_BIOS_SOURCES})
  target_include_directories(vell_bios PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vell_bios PUBLIC vell_base)
  target_link_libraries(vell_saturn INTERFACE vell_bios)
else()
  target_sources(vell_saturn PRIVATE ${VELL_BIOS_SOURCES})
endif()

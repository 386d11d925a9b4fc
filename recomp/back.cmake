# Recompiler back half: module build with the bundled compiler, the module ABI and
# the run-time dispatch (and the code generator once code discovery is in the library).
set(VELL_BACK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcc_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cg.cpp)

get_target_property(_vell_recomp_type vell_recomp TYPE)
if(_vell_recomp_type STREQUAL "INTERFACE_LIBRARY")
  # vell_recomp has no sources of its own yet: keep these in a library of their own
  # that vell_recomp's users link.
  add_library(vell_rt STATIC ${VELL_BACK_SOURCES})
  target_include_directories(vell_rt PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vell_rt PUBLIC vell_sh2 vell_base ${CMAKE_DL_LIBS})
  target_link_libraries(vell_recomp INTERFACE vell_rt)
else()
  target_sources(vell_recomp PRIVATE ${VELL_BACK_SOURCES})
endif()

# Recompiler back half: code generator, module build with the bundled compiler, the
# module ABI and the run-time dispatch, in the vell_recomp library.
target_sources(vell_recomp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcc_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rt.cpp)

# Tests of the recompiler's back half: code generator, module build, dispatch, and
# the differential runs of interpreted against recompiled programs.
vell_test(recomp_tcc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tcc_build_test.cpp LIBS vell_recomp)
add_executable(recomp_tcc_probe ${CMAKE_CURRENT_LIST_DIR}/tcc_probe.cpp)
target_link_libraries(recomp_tcc_probe PRIVATE vell_recomp)
add_dependencies(recomp_tcc_test recomp_tcc_probe)
add_library(recomp_diff_kit STATIC ${CMAKE_CURRENT_LIST_DIR}/diff_kit.cpp)
target_link_libraries(recomp_diff_kit PUBLIC vell_recomp vell_sh2kit vell_sh2kit_recomp vell_testkit)
target_include_directories(recomp_diff_kit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
vell_test(recomp_cg_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cg_generate_test.cpp LIBS recomp_diff_kit)
vell_test(recomp_rt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rt_dispatch_test.cpp LIBS recomp_diff_kit)
# Builds SH-2 programs with tools/sh2kit (sh-elf binutils, sh4-linux-gnu-gcc) at run time.
vell_test(recomp_diff_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/diff_run_test.cpp LIBS recomp_diff_kit)

# Code discovery over a 1 MB code region tiled from the SH-2 kit's programs.
add_executable(analysis_bench ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp)
target_link_libraries(analysis_bench PRIVATE vell_recomp vell_sh2kit)

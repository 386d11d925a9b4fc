# The play loop's work per frame in a real window (run under xvfb-run).
find_package(SDL2 REQUIRED)
add_executable(play_bench play_bench.cpp)
target_link_libraries(play_bench PRIVATE vell_saturn vell_recomp vell_sh2kit vell_sh2kit_recomp vell_alloc_count SDL2::SDL2)
target_compile_definitions(play_bench PRIVATE PLAY_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/saturn_kit")
add_dependencies(play_bench saturn_bench_program vell_tcc)

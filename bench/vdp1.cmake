# VDP1 drawing: a game-like command table drawn over and over.
add_executable(vdp1_bench vdp1_bench.cpp)
target_link_libraries(vdp1_bench PRIVATE vell_saturn)

# VDP2 composition of a busy 352 x 240 picture, plain and with the wide margin.
add_executable(vdp2_render_bench vdp2_render_bench.cpp)
target_link_libraries(vdp2_render_bench PRIVATE vell_saturn benchmark::benchmark)

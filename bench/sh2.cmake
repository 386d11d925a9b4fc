# SH-2 interpreter throughput on the kit's CPU-bound program (tools/sh2kit).
add_executable(sh2_bench_run sh2_run.cpp)
target_link_libraries(sh2_bench_run PRIVATE vell_sh2 vell_sh2kit)

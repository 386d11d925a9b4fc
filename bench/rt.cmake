# Recompiled against interpreted throughput on the kit's CPU-bound program, and the
# generation and compilation of a synthetic module of 20,000 functions.
find_program(VELL_PYTHON3 python3 REQUIRED)
set(_rt_kit "${PROJECT_SOURCE_DIR}/tools/sh2kit")
set(_rt_bench_dir "${CMAKE_CURRENT_BINARY_DIR}/rt_kit")
file(GLOB _rt_kit_deps "${_rt_kit}/rt/*" "${_rt_kit}/include/*")
add_custom_command(
  OUTPUT "${_rt_bench_dir}/bench.bin" "${_rt_bench_dir}/bench.sym"
  COMMAND ${VELL_PYTHON3} "${_rt_kit}/sh2kit.py" build --name bench --out "${_rt_bench_dir}"
          "${_rt_kit}/programs/bench.c"
  DEPENDS "${_rt_kit}/sh2kit.py" "${_rt_kit}/programs/bench.c" ${_rt_kit_deps}
  COMMENT "Building the SH-2 program of the dispatch benchmark"
  VERBATIM)
add_custom_target(rt_bench_program DEPENDS "${_rt_bench_dir}/bench.bin")

# Lands beside vell-tcc (the build folder), which the module build looks for.
add_executable(rt_bench rt_bench.cpp)
target_link_libraries(rt_bench PRIVATE vell_recomp vell_sh2kit vell_sh2kit_recomp)
target_compile_definitions(rt_bench PRIVATE RT_BENCH_DIR="${_rt_bench_dir}"
  VELL_TCC_VELL="${CMAKE_BINARY_DIR}/tcc/vell")
add_dependencies(rt_bench rt_bench_program sh2kit_programs vell_tcc)

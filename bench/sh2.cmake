# SH-2 interpreter throughput on the kit's CPU-bound program (tools/sh2kit).
find_program(VELL_PYTHON3 python3 REQUIRED)
set(_sh2_kit "${PROJECT_SOURCE_DIR}/tools/sh2kit")
set(_sh2_bench_dir "${CMAKE_CURRENT_BINARY_DIR}/sh2kit")
file(GLOB _sh2_kit_rt "${_sh2_kit}/rt/*" "${_sh2_kit}/include/*")
add_custom_command(
  OUTPUT "${_sh2_bench_dir}/bench.bin" "${_sh2_bench_dir}/bench.sym"
  COMMAND ${VELL_PYTHON3} "${_sh2_kit}/sh2kit.py" build --name bench --out "${_sh2_bench_dir}"
          "${_sh2_kit}/programs/bench.c"
  DEPENDS "${_sh2_kit}/sh2kit.py" "${_sh2_kit}/programs/bench.c" ${_sh2_kit_rt}
  COMMENT "Building the SH-2 benchmark program"
  VERBATIM)
add_custom_target(sh2_bench_program DEPENDS "${_sh2_bench_dir}/bench.bin")

add_executable(sh2_bench_run sh2_run.cpp)
target_link_libraries(sh2_bench_run PRIVATE vell_sh2)
target_compile_definitions(sh2_bench_run PRIVATE
  SH2_BENCH_BIN="${_sh2_bench_dir}/bench.bin" SH2_BENCH_SYM="${_sh2_bench_dir}/bench.sym")
add_dependencies(sh2_bench_run sh2_bench_program)

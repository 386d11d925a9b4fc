# The machine running CPU-bound work on both processors, interpreted and with the
# program recompiled: emulated frames per second against real time.
find_program(VELL_PYTHON3 python3 REQUIRED)
set(_sat_kit "${PROJECT_SOURCE_DIR}/tools/sh2kit")
set(_sat_src "${CMAKE_CURRENT_SOURCE_DIR}/saturn_programs")
set(_sat_dir "${CMAKE_CURRENT_BINARY_DIR}/saturn_kit")
# The slave's entry is the one the machine tests use.
set(_sat_slave "${PROJECT_SOURCE_DIR}/tests/saturn/programs/slave_entry.s")
file(GLOB _sat_kit_deps "${_sat_kit}/rt/*" "${_sat_kit}/include/*")
add_custom_command(
  OUTPUT "${_sat_dir}/dual.bin" "${_sat_dir}/dual.sym"
  COMMAND ${VELL_PYTHON3} "${_sat_kit}/sh2kit.py" build --name dual --out "${_sat_dir}"
          "${_sat_src}/dual.c" "${_sat_slave}"
  DEPENDS "${_sat_kit}/sh2kit.py" "${_sat_src}/dual.c" "${_sat_slave}"
          ${_sat_kit_deps}
  COMMENT "Building the SH-2 program of the machine benchmark"
  VERBATIM)
add_custom_target(saturn_bench_program DEPENDS "${_sat_dir}/dual.bin")

add_executable(saturn_frame_bench saturn_frame_bench.cpp)
target_link_libraries(saturn_frame_bench PRIVATE vell_saturn vell_recomp vell_sh2kit vell_sh2kit_recomp)
target_compile_definitions(saturn_frame_bench PRIVATE SATURN_BENCH_DIR="${_sat_dir}")
add_dependencies(saturn_frame_bench saturn_bench_program vell_tcc)

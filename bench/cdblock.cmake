# The CD block streaming a large file to an SH-2 program the way a game's CD library
# reads it, against the same machine with the CD block idle.
find_program(VELL_PYTHON3 python3 REQUIRED)
set(_cdb_kit "${PROJECT_SOURCE_DIR}/tools/sh2kit")
set(_cdb_src "${PROJECT_SOURCE_DIR}/tests/saturn/programs")
set(_cdb_dir "${CMAKE_CURRENT_BINARY_DIR}/cdblock_kit")
file(GLOB _cdb_kit_deps "${_cdb_kit}/rt/*" "${_cdb_kit}/include/*")
add_custom_command(
  OUTPUT "${_cdb_dir}/cdread.bin" "${_cdb_dir}/cdread.sym"
  COMMAND ${VELL_PYTHON3} "${_cdb_kit}/sh2kit.py" build --name cdread --out "${_cdb_dir}"
          "${_cdb_src}/cdread.c"
  DEPENDS "${_cdb_kit}/sh2kit.py" "${_cdb_src}/cdread.c" "${_cdb_src}/hw.h" ${_cdb_kit_deps}
  COMMENT "Building the SH-2 program of the CD block benchmark"
  VERBATIM)
add_custom_target(cdblock_bench_program DEPENDS "${_cdb_dir}/cdread.bin")

add_executable(cdblock_bench cdblock_bench.cpp)
target_link_libraries(cdblock_bench PRIVATE vell_saturn vell_disckit vell_sh2kit)
target_compile_definitions(cdblock_bench PRIVATE CDBLOCK_BENCH_DIR="${_cdb_dir}")
add_dependencies(cdblock_bench cdblock_bench_program)

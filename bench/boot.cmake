# `vell --cli boot` of a usa-like synthetic disc whose 1st read file keeps both SH-2s
# busy (saturn_programs/dual.c), interpreted and recompiled (prints figures). Uses
# the pipeline tests' disc builder.
if(TARGET vell_pipefix AND TARGET saturn_bench_program)
  add_executable(boot_bench ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cpp)
  target_link_libraries(boot_bench PRIVATE vell_pipefix)
  target_compile_definitions(boot_bench PRIVATE SATURN_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/saturn_kit")
  add_dependencies(boot_bench vell saturn_bench_program)
endif()

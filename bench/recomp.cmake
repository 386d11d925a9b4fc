# SH-2 decoder and disassembler throughput (prints figures).
add_executable(recomp_sh2_insn_bench ${CMAKE_CURRENT_LIST_DIR}/sh2_insn_bench.cpp)
target_link_libraries(recomp_sh2_insn_bench PRIVATE vell_sh2isa vell_sh2kit benchmark::benchmark)

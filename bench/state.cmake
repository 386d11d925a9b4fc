# Machine records on the sample disc: record size, save and load times, the rewind
# ring's memory per minute and its push and pop times, and the cost of run-ahead.
if(TARGET sample_disc AND EXISTS ${PROJECT_SOURCE_DIR}/sample/sample.c)
  add_executable(state_bench ${CMAKE_CURRENT_LIST_DIR}/state_bench.cpp)
  target_link_libraries(state_bench PRIVATE vell_saturn vell_disc)
  target_compile_definitions(state_bench PRIVATE
    SAMPLE_CUE="${CMAKE_BINARY_DIR}/sample-disc/vell-sample.cue")
  add_dependencies(state_bench sample_disc)
endif()

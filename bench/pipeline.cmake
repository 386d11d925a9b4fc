# The build of a usa-like synthetic disc as `prepare` runs it: total time and the
# share spent outside the compiler (prints figures). Uses the pipeline tests' discs.
if(TARGET vell_pipefix)
  add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
  target_link_libraries(pipeline_bench PRIVATE vell_build vell_pipefix)
  add_dependencies(pipeline_bench vell)
endif()

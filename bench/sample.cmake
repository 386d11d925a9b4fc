# `vell --cli boot` of the sample disc the build makes, interpreted and recompiled
# (prints figures: frames per second, ratio to real time, recompiled share, host time
# by device).
if(TARGET vell_testkit AND TARGET sample_disc AND EXISTS ${PROJECT_SOURCE_DIR}/sample/sample.c)
  add_executable(sample_bench ${CMAKE_CURRENT_LIST_DIR}/sample_bench.cpp)
  target_link_libraries(sample_bench PRIVATE vell_testkit)
  target_compile_definitions(sample_bench PRIVATE
    SAMPLE_CUE="${CMAKE_BINARY_DIR}/sample-disc/vell-sample.cue"
    SAMPLE_EDITIONS="${CMAKE_BINARY_DIR}/editions.txt")
  add_dependencies(sample_bench vell sample_disc)
endif()

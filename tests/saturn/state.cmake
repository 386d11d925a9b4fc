# Machine records: identity across a save and a load on the kit programs, the refusals,
# the file; and on the sample disc, interpreted and recompiled, when the build made it.
vell_test(saturn_state_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/device_programs.cpp
  LIBS saturn_machine_kit saturn_host_programs vell_sh2kit_recomp)
if(TARGET sample_disc AND EXISTS ${PROJECT_SOURCE_DIR}/sample/sample.c)
  vell_test(saturn_state_sample_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_sample_test.cpp
    LIBS vell_saturn vell_recomp vell_disc)
  add_dependencies(saturn_state_sample_test sample_disc)
  target_compile_definitions(saturn_state_sample_test PRIVATE
    SAMPLE_CUE="${CMAKE_BINARY_DIR}/sample-disc/vell-sample.cue"
    SAMPLE_EDITIONS="${CMAKE_BINARY_DIR}/editions.txt")
endif()

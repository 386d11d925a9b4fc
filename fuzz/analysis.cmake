# Code discovery and its reports over arbitrary image bytes.
vell_fuzz(fuzz_analysis SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_image.cpp LIBS vell_recomp)

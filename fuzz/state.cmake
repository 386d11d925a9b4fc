# Machine records (state files).
vell_fuzz(fuzz_state_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_load.cpp LIBS vell_saturn)

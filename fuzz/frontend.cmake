# Files the play window reads: input recordings and the settings file.
vell_fuzz(fuzz_recording SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording.cpp LIBS vell_frontend)
vell_fuzz(fuzz_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings.cpp LIBS vell_frontend)
vell_fuzz(fuzz_mappings SOURCES ${CMAKE_CURRENT_LIST_DIR}/mappings.cpp LIBS vell_frontend)

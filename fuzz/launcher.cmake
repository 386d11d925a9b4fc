# What a desktop folder picker printed, read as the chosen folder.
vell_fuzz(fuzz_folder_output SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_output.cpp LIBS vell_launcher)

# The CD block under arbitrary register traffic (the game is outside input).
vell_fuzz(fuzz_cdblock_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdblock_commands.cpp
          LIBS vell_saturn)

# Tests of the BIOS emulation and backup RAM.
vell_test(saturn_backup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_test.cpp LIBS vell_saturn)
vell_test(saturn_bios_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_test.cpp
          LIBS vell_saturn vell_disckit)

# Tests of the BIOS emulation and backup RAM.
vell_test(saturn_backup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_test.cpp LIBS vell_saturn)
vell_test(saturn_bios_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_test.cpp
          LIBS vell_saturn vell_disckit)
# Needs the SH-2 kit's tools (sh4-linux-gnu-gcc, binutils-sh-elf): the programs in
# bios_programs/ are built when the test runs, and recompiled with the bundled compiler.
vell_test(saturn_bios_kit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_kit_test.cpp
          LIBS saturn_machine_kit recomp_diff_kit)

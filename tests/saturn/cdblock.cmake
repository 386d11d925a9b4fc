# Tests of the CD block: registers and commands through the bus, discs made by the
# disc kit, and SH-2 kit programs that read files the way a game's CD library does.
vell_test(saturn_cdblock_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdblock_test.cpp
  LIBS saturn_machine_kit vell_disckit)

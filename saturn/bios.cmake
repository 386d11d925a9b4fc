# Backup RAM library and save file (the BIOS emulation itself, bios.cpp, is in the
# machine's own source list).
target_sources(vell_saturn PRIVATE ${CMAKE_CURRENT_LIST_DIR}/backup.cpp)

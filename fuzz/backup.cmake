# Backup RAM images.
vell_fuzz(fuzz_backup_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_image.cpp LIBS vell_saturn)

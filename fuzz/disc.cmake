# Fuzz targets of the disc readers: cue sheets, and ISO 9660 over a disc in memory.
vell_fuzz(disc_cue_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_cue_parse.cpp LIBS vell_disc)
vell_fuzz(disc_iso_open SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_iso_open.cpp LIBS vell_disc)

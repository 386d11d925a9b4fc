# VDP1 command tables and registers of any content.
vell_fuzz(fuzz_vdp1_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/vdp1_draw.cpp LIBS vell_saturn)

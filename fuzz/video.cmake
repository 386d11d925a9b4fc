# VDP2 composition over random registers, VRAM, colour RAM and framebuffers.
vell_fuzz(fuzz_vdp2_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/vdp2_render.cpp LIBS vell_saturn)

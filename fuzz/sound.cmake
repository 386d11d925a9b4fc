# The SCSP and its sound CPU over a sound RAM image and register writes.
vell_fuzz(fuzz_sound_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_image.cpp LIBS vell_saturn)

# The CHD reader and each of its decoders on arbitrary input.
foreach(target chd_inflate chd_lzma chd_flac chd_image)
  vell_fuzz(fuzz_${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp LIBS vell_disc)
endforeach()

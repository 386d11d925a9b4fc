# Tests of the CHD reader and its decoders; the oracles are zlib (Python), Python's
# lzma, the flac encoder and chdman.
vell_test(inflate_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/inflate_tests.cpp LIBS vell_disc)
vell_test(lzma_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lzma_tests.cpp LIBS vell_disc)
vell_test(flac_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/flac_tests.cpp LIBS vell_disc)
vell_test(chd_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/chd_tests.cpp LIBS vell_disc)
vell_test(chd_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/chd_cli_tests.cpp LIBS vell_disc vell_disckit)

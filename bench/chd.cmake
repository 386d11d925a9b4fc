# CHD decoders against zlib, liblzma and libFLAC (linked here only, never into
# vell), and the chdverify/extract commands against chdman.
find_package(ZLIB)
find_package(LibLZMA)
find_library(FLAC_LIBRARY FLAC)
find_path(FLAC_INCLUDE_DIR FLAC/stream_decoder.h)
if(ZLIB_FOUND AND LIBLZMA_FOUND AND FLAC_LIBRARY AND FLAC_INCLUDE_DIR)
  add_executable(chd_bench_decoders ${CMAKE_CURRENT_LIST_DIR}/chd_decoders.cpp)
  target_include_directories(chd_bench_decoders PRIVATE ${FLAC_INCLUDE_DIR})
  target_link_libraries(chd_bench_decoders PRIVATE vell_disc vell_disckit ZLIB::ZLIB
                                                   LibLZMA::LibLZMA ${FLAC_LIBRARY})
else()
  message(STATUS "chd_bench_decoders skipped: needs zlib1g-dev, liblzma-dev and libflac-dev")
endif()

add_executable(chd_vs_chdman ${CMAKE_CURRENT_LIST_DIR}/chd_vs_chdman.cpp)
target_link_libraries(chd_vs_chdman PRIVATE vell_disc vell_disckit)
target_compile_definitions(chd_vs_chdman PRIVATE VELL_EXE="$<TARGET_FILE:vell>")
add_dependencies(chd_vs_chdman vell)

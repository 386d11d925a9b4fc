# CHD decoders against zlib, liblzma and libFLAC (linked here only, never into
# vell), and the chdverify/extract commands against chdman.
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_library(FLAC_LIBRARY FLAC REQUIRED)
add_executable(chd_bench_decoders ${CMAKE_CURRENT_LIST_DIR}/chd_decoders.cpp)
target_link_libraries(chd_bench_decoders PRIVATE vell_disc vell_disckit ZLIB::ZLIB
                                                 LibLZMA::LibLZMA ${FLAC_LIBRARY})

add_executable(chd_vs_chdman ${CMAKE_CURRENT_LIST_DIR}/chd_vs_chdman.cpp)
target_link_libraries(chd_vs_chdman PRIVATE vell_disc vell_disckit)
target_compile_definitions(chd_vs_chdman PRIVATE VELL_EXE="$<TARGET_FILE:vell>")
add_dependencies(chd_vs_chdman vell)

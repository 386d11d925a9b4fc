# Data-track hashing against sha1sum over the same bytes (prints its figures).
add_executable(disc_hash_bench ${CMAKE_CURRENT_LIST_DIR}/disc_hash_bench.cpp)
target_link_libraries(disc_hash_bench PRIVATE vell_disc vell_disckit)

# The SCSP with every slot busy and the sound CPU running: emulated seconds of
# sound per second of real time.
add_executable(sound_bench ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp)
target_link_libraries(sound_bench PRIVATE vell_saturn)

# The CHD reader and its self-contained decoders (no compression library).
set(VELL_CHD_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lzma.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flac.cpp)

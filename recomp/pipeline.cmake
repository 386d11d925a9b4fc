# Game build pipeline. It loads built modules into a machine, and the machine links
# the recompiler, so the pipeline is a library of its own above both.
# The launcher wallpaper is extracted by the build's last stage, so it lives here too.
add_library(vell_build STATIC ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
                              ${PROJECT_SOURCE_DIR}/launcher/art.cpp)
target_include_directories(vell_build PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vell_build PUBLIC vell_recomp vell_saturn vell_disc vell_base)

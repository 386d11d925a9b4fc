# The launcher: a scan of 200 disc images, the launcher's start to its first list
# frame under Xvfb, and the wallpaper extraction's frames per second, interpreted
# and recompiled (prints figures). Uses the pipeline tests' discs and the launcher
# tests' wallpaper program.
if(TARGET vell_pipefix)
  add_executable(launcher_bench ${CMAKE_CURRENT_LIST_DIR}/launcher_bench.cpp)
  target_link_libraries(launcher_bench PRIVATE vell_scan vell_build vell_pipefix)
  add_dependencies(launcher_bench vell)
endif()

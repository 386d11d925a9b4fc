# The boot command's developer-variable parsers.
vell_fuzz(fuzz_boot_env SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_env.cpp LIBS vell_app)

# Tests of the recompiler's front half: code image, boot loader, code discovery and
# the analysis reports. The discovery tests assemble their fixtures with sh-elf-as
# and compare with sh-elf-objdump (binutils-sh-elf).
vell_test(recomp_img_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_test.cpp LIBS vell_recomp)
add_library(recomp_an_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/an_fixture.cpp)
target_link_libraries(recomp_an_fixture PUBLIC vell_recomp vell_testkit)
vell_test(recomp_an_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/an_discovery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/an_switch_test.cpp
  LIBS recomp_an_fixture)
vell_test(recomp_report_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  LIBS recomp_an_fixture)
vell_test(recomp_boot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
  LIBS vell_recomp vell_disckit)

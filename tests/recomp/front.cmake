# Tests of the recompiler's front half: code image, boot loader, code discovery and
# the analysis reports. The discovery tests assemble their fixtures with sh-elf-as
# and compare with sh-elf-objdump (binutils-sh-elf).
vell_test(recomp_img_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_test.cpp LIBS vell_recomp)
add_library(recomp_an_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/an_fixture.cpp)
target_link_libraries(recomp_an_fixture PUBLIC vell_recomp vell_testkit)
vell_test(recomp_an_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/an_discovery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/an_switch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/idle_loop_test.cpp
  LIBS recomp_an_fixture)
vell_test(recomp_report_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  LIBS recomp_an_fixture)
vell_test(recomp_boot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
  LIBS vell_recomp vell_disckit)

# Code discovery against compiled C: the discovery test program and some of the SH-2
# kit's programs, checked against the assembler's own listing and sh-elf-objdump.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(AN_PROGRAMS_OUT ${CMAKE_BINARY_DIR}/an_programs)
set(AN_KIT ${PROJECT_SOURCE_DIR}/tools/sh2kit)
add_custom_command(
  OUTPUT ${AN_PROGRAMS_OUT}/calls.bin ${AN_PROGRAMS_OUT}/calls.sym ${AN_PROGRAMS_OUT}/calls.elf
  COMMAND ${Python3_EXECUTABLE} ${AN_KIT}/sh2kit.py build --name calls --out ${AN_PROGRAMS_OUT}
          --base 0x06004000 ${CMAKE_CURRENT_LIST_DIR}/an_programs/calls.c
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/an_programs/calls.c ${AN_KIT}/sh2kit.py ${AN_KIT}/rt/crt0.s
          ${AN_KIT}/rt/divide.s ${AN_KIT}/rt/runtime.c ${AN_KIT}/include/kit.h
  COMMENT "Discovery test program: calls"
  VERBATIM)
add_custom_target(recomp_an_programs DEPENDS ${AN_PROGRAMS_OUT}/calls.bin)
vell_test(recomp_an_kit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/an_kit_test.cpp
  LIBS recomp_an_fixture vell_sh2kit)
add_dependencies(recomp_an_kit_test recomp_an_programs sh2kit_programs)
target_compile_definitions(recomp_an_kit_test PRIVATE AN_PROGRAMS_DIR="${AN_PROGRAMS_OUT}"
                           AN_KIT_DIR="${AN_KIT}" AN_SH2KIT_DIR="${CMAKE_BINARY_DIR}/sh2kit")
vell_test(recomp_an_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/an_cli_test.cpp
  LIBS vell_sh2kit vell_disckit)
add_dependencies(recomp_an_cli_test recomp_an_programs sh2kit_programs)
target_compile_definitions(recomp_an_cli_test PRIVATE AN_PROGRAMS_DIR="${AN_PROGRAMS_OUT}"
                           AN_SH2KIT_DIR="${CMAKE_BINARY_DIR}/sh2kit")

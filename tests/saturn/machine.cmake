# Tests of the machine core: frame loop and timing, bus, on-chip peripherals, SCU,
# SMPC. The SH-2 programs in programs/ are built at test time with the SH-2 kit
# (sh4-linux-gnu-gcc and binutils-sh-elf); their C is also compiled into the test
# for the host, where it computes the expected results.
set(SATURN_PROGRAMS divu dmac timers scu_dma scu_irq dma_end slave vdp1_draw vdp1_blend dsp_end
                    dsp_matrix timer1 vdp2_rotation)
set(SATURN_HOST_SOURCES)
foreach(p ${SATURN_PROGRAMS})
  list(APPEND SATURN_HOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/programs/${p}.c)
endforeach()
add_library(saturn_host_programs STATIC ${SATURN_HOST_SOURCES})
target_include_directories(saturn_host_programs PRIVATE ${PROJECT_SOURCE_DIR}/tools/sh2kit/include
                                                        ${CMAKE_CURRENT_LIST_DIR}/programs)

# Program building and machine set-up shared by the machine and BIOS tests.
add_library(saturn_machine_kit STATIC ${CMAKE_CURRENT_LIST_DIR}/machine_kit.cpp)
target_link_libraries(saturn_machine_kit PUBLIC vell_saturn vell_testkit GTest::gtest)

vell_test(saturn_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_programs.cpp
          ${CMAKE_CURRENT_LIST_DIR}/programs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/devices_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/intback_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
  LIBS saturn_machine_kit saturn_host_programs vell_disckit)

# Hostile guests and the allocation count around frames (it hooks the allocator, so
# it has a binary of its own).
vell_test(saturn_robustness_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/robustness_test.cpp
  LIBS saturn_machine_kit vell_alloc_count)

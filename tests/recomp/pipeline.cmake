# Tests of the game build pipeline and of the generate and prepare commands. The
# synthetic discs carry SH-2 kit programs built at the addresses of the editions'
# modules: the front end at 0x06004000, the kernel at 0x06006000 and the low-RAM
# program entering at 0x002001A4 (its file is padded to start at 0x00200000).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PIPE_KIT_DIR ${CMAKE_BINARY_DIR}/pipeline_kit)
set(PIPE_KIT_SH2KIT ${PROJECT_SOURCE_DIR}/tools/sh2kit/sh2kit.py)
set(pipe_kit_outputs)
foreach(prog "front crc32 0x06004000" "kernel sort 0x06006000" "fld switch 0x002001A4")
  separate_arguments(prog)
  list(GET prog 0 name)
  list(GET prog 1 source)
  list(GET prog 2 base)
  add_custom_command(
    OUTPUT ${PIPE_KIT_DIR}/${name}.bin
    COMMAND ${Python3_EXECUTABLE} ${PIPE_KIT_SH2KIT} build --name ${name} --out ${PIPE_KIT_DIR}
            --base ${base} ${PROJECT_SOURCE_DIR}/tools/sh2kit/programs/${source}.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/sh2kit/programs/${source}.c ${PIPE_KIT_SH2KIT}
    COMMENT "SH-2 kit for the pipeline tests: ${name}"
    VERBATIM)
  list(APPEND pipe_kit_outputs ${PIPE_KIT_DIR}/${name}.bin)
endforeach()
add_custom_target(pipeline_kit DEPENDS ${pipe_kit_outputs})

add_library(vell_pipefix STATIC ${CMAKE_CURRENT_LIST_DIR}/pipeline_fixture.cpp)
target_include_directories(vell_pipefix PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vell_pipefix PUBLIC vell_disckit vell_testkit vell_sh2kit vell_disc vell_base)
target_compile_definitions(vell_pipefix PUBLIC PIPE_KIT_DIR="${PIPE_KIT_DIR}")
add_dependencies(vell_pipefix pipeline_kit)

vell_test(recomp_pipeline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_test.cpp
          LIBS vell_pipefix vell_build vell_app)
vell_test(recomp_pipeline_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_cli_test.cpp
          LIBS vell_pipefix)

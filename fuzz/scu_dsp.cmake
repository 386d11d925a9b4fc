# The SCU DSP running any program on any data.
vell_fuzz(fuzz_scu_dsp_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/scu_dsp_run.cpp LIBS vell_saturn)

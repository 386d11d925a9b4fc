/*
 * Tabulates the device test programs: each C-linkage entry function fills a caller's uint32_t
 * results array, and DEVICE_PROGRAMS pairs it with a name, two integers and a list of assembly
 * file names.
 */
#include "machine_kit.h"

extern "C" {
void kit_main_divu(uint32_t *results);
void kit_main_dmac(uint32_t *results);
void kit_main_timers(uint32_t *results);
void kit_main_scu_dma(uint32_t *results);
void kit_main_scu_irq(uint32_t *results);
void kit_main_dma_end(uint32_t *results);
void kit_main_slave(uint32_t *results);
void kit_main_vdp1_draw(uint32_t *results);
void kit_main_vdp1_blend(uint32_t *results);
void kit_main_dsp_end(uint32_t *results);
void kit_main_dsp_matrix(uint32_t *results);
void kit_main_timer1(uint32_t *results);
void kit_main_vdp2_rotation(uint32_t *results);
}

namespace mkit {

// Every entry except divu and dsp_matrix lists irq.s, and slave is the only one that also lists
// slave_entry.s.
const std::vector<program_case> DEVICE_PROGRAMS = {
    {"divu", kit_main_divu, 100, 2, {}},
    {"dmac", kit_main_dmac, 98, 3, {"irq.s"}},
    {"timers", kit_main_timers, 4, 12, {"irq.s"}},
    {"scu_dma", kit_main_scu_dma, 64, 3, {"irq.s"}},
    {"scu_irq", kit_main_scu_irq, 6, 6, {"irq.s"}},
    {"dma_end", kit_main_dma_end, 4, 4, {"irq.s"}},
    {"slave", kit_main_slave, 4, 4, {"irq.s", "slave_entry.s"}},
    {"vdp1_draw", kit_main_vdp1_draw, 27, 2, {"irq.s"}},
    {"vdp1_blend", kit_main_vdp1_blend, 22, 2, {"irq.s"}},
    {"dsp_end", kit_main_dsp_end, 9, 3, {"irq.s"}},
    {"dsp_matrix", kit_main_dsp_matrix, 10, 3, {}},
    {"timer1", kit_main_timer1, 7, 12, {"irq.s"}},
    {"vdp2_rotation", kit_main_vdp2_rotation, 25, 3, {"irq.s"}},
};

} // namespace mkit

// SCU: interrupt status, mask and delivery; DMA levels 0-2; Timer 1; the DSP's ports.
#include "saturn/scu.h"

#include "app/log.h"
#include "saturn/saturn.h"
#include "sh2/sh2.h"

namespace {

// One interrupt source, indexed by its IST/IMS bit.
struct scu_source {
    uint8_t vector;
    uint8_t level;
    const char *name;
};

// Indexed by IST/IMS bit. Where two sources share a level (SMPC and Pad at 8, DMA level 2 and
// level 1 end at 6), most_urgent keeps the lower bit, so SMPC wins over Pad.
const scu_source SRC[SCU_SOURCES] = {
    {0x40, 15, "VBlank-IN"},
    {0x41, 14, "VBlank-OUT"},
    {0x42, 13, "HBlank-IN"},
    {0x43, 12, "Timer 0"},
    {0x44, 11, "Timer 1"},
    {0x45, 10, "DSP end"},
    {0x46, 9, "Sound request"},
    {0x47, 8, "SMPC"},
    {0x48, 8, "Pad"},
    {0x49, 6, "DMA level 2 end"},
    {0x4A, 6, "DMA level 1 end"},
    {0x4B, 5, "DMA level 0 end"},
    {0x4C, 3, "DMA illegal"},
    {0x4D, 2, "Sprite draw end"},
};

// Write address increment in bytes, by DxAD bits 2-0.
const uint32_t WRITE_ADD[8] = {0, 2, 4, 8, 16, 32, 64, 128};

void run_dma(saturn *m, int level);

// The DSP's DMA goes where the master's accesses go.
uint32_t dsp_read32(void *ctx, uint32_t address) {
    return sh2_rd32(&static_cast<saturn *>(ctx)->master, address);
}
void dsp_write32(void *ctx, uint32_t address, uint32_t value) {
    saturn *m = static_cast<saturn *>(ctx);
    sh2_wr32(&m->master, address, value);
    // Only flags the write; dsp_after turns all writes of one port write or one run into a single
    // rt_bump_epoch.
    m->scu.dsp_wrote = true;
}

scu_dsp_bus dsp_bus(saturn *m) {
    return {m, dsp_read32, dsp_write32};
}

// After the DSP ran: its end interrupt, and a new code-check epoch if it wrote memory.
void dsp_after(saturn *m) {
    scu_dsp &d = m->scu.dsp;
    if (d.end_interrupt) {
        d.end_interrupt = false;
        scu_raise(m, SCU_DSP_END);
        log_msg(LOG_DEBUG, SUB_SCU, "DSP program ended with its interrupt at %02X", d.last_pc);
    }
    if (m->scu.dsp_wrote) {
        m->scu.dsp_wrote = false;
        rt_bump_epoch();
    }
}

bool dsp_port(uint32_t r) {
    return r >= SCU_PPAF && r <= SCU_PDD;
}

} // namespace

// Maps an offset to its slot: T1S at 0x94 gives (0x94 & 0xFC) >> 2 = 37. It returns a reference,
// so callers also write through it.
static uint32_t &reg(saturn *m, uint32_t r) {
    return m->scu.scu_regs[(r & 0xFC) >> 2];
}

// The most urgent pending, unmasked source (the lowest bit among equal levels), or -1.
static int most_urgent(const saturn *m) {
    // Pending and unmasked, limited to the 14 source bits; the loop stops once no set bit is left
    // at or above b. With SMPC (bit 7, level 8) and DMA level 2 end (bit 9, level 6) both pending,
    // bit 7 is picked and bit 9 does not replace it, since only a strictly higher level does.
    const uint32_t cand = m->scu.scu_pending & ~m->scu.ims & ((1u << SCU_SOURCES) - 1);
    int best = -1;
    for (int b = 0; cand >> b; b++)
        if ((cand >> b & 1) && (best < 0 || SRC[b].level > SRC[best].level)) best = b;
    return best;
}

// Tells the dispatch what waits for the master, after any change of pending or mask.
static void update_waiting(saturn *m) {
    const int best = most_urgent(m);
    // 0 means nothing waits; otherwise the dispatch compares this level with the master's SR mask
    // to decide when to call scu_deliver.
    m->dispatch.irq_level[0] = best < 0 ? 0 : SRC[best].level;
}

void scu_raise(saturn *m, int bit) {
    // IST is what the game reads and keeps the bit until acknowledged; scu_pending alone is
    // cleared when the master takes the interrupt.
    m->scu.ist |= 1u << bit;
    m->scu.scu_pending |= 1u << bit;
    update_waiting(m);
}

void scu_set_mask(saturn *m, uint32_t mask) {
    // Who unmasks what, and when: a masked source stays pending and is taken as soon
    // as a mask change lets it through.
    if (log_trace_on(SUB_SCU))
        log_msg(LOG_TRACE, SUB_SCU, "mask %04X -> %04X (master pc %08X pr %08X, line %d)", m->scu.ims,
                mask & SCU_IMS_WRITABLE, m->master.pc, m->master.pr, static_cast<int>(m->line));
    m->scu.ims = mask & SCU_IMS_WRITABLE;
    update_waiting(m);
}

void scu_deliver(saturn *m) {
    const int best = most_urgent(m);
    if (best < 0) return;
    // When the master declines, the source stays pending and the waiting level is left as it was,
    // so it is offered again at the next chance.
    if (!sh2_interrupt(&m->master, SRC[best].level, SRC[best].vector)) return;
    m->scu.scu_pending &= ~(1u << best);
    update_waiting(m);
    if (log_trace_on(SUB_SCU))
        log_msg(LOG_TRACE, SUB_SCU, "interrupt %s (vector %02X) taken at %08X", SRC[best].name,
                SRC[best].vector, m->master.pc);
}

void scu_trigger_dma(saturn *m, int factor) {
    for (int k = 0; k < 3; k++) {
        const uint32_t base = SCU_DMA_STRIDE * k;
        if ((reg(m, base + SCU_DXEN) & SCU_DXEN_ENABLE) &&
            (reg(m, base + SCU_DXMD) & SCU_DXMD_FACTOR) == static_cast<uint32_t>(factor))
            run_dma(m, k);
    }
}

uint32_t scu_read(saturn *m, uint32_t address, int) {
    uint32_t r = address & 0xFC;
    switch (r) {
    case SCU_IMS: return m->scu.ims;
    case SCU_IST: return m->scu.ist;
    case SCU_VER: return SCU_VER_VALUE;
    case SCU_DSTA: return 0;
    case SCU_PDD: // steps the DSP's data RAM address
        saturn_unstable_read(m);
        return scu_dsp_read(&m->scu.dsp, r);
    default: return dsp_port(r) ? scu_dsp_read(&m->scu.dsp, r) : reg(m, r);
    }
}

void scu_write(saturn *m, uint32_t address, uint32_t value, int) {
    uint32_t r = address & 0xFC;
    switch (r) {
    case SCU_IMS: scu_set_mask(m, value); break;
    case SCU_IST:
        // Writing 0 to a bit clears it from both IST and pending, so an acknowledged source that
        // was never taken is dropped: IST 0x0011 written with 0xFFFE leaves 0x0010.
        m->scu.ist &= value;
        m->scu.scu_pending &= value;
        update_waiting(m);
        break;
    case SCU_DXEN:
    case SCU_DMA_STRIDE + SCU_DXEN:
    case 2 * SCU_DMA_STRIDE + SCU_DXEN: {
        reg(m, r) = value;
        const int k = static_cast<int>(r / SCU_DMA_STRIDE);
        const uint32_t go = SCU_DXEN_ENABLE | SCU_DXEN_GO;
        // Starts only with both enable and GO set and start factor 7; levels with other factors
        // wait for scu_trigger_dma.
        if ((value & go) == go &&
            (reg(m, SCU_DMA_STRIDE * k + SCU_DXMD) & SCU_DXMD_FACTOR) == SCU_FACTOR_DXEN)
            run_dma(m, k);
        break;
    }
    default:
        if (dsp_port(r)) {
            const scu_dsp_bus bus = dsp_bus(m);
            // Compared afterwards only to log a start; dsp_after then raises the end interrupt
            // that a single ES step may have reached.
            const uint32_t started = m->scu.dsp.programs_started;
            scu_dsp_write(&m->scu.dsp, r, value, &bus);
            if (m->scu.dsp.programs_started != started)
                log_msg(LOG_DEBUG, SUB_SCU, "DSP program started at %02X", m->scu.dsp.pc);
            dsp_after(m);
        } else {
            reg(m, r) = value;
        }
        break;
    }
}

namespace {

// All accesses go through the master's memory helpers, as if it made them.
void copy_unit(saturn *m, uint32_t src, uint32_t dst, uint32_t count, uint32_t read_add,
               uint32_t write_inc) {
    sh2_state *s = &m->master;
    uint32_t done = 0;
    while (done < count) {
        // Falls back to single bytes while the source is not long-aligned, the destination is odd,
        // or under 4 bytes remain: a count of 6 from aligned addresses copies one long, then two
        // bytes.
        if ((src & 3) || (dst & 1) || count - done < 4) {
            sh2_wr8(s, dst, sh2_rd8(s, src));
            src += read_add;
            dst += 1;
            done += 1;
            continue;
        }
        uint32_t v = sh2_rd32(s, src);
        // A write add of 2 splits the long into two halfwords at consecutive addresses; any other
        // add writes one long and steps dst by that add, so 0 keeps writing the same address and 8
        // or more leave gaps.
        if (write_inc == 2) {
            sh2_wr16(s, dst, static_cast<uint16_t>(v >> 16));
            sh2_wr16(s, dst + 2, static_cast<uint16_t>(v));
            dst += 4;
        } else {
            sh2_wr32(s, dst, v);
            dst += write_inc;
        }
        src += 4 * read_add;
        done += 4;
    }
}

void run_dma(saturn *m, int k) {
    // A transfer that writes a DxEN register starts nothing more.
    if (m->scu.dma_active) return;
    const uint32_t base = SCU_DMA_STRIDE * static_cast<uint32_t>(k);
    const uint32_t mask = k == 0 ? 0xFFFFFu : 0xFFFu;
    const uint32_t maximum = k == 0 ? 0x100000u : 0x1000u;
    const uint32_t ad = reg(m, base + SCU_DXAD);
    const uint32_t read_add = (ad & SCU_DXAD_READ_ADD) ? 1 : 0;
    const uint32_t write_inc = WRITE_ADD[ad & SCU_DXAD_WRITE];
    const uint32_t dxr = reg(m, base + SCU_DXR), dxw = reg(m, base + SCU_DXW);
    const uint32_t dxc = reg(m, base + SCU_DXC);
    const bool indirect = reg(m, base + SCU_DXMD) & SCU_DXMD_INDIRECT;
    // A count whose masked bits are all 0 means the maximum: level 1 with DxC 0x1000 copies 0x1000
    // bytes, and with DxC 0x0800 copies 0x800.
    const uint32_t size_bits = (dxc & mask) ? (dxc & (k == 0 ? 0x1FFFFFu : 0x1FFFu)) : maximum;
    m->scu.dma_count++;
    m->scu.dma_active = true;
    if (!indirect) {
        copy_unit(m, dxr, dxw, size_bits, read_add, write_inc);
    } else {
        sh2_state *s = &m->master;
        // The table starts at DxW; each 12-byte entry holds count, destination and source. The
        // source keeps its low 27 bits, bit 31 ends the table after that entry's copy, and at most
        // 4096 entries are read.
        uint32_t a = dxw;
        for (int i = 0; i < 4096; i++, a += 12) {
            uint32_t count = sh2_rd32(s, a) & mask;
            uint32_t dst = sh2_rd32(s, a + 4);
            uint32_t src = sh2_rd32(s, a + 8);
            copy_unit(m, src & 0x07FFFFFF, dst, count ? count : maximum, read_add, write_inc);
            if (src & 0x80000000u) break;
        }
    }
    m->scu.dma_active = false;
    log_msg(LOG_DEBUG, SUB_SCU, "DMA level %d %s: %08X -> %08X, %u bytes", k,
            indirect ? "indirect" : "direct", dxr, dxw, size_bits);
    // The end is only recorded: level 0 maps to IST bit 11, level 1 to 10, level 2 to 9, and
    // scu_end_dmas raises them later.
    m->scu.dma_ends |= 1u << (SCU_DMA0_END - k);
    rt_bump_epoch();
}

} // namespace

void scu_end_dmas(saturn *m) {
    // ends &= ends - 1 drops the lowest set bit, so bits are raised lowest first: 0x0A00 raises
    // bit 9, then bit 11.
    for (uint32_t ends = m->scu.dma_ends; ends; ends &= ends - 1) scu_raise(m, __builtin_ctz(ends));
    m->scu.dma_ends = 0;
}

bool scu_timer0_due(const saturn *m, int line) {
    const uint32_t *r = m->scu.scu_regs;
    return (r[SCU_T1MD / 4] & SCU_T1MD_ENABLE) &&
           (r[SCU_T0C / 4] & SCU_T0C_LINE) == static_cast<uint32_t>(line);
}

int scu_timer1_dot(const saturn *m, int line) {
    const uint32_t *r = m->scu.scu_regs;
    const uint32_t mode = r[SCU_T1MD / 4];
    if (!(mode & SCU_T1MD_ENABLE)) return -1;
    // In line mode timer 1 fires only on the line timer 0 matches; otherwise every line gets it at
    // the T1S dot.
    if ((mode & SCU_T1MD_LINE) && !scu_timer0_due(m, line)) return -1;
    return static_cast<int>(r[SCU_T1S / 4] & SCU_T1S_DOT);
}

void scu_timer1(saturn *m) {
    m->scu.timer1_count++;
    scu_raise(m, SCU_TIMER1);
}

void scu_run_dsp(saturn *m, int32_t sh2_cycles) {
    scu_dsp &d = m->scu.dsp;
    if (!d.running || d.paused) return;
    m->scu.dsp_cycles += sh2_cycles;
    // Only whole DSP cycles are run; the remainder stays in dsp_cycles for the next turn, so odd
    // SH-2 counts lose nothing across turns.
    const int32_t cycles = m->scu.dsp_cycles / SCU_DSP_CLOCK_DIVIDER;
    m->scu.dsp_cycles -= cycles * SCU_DSP_CLOCK_DIVIDER;
    const scu_dsp_bus bus = dsp_bus(m);
    scu_dsp_run(&d, cycles, &bus);
    dsp_after(m);
}

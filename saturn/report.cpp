// The boot report and the diagnostics probes.
#include "saturn/report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/bytes.h"
#include "app/fs.h"
#include "recomp/sh2_insn.h"
#include "saturn/saturn.h"

// Indexed by the F_ enum below. report_features prints these names padded to 32 columns, so their
// order must match that enum and REPORT_FEATURE_DRAWN.
const char *const REPORT_FEATURE_NAMES[REPORT_FEATURES] = {
    "line windows",
    "shadow",
    "sprite shadow (normal/MSB)",
    "colour calc per-dot/MSB",
    "line colour screen",
    "extended colour calc",
};
// Every feature above is drawn now; a feature added later starts as false.
const bool REPORT_FEATURE_DRAWN[REPORT_FEATURES] = {true, true, true, true, true, true};

// Indices into on[], first_frame and frames_on, in the same order as REPORT_FEATURE_NAMES.
enum : int {
    F_LINE_WINDOWS,
    F_SHADOW,
    F_SPRITE_SHADOW,
    F_CC_PER_DOT,
    F_LINE_COLOUR,
    F_EXT_CC,
};

// Bits of registers that only the report looks at.
constexpr uint16_t WCTL_LINE_WINDOW = 0x0A0A; // line-window enables, both windows
constexpr uint16_t SDCTL_ANY = 0x13F;
constexpr uint16_t SPCTL_TYPE_SHADOW = 0x0E;
constexpr uint16_t SPCTL_WINDOW_MSB = 0x18;
constexpr uint16_t CCCTL_LINE_COLOUR = 1u << 5;
// report_vdp1_frame counts a framebuffer word as a normal-shadow dot when its low 10 bits equal
// this, whatever bit 15 holds.
constexpr uint16_t VDP1_SHADOW_CODE = 0x3FE;

// Samples VDP2 registers once per frame and, for each feature whose enable bits are set, stores
// the first frame as frame + 1 and counts the frames it was on.
void report_features_update(saturn *m) {
    report_stats &st = m->stats;
    auto r = [m](uint32_t reg) { return vdp2_reg(m, reg); };
    // With the display off the frame is neither counted nor able to set a first frame.
    if (!(r(VDP2_TVMD) & TVMD_DISP)) return;

    bool on[REPORT_FEATURES] = {};
    const uint16_t bgon = r(VDP2_BGON);
    uint16_t hi = 0, lo = 0;
    // WCTLA to WCTLD are consecutive 16-bit registers. Their high and low bytes are ORed
    // separately, so an enable bit in any one of them counts.
    for (uint32_t w = VDP2_WCTLA; w <= VDP2_WCTLD; w += 2) {
        hi |= r(w) >> 8;
        lo |= r(w) & 0xFF;
    }
    // Needs a line-window table enabled (LWTA_ON in either table address) and an enable bit from
    // WCTL_LINE_WINDOW in some control register. For example, WCTLB = 0x0200 with LWTA0 on gives
    // true.
    on[F_LINE_WINDOWS] = ((r(VDP2_LWTA0) | r(VDP2_LWTA1)) & LWTA_ON) &&
                         ((uint16_t(hi << 8) | lo) & WCTL_LINE_WINDOW) != 0;
    const uint16_t sdctl = r(VDP2_SDCTL), spctl = r(VDP2_SPCTL);
    on[F_SHADOW] = (sdctl & SDCTL_ANY) != 0;
    on[F_SPRITE_SHADOW] =
        (sdctl & SDCTL_TPSDSL) && (spctl & SPCTL_TYPE_SHADOW) && !(spctl & SPCTL_WINDOW_MSB);
    const uint16_t ccctl = r(VDP2_CCCTL), sfccmd = r(VDP2_SFCCMD);
    // Per-dot colour calculation counts when, for some background n of the four, CCCTL bit n,
    // SFCCMD bit 2n+1 and BGON bit n are all set. For example, n = 2 needs CCCTL bit 2, SFCCMD bit
    // 5 and BGON bit 2.
    for (int n = 0; n < 4; n++)
        if ((ccctl >> n & 1) && (sfccmd >> (2 * n + 1) & 1) && (bgon >> n & 1))
            on[F_CC_PER_DOT] = true;
    on[F_LINE_COLOUR] = (ccctl & CCCTL_LINE_COLOUR) && r(VDP2_LNCLEN) != 0;
    on[F_EXT_CC] = (ccctl & CCCTL_EXTENDED) != 0;
    for (int f = 0; f < REPORT_FEATURES; f++) {
        if (!on[f]) continue;
        // The stored value is one more than the frame, so a feature first seen at frame 0 stores 1
        // and 0 keeps meaning never seen. report_features subtracts the 1 back.
        if (st.first_frame[f] == 0) st.first_frame[f] = m->frame + 1;
        st.frames_on[f]++;
    }
}

uint32_t report_fnv1a(const uint8_t *data, uint32_t size) {
    uint32_t h = RT_FNV_BASIS;
    // The multiply wraps modulo 2^32. A size of 0 returns the basis unchanged.
    for (uint32_t i = 0; i < size; i++) h = (h ^ data[i]) * RT_FNV_PRIME;
    return h;
}

// The report prints these counts for VDP2 VRAM, colour RAM and VDP1 VRAM.
static long nonzero_bytes(const uint8_t *p, uint32_t n) {
    long c = 0;
    for (uint32_t i = 0; i < n; i++) c += p[i] != 0;
    return c;
}

// VDP2 VRAM, colour RAM and the register image, in that order.
bool report_dump_vdp2(saturn *m, const char *path) {
    fs_file f(fs_open(path, "wb"));
    // If the open fails, the function returns false before anything is written.
    if (!f) return false;
    // The && chain stops at the first short write, so later blocks are not attempted once one
    // falls short.
    const bool written =
        fwrite(m->vdp2_vram, 1, VDP2_VRAM_SIZE, f.f) == VDP2_VRAM_SIZE &&
        fwrite(m->vdp2_cram, 1, VDP2_CRAM_SIZE, f.f) == VDP2_CRAM_SIZE &&
        fwrite(m->vdp2.vdp2_regs, 1, sizeof m->vdp2.vdp2_regs, f.f) == sizeof m->vdp2.vdp2_regs;
    // close() runs even when a write fell short, and both must succeed for true.
    return f.close() && written;
}

// w.at of 0 means no watch yet, so the first line always starts one. Each new watch resets since
// to the current frame, so the reported wait length restarts whenever the processor leaves the
// span.
void report_note_line(saturn *m, const sh2_state *s) {
    wait_watch &w = m->stats.waits[s->cpu & 1];
    const uint32_t mask = s->sr & SR_I;
    // Unsigned wrap folds the two-sided test into one compare. With at = 0x06001000, pc 0x06000FE0
    // gives 0 and 0x06001020 gives 64, and both stay. 0x06001022 gives 66 and 0x06000FDE wraps to
    // a huge value, and both leave.
    if (s->pc - w.at + WAIT_SPAN <= 2 * WAIT_SPAN) { // still in the loop
        w.lowest = std::min(w.lowest, s->pc);
        return;
    }
    if (w.at && mask > w.mask) return; // an interrupt handler; the loop resumes after it
    w = {s->pc, mask, m->frame, s->pc};
}

// The first data address a literal load of the loop names: what it polls, or 0.
static uint32_t polled_address(sh2_state *s, uint32_t at) {
    // Walks 32 instruction words, from at - WAIT_SPAN up to but not including at + WAIT_SPAN.
    // Words that do not decode are skipped.
    for (uint32_t a = at - WAIT_SPAN; a != at + WAIT_SPAN; a += 2) {
        sh2_insn in;
        if (!sh2_decode(sh2_rd16(s, a), a, &in)) continue;
        uint32_t v;
        // Only PC-relative literal loads count: a long literal is taken whole, and a word literal
        // is sign-extended.
        if (in.op == SH2_ROW_MOVL_PC)
            v = sh2_rd32(s, in.target);
        else if (in.op == SH2_ROW_MOVW_PC)
            v = static_cast<uint32_t>(static_cast<int16_t>(sh2_rd16(s, in.target)));
        else
            continue;
        // A literal inside at ± 2 × WAIT_SPAN is skipped, using the same unsigned wrap as
        // report_note_line. So is any value whose low 29 bits are below 0x00100000. For example,
        // at = 0x06001000 skips 0x06000FC0 through 0x06001040.
        if (v - (at - 2 * WAIT_SPAN) > 4 * WAIT_SPAN && (v & 0x1FFFFFFF) >= 0x00100000) return v;
    }
    return 0;
}

static void report_waits(FILE *out, saturn *m) {
    for (int cpu = 0; cpu < 2; cpu++) {
        const wait_watch &w = m->stats.waits[cpu];
        if (cpu == 1 && !m->slave_on) continue;
        // Only watches lasting at least WAIT_REPORT_FRAMES frames are named. A processor with no
        // watch (at 0) is skipped, and so is the slave when it is off.
        if (m->frame - w.since < WAIT_REPORT_FRAMES || w.at == 0) continue;
        sh2_state *s = cpu ? &m->slave : &m->master;
        fprintf(out, "%s waiting at %08X for %llu frames", cpu ? "slave" : "master", w.lowest,
                static_cast<unsigned long long>(m->frame - w.since));
        // polled_address reads the processor's memory around at. When no literal qualifies, it
        // returns 0 and nothing extra is printed.
        if (const uint32_t p = polled_address(s, w.at)) fprintf(out, ": polls %08X", p);
        fputc('\n', out);
    }
}

static void report_cpu(FILE *out, const char *who, const sh2_state &s) {
    fprintf(out, "%s now: pc %08X pr %08X sr %03X r15 %08X%s\n", who, s.pc, s.pr, s.sr, s.r[15],
            s.sleeping ? " (sleeping)" : "");
}

static void report_sampled_pcs(FILE *out, const saturn *m) {
    // pc_samples holds at most PC_SAMPLES master PCs. The heading prints even when none were
    // taken.
    const uint32_t n = std::min<uint32_t>(m->pc_sample_count, PC_SAMPLES);
    fprintf(out, "\nMost sampled master PCs:\n");
    if (n == 0) return;
    // The copy is sorted so equal PCs form runs. Each of up to eight rounds picks the longest run
    // not yet printed.
    std::vector<uint32_t> v(m->pc_samples, m->pc_samples + n);
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> printed;
    for (int k = 0; k < 8; k++) {
        uint32_t best = 0, best_run = 0;
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i;
            while (j < n && v[j] == v[i]) j++;
            const bool done = std::find(printed.begin(), printed.end(), v[i]) != printed.end();
            if (!done && j - i > best_run) { // ascending order: the lowest wins ties
                best_run = j - i;
                best = v[i];
            }
            i = j;
        }
        // Fewer than eight distinct PCs end the list early.
        if (best_run == 0) break;
        printed.push_back(best);
        // The percentage of all samples is truncated: a run of 3 among 8 samples prints 37%.
        fprintf(out, "  %08X  %d%%\n", best, int(best_run * 100 / n));
    }
}

// Timer 1 and the DSP: what was used, and the DSP's last instructions up to the last
// one it ran.
static void report_scu_units(FILE *out, const saturn *m) {
    const scu_dsp &d = m->scu.dsp;
    fprintf(out, "SCU Timer 1 interrupts: %llu\n", (unsigned long long)m->scu.timer1_count);
    fprintf(out, "SCU DSP: %u programs started, %llu steps, %u end interrupts, %s",
            d.programs_started, (unsigned long long)d.steps, d.end_interrupts,
            d.running ? "running" : "stopped");
    // With no DSP steps, neither last_pc nor any program words are printed.
    if (!d.steps) {
        fprintf(out, "\n");
        return;
    }
    fprintf(out, "; last PC %02X:\n", d.last_pc);
    // Lists up to four words ending at last_pc. For example, last_pc 2 lists 00, 01 and 02.
    for (int a = std::max(0, d.last_pc - 3); a <= d.last_pc; a++) {
        char text[160];
        scu_dsp_disasm(d.program[a], text, sizeof text);
        fprintf(out, "  %02X  %08X  %s\n", a, d.program[a], text);
    }
}

static void report_io(FILE *out, const saturn *m) {
    std::vector<const io_entry *> used;
    for (const io_entry &e : m->io_stats)
        if (e.count) used.push_back(&e);
    // Sorts by address, with the read before the write at the same address.
    std::sort(used.begin(), used.end(), [](const io_entry *a, const io_entry *b) {
        if (a->address != b->address) return a->address < b->address;
        return a->is_write < b->is_write;
    });
    fprintf(out, "\nRegister accesses (%d distinct):\n", int(used.size()));
    // Holds the previous entry's region name. A [name] heading is printed each time the name
    // differs from it.
    const char *region = nullptr;
    for (const io_entry *e : used) {
        const char *name = region_name(e->address);
        if (!region || strcmp(name, region) != 0) fprintf(out, "  [%s]\n", name);
        region = name;
        // Any size other than 1 or 2 is shown as l.
        const char size = e->size == 1 ? 'b' : e->size == 2 ? 'w' : 'l';
        fprintf(out, "    %c %08X .%c x%-7u last %08X  first pc %08X\n", e->is_write ? 'W' : 'R',
                e->address, size, e->count, e->last_value, e->first_pc);
    }
}

static void report_display(FILE *out, saturn *m) {
    auto r = [m](uint32_t reg) { return vdp2_reg(m, reg); };
    // BKTAU and BKTAL are printed back to back as one eight-digit value.
    fprintf(out,
            "Video: TVMD %04X BGON %04X CHCTLA %04X CHCTLB %04X RAMCTL %04X SPCTL %04X PRINA %04X "
            "BKTA %04X%04X\n",
            r(VDP2_TVMD), r(VDP2_BGON), r(VDP2_CHCTLA), r(VDP2_CHCTLB), r(VDP2_RAMCTL),
            r(VDP2_SPCTL), r(VDP2_PRINA), r(VDP2_BKTAU), r(VDP2_BKTAL));
}

static void report_handlers(FILE *out, const saturn *m) {
    // Only the first 0x80 vectors are checked, and those with a zero handler are left out.
    for (int v = 0; v < 0x80; v++)
        if (m->bios.user_handlers[v])
            fprintf(out, "Interrupt handler: vector %02X -> %08X\n", v, m->bios.user_handlers[v]);
}

static void report_vram_hashes(FILE *out, const saturn *m) {
    // Both VRAMs are hashed whole, so equal hashes in two reports point to identical video memory.
    fprintf(out, "Video: VRAM hashes VDP1 %08X VDP2 %08X\n",
            report_fnv1a(m->vdp1_vram, VDP1_VRAM_SIZE), report_fnv1a(m->vdp2_vram, VDP2_VRAM_SIZE));
}

static void report_vdp2_registers(FILE *out, saturn *m) {
    fprintf(out, "VDP2 registers:");
    // Offsets 0x000 to 0x11E give 144 words in nine rows of sixteen. A row starts at each multiple
    // of 32 bytes.
    for (uint32_t reg = 0; reg <= 0x11E; reg += 2) {
        if (reg % 32 == 0) fprintf(out, "\n  %03X:", reg);
        fprintf(out, " %04X", vdp2_reg(m, reg));
    }
    fprintf(out, "\n");
}

static void report_memory_use(FILE *out, saturn *m) {
    fprintf(out,
            "Video: non-zero bytes VDP2 VRAM %ld, CRAM %ld, VDP1 VRAM %ld; VDP1 commands last draw "
            "%d; VDP1 TVMR %04X FBCR %04X PTMR %04X\n\n",
            nonzero_bytes(m->vdp2_vram, VDP2_VRAM_SIZE),
            nonzero_bytes(m->vdp2_cram, VDP2_CRAM_SIZE),
            nonzero_bytes(m->vdp1_vram, VDP1_VRAM_SIZE), m->vdp1.draw_commands,
            vdp1_reg(m, VDP1_TVMR), vdp1_reg(m, VDP1_FBCR), vdp1_reg(m, VDP1_PTMR));
}

static void report_vdp1_modes(FILE *out, const saturn *m) {
    const uint64_t *cc = m->vdp1.cc_mode_count;
    // The eight counters print in the order the heading names; index 5 has no name and is shown as
    // -.
    fprintf(out,
            "VDP1 colour modes drawn (replace, shadow, half-lum, half-trans, gouraud, -, "
            "gouraud+half-lum, gouraud+half-trans): %llu %llu %llu %llu %llu %llu %llu %llu; mesh "
            "%llu\n\n",
            (unsigned long long)cc[0], (unsigned long long)cc[1], (unsigned long long)cc[2],
            (unsigned long long)cc[3], (unsigned long long)cc[4], (unsigned long long)cc[5],
            (unsigned long long)cc[6], (unsigned long long)cc[7],
            (unsigned long long)m->vdp1.mesh_count);
}

static void report_vdp1_frame(FILE *out, saturn *m) {
    const uint8_t *fb = vdp1_display_fb(m);
    long dots = 0, msb = 0, shadow = 0;
    // Reads big-endian 16-bit words, with i running over the first VDP1_FB_SIZE / 2 bytes in steps
    // of 2.
    for (uint32_t i = 0; i < VDP1_FB_SIZE / 2; i += 2) {
        const uint16_t w = be16(fb + i);
        dots += w != 0;
        msb += (w & 0x8000) != 0;
        shadow += (w & 0x3FF) == VDP1_SHADOW_CODE;
    }
    fprintf(out, "VDP1 shown frame: %ld dots, %ld with bit 15, %ld normal-shadow codes\n", dots,
            msb, shadow);
}

// The features the game turned on: first those not drawn yet, then those drawn.
static void report_features(FILE *out, const saturn *m) {
    for (int drawn = 0; drawn < 2; drawn++) {
        fprintf(out, drawn ? "VDP2 colour features used (drawn):"
                           : "Features not drawn yet, as enabled by the game:");
        bool any = false;
        for (int f = 0; f < REPORT_FEATURES; f++) {
            // A feature never seen (first_frame 0) is left out of both lists. A seen feature
            // appears in the list matching its REPORT_FEATURE_DRAWN entry.
            if (!m->stats.first_frame[f] || REPORT_FEATURE_DRAWN[f] != bool(drawn)) continue;
            any = true;
            fprintf(out, "\n  %-32s first at frame %llu, on for %llu frames",
                    REPORT_FEATURE_NAMES[f], (unsigned long long)(m->stats.first_frame[f] - 1),
                    (unsigned long long)m->stats.frames_on[f]);
        }
        // An empty list prints none on the heading line.
        fprintf(out, "%s\n\n", any ? "" : " none");
    }
}

static void report_time_and_processors(FILE *out, saturn *m) {
    fprintf(out, "Frames: %llu   master cycles: %llu   slave: %s\n", (unsigned long long)m->frame,
            (unsigned long long)m->master.total_cycles, m->slave_on ? "running" : "off");
    fprintf(out,
            "Interpreted instructions: %llu   recompiled entries: %llu   code-check mismatches: "
            "%llu\n",
            (unsigned long long)m->dispatch.steps, (unsigned long long)m->dispatch.calls,
            (unsigned long long)m->dispatch.verify_failures);
    // The suffix appears when idle skipping was turned off at creation through that environment
    // variable.
    fprintf(out,
            "Idle loops skipped: master %llu cycles, slave %llu cycles, sound CPU %llu cycles%s\n",
            (unsigned long long)m->dispatch.idle_skipped[0],
            (unsigned long long)m->dispatch.idle_skipped[1],
            (unsigned long long)m->scsp.m68k.idle_skipped,
            m->dispatch.no_idle_skip ? " (off: VELL_NO_IDLE_SKIP)" : "");
    // The slave's line comes first when it runs, then the master's, then any long waits.
    if (m->slave_on) report_cpu(out, "Slave", m->slave);
    report_cpu(out, "Master", m->master);
    report_waits(out, m);
}

static void report_sound(FILE *out, saturn *m) {
    auto sound = std::make_unique<char[]>(8192);
    // The buffer starts as an empty string, so nothing prints if scsp_report writes nothing.
    sound[0] = 0;
    scsp_report(m, sound.get(), 8192);
    fputs(sound.get(), out);
}

static void report_bios_calls(FILE *out, const saturn *m) {
    fprintf(out, "\nBIOS calls by slot:\n");
    for (int i = 0; i < 256; i++)
        if (m->bios.bios_call_counts[i])
            fprintf(out, "  06000%03X  %d%s\n", i * 4, m->bios.bios_call_counts[i],
                    bios_slot_name(uint32_t(i) * 4) ? "" : "  (unknown: answered 0)");
    if (m->bios.rom_call_count) fprintf(out, "  calls into BIOS ROM: %d\n", m->bios.rom_call_count);
    for (int v = 0; v < 256; v++)
        if (m->bios.vector_miss_counts[v])
            fprintf(out, "  unhandled exception/interrupt vector 0x%02X: %d\n", v,
                    m->bios.vector_miss_counts[v]);
}

static void report_device_commands(FILE *out, const saturn *m) {
    fprintf(out, "\nSMPC commands:");
    // Only commands with non-zero counts are listed, as code xcount. SMPC codes run from 0 to 31
    // and CD block codes from 0 to 255.
    for (int c = 0; c < 32; c++)
        if (m->smpc.smpc_counts[c]) fprintf(out, " %02X x%d", c, m->smpc.smpc_counts[c]);
    fprintf(out, "\nCD block commands:");
    for (int c = 0; c < 256; c++)
        if (m->cd.cd_cmd_count[c]) fprintf(out, " %02X x%u", c, m->cd.cd_cmd_count[c]);
    fprintf(out, "\nSCU: IMS %08X IST %08X, DMA transfers %u\n", m->scu.ims, m->scu.ist,
            m->scu.dma_count);
}

static void report_last_master_pcs(FILE *out, const saturn *m) {
    fprintf(out, "\nLast master PCs (per line):");
    const uint32_t n = m->pc_ring_count[0];
    // With count n, the oldest kept entry is at (n - shown) % PC_RING, so the print runs oldest
    // first. For example, n = PC_RING + 2 starts at slot 2 and wraps around to end at slot 1.
    const uint32_t shown = std::min<uint32_t>(n, PC_RING);
    for (uint32_t i = 0; i < shown; i++) {
        fprintf(out, i % 8 == 0 ? "\n  " : " ");
        fprintf(out, "%08X", m->pc_ring[0][(n - shown + i) % PC_RING]);
    }
    fprintf(out, "\n");
}

void saturn_report(saturn *m, FILE *out) {
    report_display(out, m);
    report_handlers(out, m);
    report_vram_hashes(out, m);
    report_vdp2_registers(out, m);
    report_memory_use(out, m);
    report_vdp1_modes(out, m);
    report_vdp1_frame(out, m);
    report_features(out, m);
    report_time_and_processors(out, m);
    report_sound(out, m);
    report_sampled_pcs(out, m);
    report_bios_calls(out, m);
    report_device_commands(out, m);
    report_scu_units(out, m);
    report_io(out, m);
    report_last_master_pcs(out, m);
}

// ---- Probes ------------------------------------------------------------------------

namespace {

// One slot of the function-start table. A start of 0 marks a free slot, and ihist_probe never asks
// for address 0.
struct func_entry {
    uint32_t start; // 0 = free
    uint64_t calls;
    uint64_t instructions;
};

// All probe state lives in the single g_probe, so only one machine can be probed at a time.
// probe_reset replaces it whole, freeing the histograms.
struct probe_state {
    // The last PROBE_RING master PCs. ring_pos counts every write, and its value modulo PROBE_RING
    // is the oldest slot.
    uint32_t ring[PROBE_RING] = {};
    uint32_t ring_pos = 0;
    uint32_t watch_pc[PROBE_WATCH_PCS] = {};
    bool watch_hit[PROBE_WATCH_PCS] = {};
    int watch_count = 0;
    bool watch_all = false, watch_ring = false, watch_regs = false;
    bool mem_on = false, mem_seen = false;
    uint32_t mem_addr = 0;
    uint8_t mem_last = 0;
    int mem_changes = 0;
    uint64_t from_frame = 0;
    // pc_hist counts master steps in high work RAM only. i_hist has PROBE_I_HIST counters, low
    // work RAM in the first half and high work RAM in the second.
    std::unique_ptr<uint32_t[]> pc_hist;
    bool pc_hist_on = false;
    std::unique_ptr<uint32_t[]> i_hist;
    uint64_t i_other = 0;
    std::unique_ptr<func_entry[]> funcs;
    int32_t current[2] = {-1, -1}; // slot of each processor's current function
    uint32_t last_pc[2] = {};
    uint16_t last_insn[2][2] = {}; // the last two instruction words, newest first
};

probe_state g_probe;

// An instruction word where the page map has work RAM; 0 elsewhere, so that a guess
// never touches a device.
uint16_t peek16(const sh2_state *s, uint32_t a) {
    // Looks up the 1 MB page in the processor's page map; a null page reads 0.
    const uint8_t *page = s->page[(a >> 20) & (SH2_PAGES - 1)];
    if (!page) return 0;
    // The offset is made even and masked to both 1 MB and WRAM_SIZE - 1, so every page that maps
    // one block reads the same bytes.
    return be16(page + (a & 0xFFFFE & (WRAM_SIZE - 1)));
}

// ihist_probe uses this test: a match in either of a processor's two previous words stops the next
// out-of-sequence PC from counting as a function start.
bool is_branch_end(uint16_t w) {
    return (w & 0xF000) == 0xA000 || (w & 0xF900) == 0x8900 || w == 0x002B;
}

// A match in the word at PC - 4 likewise stops a function start from being counted in ihist_probe.
bool is_call(uint16_t w) {
    return (w & 0xF000) == 0xB000 || (w & 0xF0FF) == 0x0003 || (w & 0xF0FF) == 0x400B;
}

// Open addressing with linear probing. A multiplicative hash picks the first slot, and the search
// steps one slot at a time until it finds start or claims a free slot. It gives up with -1 after
// PROBE_FUNCS probes, when the table is full.
int32_t func_slot(uint32_t start) {
    // The shift leaves 16 bits, 0 to 65535, which indexes the 65536-entry table directly.
    uint32_t k = (start * 0x9E3779B1u) >> 16;
    for (uint32_t probes = 0; probes < PROBE_FUNCS; probes++, k = (k + 1) % PROBE_FUNCS) {
        func_entry &e = g_probe.funcs[k];
        if (e.start == start) return int32_t(k);
        if (e.start == 0) {
            e.start = start;
            return int32_t(k);
        }
    }
    return -1;
}

} // namespace

void probe_reset() {
    g_probe = probe_state{};
}

void probe_setup_watch(const probe_watch &w) {
    probe_state &p = g_probe;
    // The clamp keeps a negative or oversized count from reading past pcs. Each kept PC starts
    // unhit.
    p.watch_count = std::clamp(w.pc_count, 0, PROBE_WATCH_PCS);
    for (int i = 0; i < p.watch_count; i++) {
        p.watch_pc[i] = w.pcs[i];
        p.watch_hit[i] = false;
    }
    p.mem_on = w.mem_on;
    p.mem_addr = w.mem_addr;
    // Clearing mem_seen makes the next read the baseline instead of a change.
    p.mem_seen = false;
    p.mem_changes = 0;
    p.from_frame = w.from_frame;
    p.watch_all = w.every_hit;
    p.watch_ring = w.ring;
    p.watch_regs = w.regs;
}

bool probe_pc_hist_alloc() {
    // The counters are zero-initialised, and any earlier histogram is released whatever the
    // result.
    g_probe.pc_hist.reset(new (std::nothrow) uint32_t[PROBE_PC_HIST]());
    return g_probe.pc_hist != nullptr;
}

void probe_pc_hist_enable(bool on) {
    // Counting stays off while no histogram is allocated, whatever on says.
    g_probe.pc_hist_on = on && g_probe.pc_hist;
}

bool probe_ihist_alloc() {
    g_probe.i_hist.reset(new (std::nothrow) uint32_t[PROBE_I_HIST]());
    g_probe.funcs.reset(new (std::nothrow) func_entry[PROBE_FUNCS]());
    // The two tables are kept both or neither, so ihist_probe's single i_hist check also covers
    // funcs.
    if (!g_probe.i_hist || !g_probe.funcs) {
        g_probe.i_hist.reset();
        g_probe.funcs.reset();
        return false;
    }
    g_probe.i_other = 0;
    // current slots refer to the old table, so both processors start with no current function.
    g_probe.current[0] = g_probe.current[1] = -1;
    return true;
}

bool probe_pc_hist_active() {
    return g_probe.pc_hist != nullptr;
}

bool probe_ihist_active() {
    return g_probe.i_hist != nullptr;
}

// Runs on each dispatch step of either processor. The ring and the PC histogram record whatever
// the frame, while the memory watch and the PC watches act only from from_frame on.
void watch_probe(sh2_state *s) {
    probe_state &p = g_probe;
    if (s->cpu == 0) p.ring[p.ring_pos++ % PROBE_RING] = s->pc;
    const saturn *m = saturn_of(s);
    const uint64_t frame = m->frame;
    const bool watching = frame >= p.from_frame;
    if (p.mem_on && p.mem_changes < PROBE_MEM_CHANGES && watching) {
        const uint8_t v = sh2_rd8(s, p.mem_addr);
        // The first read after setup only sets the baseline. Printing stops after
        // PROBE_MEM_CHANGES changes.
        if (!p.mem_seen) {
            p.mem_seen = true;
            p.mem_last = v;
        } else if (v != p.mem_last) {
            printf("mem %08X: %02X -> %02X  pc %08X pr %08X (%s) frame %u\n", p.mem_addr,
                   p.mem_last, v, s->pc, s->pr, s->cpu ? "slave" : "master", unsigned(frame));
            p.mem_changes++;
            p.mem_last = v;
        }
    }
    // Counts master PCs whose top byte matches high work RAM's, one counter per instruction word,
    // with the index wrapped to PROBE_PC_HIST.
    if (p.pc_hist_on && s->cpu == 0 && (s->pc >> 24) == WRAM_HIGH_BASE >> 24)
        p.pc_hist[(s->pc >> 1) & (PROBE_PC_HIST - 1)]++;
    if (!watching) return;
    for (int i = 0; i < p.watch_count; i++) {
        if (p.watch_hit[i] || p.watch_pc[i] != s->pc) continue;
        // Without every_hit, each PC reports once; only probe_setup_watch clears watch_hit.
        if (!p.watch_all) p.watch_hit[i] = true;
        if (p.watch_ring) {
            printf("  last PCs:");
            // Starting at ring_pos lists the ring oldest first; for a master hit, it ends with the
            // current PC.
            for (int k = 0; k < PROBE_RING; k++)
                printf(" %08X", p.ring[(p.ring_pos + k) % PROBE_RING]);
            printf("\n");
        }
        if (p.watch_regs) {
            printf("  regs:");
            for (int k = 0; k < 16; k++) printf(" r%d=%08X", k, s->r[k]);
            // The words at r15 and r15 + 4 are printed as the top of the stack.
            printf(" sr=%03X stack %08X %08X\n", s->sr, sh2_rd32(s, s->r[15]),
                   sh2_rd32(s, s->r[15] + 4));
        }
        printf("hit %08X: r0 %08X pr %08X r4 %08X r5 %08X r6 %08X r7 %08X r15 %08X\n", s->pc,
               s->r[0], s->pr, s->r[4], s->r[5], s->r[6], s->r[7], s->r[15]);
    }
}

// Runs on each interpreted instruction. A PC that is not the previous one + 2, is not 0, has
// neither of the two previous words matching is_branch_end, and has no is_call match at PC - 4
// starts a new entry into the function at that PC. Each instruction up to the next start is
// charged to that function.
void ihist_probe(sh2_state *s) {
    probe_state &p = g_probe;
    if (!p.i_hist) return;
    const int c = s->cpu ? 1 : 0;
    // The top three address bits are cleared, so addresses differing only there share counters and
    // function slots.
    const uint32_t mpc = s->pc & 0x1FFFFFFF;
    const bool starts = mpc != p.last_pc[c] + 2 && mpc != 0 && !is_branch_end(p.last_insn[c][0]) &&
                        !is_branch_end(p.last_insn[c][1]) && !is_call(peek16(s, mpc - 4));
    if (starts) {
        const int32_t k = func_slot(mpc);
        if (k >= 0) {
            p.funcs[k].calls++;
            p.funcs[k].instructions++;
        }
        // A full table gives -1, and the following instructions are charged to no function until
        // the next start.
        p.current[c] = k;
    } else if (p.current[c] >= 0) {
        p.funcs[p.current[c]].instructions++;
    }
    p.last_pc[c] = mpc;
    p.last_insn[c][1] = p.last_insn[c][0];
    // peek16 reads 0 outside work RAM, and 0 matches neither is_branch_end nor is_call.
    p.last_insn[c][0] = peek16(s, mpc);
    // Low work RAM takes the first PROBE_PC_HIST counters and high work RAM the second, as
    // ihist_address expects. Any other address only bumps i_other.
    if ((mpc >> 20) == WRAM_LOW_BASE >> 20)
        p.i_hist[(mpc >> 1) & (PROBE_PC_HIST - 1)]++;
    else if ((mpc >> 20) == WRAM_HIGH_BASE >> 20)
        p.i_hist[PROBE_PC_HIST + ((mpc >> 1) & (PROBE_PC_HIST - 1))]++;
    else
        p.i_other++;
}

// The largest non-zero counter (lowest index on ties), or -1.
template <typename T> static int64_t largest(const T *c, uint32_t n) {
    int64_t best = -1;
    // Only a strictly larger counter replaces the best, so an all-zero array gives -1 and ties
    // keep the lowest index.
    T value = 0;
    for (uint32_t i = 0; i < n; i++)
        if (c[i] > value) {
            value = c[i];
            best = i;
        }
    return best;
}

void probe_print_pc_hist(FILE *out, int n) {
    if (!g_probe.pc_hist) return;
    if (n <= 1) n = 40;
    uint32_t *c = g_probe.pc_hist.get();
    // Each round zeroes the counter it printed, so the histogram is used up as it prints, and the
    // list stops early once no counter is non-zero.
    for (int k = 0; k < n; k++) {
        const int64_t i = largest(c, PROBE_PC_HIST);
        if (i < 0) break;
        // Counter i stands for WRAM_HIGH_BASE + 2i: for example, i = 0x10 prints WRAM_HIGH_BASE +
        // 0x20.
        fprintf(out, "hist %08X %u\n", uint32_t(WRAM_HIGH_BASE + 2 * i), c[i]);
        c[i] = 0;
    }
}

// The address an instruction-histogram counter stands for: low work RAM in the first
// half, high work RAM in the second, one counter per instruction.
static uint32_t ihist_address(uint32_t i) {
    return i < PROBE_PC_HIST ? WRAM_LOW_BASE + 2 * i : WRAM_HIGH_BASE + 2 * (i - PROBE_PC_HIST);
}

// Prints the total, the busiest groups of counters, the top n instruction addresses and the top n
// function starts, then frees both tables. Each list zeroes what it printed so that the next round
// finds the next largest.
void probe_print_ihist(FILE *out, const rt_dispatch *d, int n) {
    probe_state &p = g_probe;
    if (!p.i_hist) return;
    if (n <= 1) n = 40;
    uint32_t *c = p.i_hist.get();
    uint64_t total = p.i_other;
    for (uint32_t i = 0; i < PROBE_I_HIST; i++) total += c[i];
    fprintf(out, "ihist: %llu interpreted instructions (%llu outside work RAM)\n",
            (unsigned long long)total, (unsigned long long)p.i_other);
    // t is 1 when nothing was counted, so the percentages never divide by zero.
    const double t = total ? double(total) : 1.0;
    // A group is 2048 counters, or 4 KB of code, giving 512 groups over PROBE_I_HIST.
    constexpr uint32_t GROUP = 2048, GROUPS = PROBE_I_HIST / GROUP;
    std::vector<uint64_t> pages(GROUPS, 0);
    for (uint32_t i = 0; i < PROBE_I_HIST; i++) pages[i / GROUP] += c[i];
    for (int k = 0; k < PROBE_IHIST_PAGES_SHOWN; k++) {
        const int64_t best = largest(pages.data(), GROUPS);
        if (best < 0) break;
        const uint32_t g = uint32_t(best);
        // The group's first counter gives its address. Group 256 is the first group of high work
        // RAM.
        fprintf(out, "ihist page %08X %5.1f%%\n", ihist_address(g * GROUP),
                100.0 * double(pages[g]) / t);
        pages[g] = 0;
    }
    for (int k = 0; k < n; k++) {
        const int64_t i = largest(c, PROBE_I_HIST);
        if (i < 0) break;
        const uint32_t addr = ihist_address(uint32_t(i));
        fprintf(out, "ihist pc %08X %10u%s\n", addr, c[i],
                d && rt_dispatch_find(d, addr) ? "  (has entry)" : "");
        c[i] = 0;
    }
    func_entry *f = p.funcs.get();
    for (int k = 0; k < n; k++) {
        int64_t best = -1;
        uint64_t value = 0;
        // Skips free slots, functions with no remaining instructions and, when d is given, starts
        // that already have a dispatch entry. Ties keep the lowest slot.
        for (uint32_t i = 0; i < PROBE_FUNCS; i++) {
            if (!f[i].start || f[i].instructions <= value) continue;
            if (d && rt_dispatch_find(d, f[i].start)) continue;
            value = f[i].instructions;
            best = i;
        }
        if (best < 0) break;
        fprintf(out, "ihist start %08X %5.1f%%  %llu entries\n", f[best].start,
                100.0 * double(value) / t, (unsigned long long)f[best].calls);
        f[best].instructions = 0;
    }
    // After this, probe_ihist_active returns false and ihist_probe stops counting until
    // probe_ihist_alloc runs again.
    p.i_hist.reset();
    p.funcs.reset();
}

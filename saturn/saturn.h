// The machine: one zero-filled record holding the whole emulated console (both
// SH-2s, every memory block, every device's state, the run-time dispatch) and the
// scan-line frame loop that runs it.
//
// Timing is by scan lines. In each line the loop raises the line's SCU events and
// offers them to the master, then runs the processors in turns of half a line
// each, the master first and then (when it is on) the slave over the same stretch
// of time; a master that writes MINIT hands over at once so the slave sees the edge
// before the next one. After each turn the SCU DSP, when a program runs, gets the
// same stretch of time at its half clock (853 DSP cycles a line at 1706). Timer 1 is
// raised at the start of the turn that holds its dot. Interrupts raised meanwhile
// are taken between instructions as soon as a processor's mask allows. Then the loop
// steps the sound and updates each processor's on-chip timers.
//
//   cycles per line   320 mode   352 mode
//   60 Hz, 263 lines    1706       1820
//   50 Hz, 313 lines    1705       1817
//
// Line 0 is VBLANK-OUT (frame start), line 224 VBLANK-IN.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "recomp/rt.h"
#include "saturn/bios.h"
#include "saturn/bus.h"
#include "saturn/cdblock.h"
#include "saturn/onchip.h"
#include "saturn/report.h"
#include "saturn/scu.h"
#include "saturn/smpc.h"
#include "sh2/sh2_ops.h"
#include "sound/scsp.h"
#include "video/vdp1.h"
#include "video/vdp2.h"

struct iso;
struct game_version;

// What the host is busy with, for the optional split of its time by device. A
// processor's share holds the device accesses it makes, except VDP1 drawing.
enum host_slot : int32_t {
    HOST_OTHER,
    HOST_MASTER,
    HOST_SLAVE,
    HOST_ONCHIP,
    HOST_SCU,
    HOST_CD,
    HOST_VDP1,
    HOST_VDP2,
    HOST_SOUND,
    HOST_SLOTS
};
constexpr const char *HOST_SLOT_NAMES[HOST_SLOTS] = {
    "other",    "master SH-2", "slave SH-2", "SH-2 on-chip",        "SCU",
    "CD block", "VDP1",        "VDP2",       "sound (SCSP + 68000)"};

constexpr uint32_t WRAM_SIZE = 0x100000;
constexpr uint32_t WRAM_LOW_BASE = 0x00200000;  // where the SH-2s see low work RAM
constexpr uint32_t WRAM_HIGH_BASE = 0x06000000; // and high work RAM
constexpr uint32_t BACKUP_RAM_SIZE = 32768;
constexpr int LINES_60HZ = 263;
constexpr int LINES_50HZ = 313;
constexpr int LINE_VBLANK_IN = 224;
constexpr int PC_RING = 32;
constexpr int PC_SAMPLES = 1024;

struct saturn {
    sh2_state master;
    sh2_state slave;
    bool slave_on;

    // Memory blocks, each allocated zero-filled on its own; big-endian contents.
    uint8_t *wram_low;   // 1 MB at WRAM_LOW_BASE
    uint8_t *wram_high;  // 1 MB at WRAM_HIGH_BASE
    uint8_t *vdp1_vram;  // 512 KB
    uint8_t *vdp1_fb;    // 2 x 256 KB framebuffers
    uint8_t *field_copy; // 256 KB
    uint8_t *vdp2_vram;  // 512 KB
    uint8_t *vdp2_cram;  // 4 KB
    uint8_t *sound_ram;  // 512 KB
    uint8_t *backup_ram; // 32 KB

    char save_path[1024];
    bool backup_dirty;
    int32_t backup_idle_frames;

    uint8_t onchip[2][ONCHIP_SIZE];
    uint8_t onchip_ram[2][ONCHIP_RAM_SIZE];
    onchip_timers timers[2];
    bool dmac_active; // an on-chip DMA is copying (a copy into its registers starts nothing)

    scu_state scu;
    smpc_state smpc;
    cdb_state cd;
    vdp1_state vdp1;
    vdp2_state vdp2;
    scsp_state scsp;
    bios_state bios;
    report_stats stats;

    io_entry io_stats[IO_STATS];
    // Finds an address's entry without walking io_stats: slot + 1 of the entry, 0 free.
    // Once io_stats is full, an address that is not in it would otherwise cost a walk
    // over all 8192 entries at every access.
    uint16_t io_index[IO_INDEX];
    int32_t io_used;
    rt_dispatch dispatch;

    // Host time by device, kept only once saturn_time_devices has been called: the
    // slot running now, since when (ns), and each slot's total.
    bool time_devices;
    int32_t host_now;
    uint64_t host_since;
    uint64_t host_ns[HOST_SLOTS];

    // The running processor handed over before its budget was spent (saturn_hand_over):
    // the budget it had left then.
    bool handed_over;
    int32_t hand_over_left;

    int32_t line;
    uint64_t frame;
    int32_t cycles_per_line;
    bool pal;
    bool force_60hz;
    time_t rtc_base;
    bool in_vblank;
    bool in_hblank;

    const struct iso *iso;              // booted disc's file table; not owned
    const struct game_version *edition; // identified edition, or null (60 Hz)

    uint32_t pc_ring[2][PC_RING]; // per processor, its PC after each of its last lines
    uint32_t pc_ring_count[2];
    uint32_t pc_samples[PC_SAMPLES]; // master PC every 8 lines
    uint32_t pc_sample_count;
};

saturn *saturn_create();
void saturn_destroy(saturn *m);
// Loads the boot program and the 1st read file through the file table and starts
// the master at the entry. The caller sets edition (and force_60hz) first.
bool saturn_boot(saturn *m, const struct iso *t, char *err, size_t err_size);
void saturn_run_frame(saturn *m);
int saturn_lines(const saturn *m);
int saturn_fps(const saturn *m);
// mode's low 8 bits non-zero: 352 mode.
void saturn_set_clock(saturn *m, uint32_t mode);
void saturn_set_60hz(saturn *m, bool on);

// Ends the processor's current run as soon as its code checks its budget, keeping
// what is left of it, so the other processor catches up first (a write to MINIT).
void saturn_hand_over(saturn *m, sh2_state *s);

// A device read whose value may differ when repeated at once (a counter that runs
// with the processor's own cycles, a port that steps on each read): a loop that
// makes one is never an idle loop.
inline void saturn_unstable_read(saturn *m) {
    m->dispatch.unstable_reads++;
}

// Starts the split of host time by device (one clock read per switch of device).
void saturn_time_devices(saturn *m);
uint64_t saturn_host_ns();
// Charges the host time since the last switch to the slot that ran and makes slot the
// running one; returns the slot that ran (HOST_OTHER while timing is off).
inline int saturn_time_switch(saturn *m, int slot) {
    if (!m->time_devices) return HOST_OTHER;
    const uint64_t now = saturn_host_ns();
    const int was = m->host_now;
    m->host_ns[was] += now - m->host_since;
    m->host_since = now;
    m->host_now = slot;
    return was;
}

// The machine that owns a processor.
inline saturn *saturn_of(sh2_state *s) {
    return static_cast<saturn *>(s->machine);
}

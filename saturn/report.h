// The boot report (a plain-text snapshot of the machine and of what the game has
// used so far) and the diagnostics probes (hooks on every dispatch step that print
// or count what they see). The frame loop keeps the report's feature statistics at
// VBLANK-IN, so they exist whether or not a report is ever written.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sh2/sh2_ops.h"

struct saturn;
struct rt_dispatch;

constexpr int REPORT_FEATURES = 6;
extern const char *const REPORT_FEATURE_NAMES[REPORT_FEATURES];
// Whether the picture draws each feature: the report lists those it does not.
extern const bool REPORT_FEATURE_DRAWN[REPORT_FEATURES];

// A processor that keeps ending its lines in one small loop: where it was first seen
// there, at which interrupt mask, and since which frame. Lines ended inside an
// interrupt handler (a higher mask) do not count as leaving the loop.
struct wait_watch {
    uint32_t at;
    uint32_t mask;
    uint64_t since;
    uint32_t lowest; // the lowest line-end PC seen in the loop: where the report says it is
};
constexpr uint32_t WAIT_SPAN = 32;           // bytes either side of `at` that are the loop
constexpr uint64_t WAIT_REPORT_FRAMES = 300; // the report names waits this long

struct report_stats {
    uint64_t first_frame[REPORT_FEATURES]; // 0 = never seen, else frame + 1
    uint64_t frames_on[REPORT_FEATURES];
    wait_watch waits[2]; // per processor
};

// Called at line 224 of every frame.
void report_features_update(saturn *m);
// Called at the end of every line a processor ran.
void report_note_line(saturn *m, const sh2_state *s);

// Writes the report.
void saturn_report(saturn *m, FILE *out);

// Writes VDP2 VRAM, colour RAM and the register image, in that order, to path;
// false when the file cannot be created or written whole.
bool report_dump_vdp2(saturn *m, const char *path);

// 32-bit FNV-1a over a block of bytes.
uint32_t report_fnv1a(const uint8_t *data, uint32_t size);

// ---- Probes (process-wide, one machine at a time) ---------------------------------

constexpr int PROBE_RING = 64;
constexpr int PROBE_WATCH_PCS = 16;
constexpr int PROBE_MEM_CHANGES = 40;      // memory changes printed at most
constexpr uint32_t PROBE_PC_HIST = 524288; // counters over high work RAM
constexpr uint32_t PROBE_I_HIST = 1048576; // low then high work RAM
constexpr uint32_t PROBE_FUNCS = 65536;    // function-start table entries
constexpr int PROBE_IHIST_PAGES_SHOWN = 24;

// Forgets every watch, frees the histograms.
void probe_reset();
// What the watch probe looks for and says.
struct probe_watch {
    uint32_t pcs[PROBE_WATCH_PCS];
    int pc_count;
    bool mem_on; // the byte at mem_addr is watched for changes
    uint32_t mem_addr;
    uint64_t from_frame; // nothing is said before this frame
    bool every_hit;      // a PC is reported each time it runs, not only the first
    bool ring;           // a hit lists the last PROBE_RING PCs
    bool regs;           // a hit lists the registers and the top of the stack
};
// Sets up the watches (they replace any before).
void probe_setup_watch(const probe_watch &w);
// Allocates the PC histogram (zeroed); false when out of memory.
bool probe_pc_hist_alloc();
// Counting switch of the PC histogram.
void probe_pc_hist_enable(bool on);
// Allocates the instruction histogram and the function table; false when out of memory.
bool probe_ihist_alloc();
bool probe_pc_hist_active();
bool probe_ihist_active();

// The dispatch's on_step observer.
void watch_probe(sh2_state *s);
// The dispatch's on_interpret observer.
void ihist_probe(sh2_state *s);

// The histogram lists; n <= 1 means 40. The instruction lists free the histogram.
void probe_print_pc_hist(FILE *out, int n);
void probe_print_ihist(FILE *out, const rt_dispatch *d, int n);

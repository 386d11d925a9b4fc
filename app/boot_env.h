// The boot tool's developer variables (VELL_*), read once into one record, and the
// parsers of their text forms: scripted presses (VELL_INPUT), memory pokes
// (VELL_POKE), watched PCs (VELL_WATCHPC) and the moment to save the machine
// (VELL_STATE_SAVE). Each parser reads what it can and never reads past the
// terminating NUL.
#pragma once
#include <cstdint>
#include <vector>

#include "saturn/report.h"

constexpr int BOOT_WATCH_MAX = PROBE_WATCH_PCS;

// "[player@]first[-last]:mask": player and frames decimal (player 1 and last = first
// when absent), mask hexadecimal.
struct boot_press {
    unsigned long player, from, to, mask;
};

// "frame:address=value": frame decimal, address and value hexadecimal.
struct boot_poke {
    unsigned long frame, address, value;
};

// Entries separated by ","; stops at the first entry that lacks the ":" or is not
// followed by "," or the end.
std::vector<boot_press> boot_parse_input(const char *text);
// Entries separated by ","; an entry that does not read is skipped up to the next ",".
std::vector<boot_poke> boot_parse_pokes(const char *text);
// Hexadecimal numbers, each optionally followed by "," and the next; at most
// BOOT_WATCH_MAX go to out. Returns how many.
int boot_parse_watch_list(const char *text, uint32_t out[BOOT_WATCH_MAX]);

// "frame:file": frame decimal, then the path (the rest of the text, not empty). False
// when the text does not read so.
bool boot_parse_state_save(const char *text, unsigned long *frame, const char **path);

// Every developer variable boot reads. A path is null when its variable is unset;
// a number that does not read is 0 (clamped to int).
struct boot_env {
    // The machine.
    bool force_60hz;  // VELL_60HZ set: a 50 Hz edition runs at 60 Hz
    bool interp_only; // VELL_INTERP set: no recompiled modules
    bool wide_set;    // VELL_WIDE: the wide margin, 0 to VDP2_MARGIN_MAX
    int wide;
    const char *backup;     // VELL_BACKUP: the backup RAM file
    const char *state_load; // VELL_STATE_LOAD (null also when empty)
    bool state_save;        // VELL_STATE_SAVE=<frame>:<file> reads
    unsigned long state_save_frame;
    const char *state_save_path;
    // Controllers and inputs.
    int layout;                      // VELL_PORTS: direct, tap1, tap2, both; else auto
    int players;                     // VELL_PLAYERS, 1 when unset
    bool controllers_said;           // either of the two set: the layout is printed
    std::vector<boot_press> presses; // VELL_INPUT
    std::vector<boot_poke> pokes;    // VELL_POKE
    const char *record, *replay;     // VELL_RECORD, VELL_REPLAY
    const char *clock;               // VELL_CLOCK as given
    bool clock_ok;                   // it is a whole number of seconds, clock_seconds
    long long clock_seconds;
    // Probes and timing.
    bool watch;          // VELL_WATCHPC or VELL_WATCHMEM set
    probe_watch watches; // those, VELL_WATCHFROM, VELL_WATCHALL, VELL_WATCHRING, VELL_WATCHREGS
    bool pc_hist;        // VELL_PCHIST=<n>: the PC histogram, its n busiest shown
    int pc_hist_top;
    bool ihist; // VELL_IHIST=<n>: the instruction histogram, likewise
    int ihist_top;
    bool times; // VELL_TIMES set
    // Outputs.
    int shot_from;   // VELL_SHOT_FROM: the first frame of periodic screenshots
    const char *wav; // VELL_WAV
    // VELL_DUMP_WRAM, VELL_DUMP_WRAML, VELL_DUMP_VDP1, VELL_DUMP_SOUND, VELL_DUMP_VDP2
    const char *dump_wram_high, *dump_wram_low, *dump_vdp1, *dump_sound, *dump_vdp2;
};

// A decimal count, clamped to int; 0 when it does not read.
int boot_parse_count(const char *text);
// Reads every variable through get (getenv, or a table in tests and fuzzing).
void boot_env_read(boot_env *e, const char *(*get)(const char *name));

// The headless developer commands: boot (run the game for some frames, then report),
// disasm (disassemble work RAM after booting) and call (run a game routine on inputs
// from a file). Developer variables named VELL_* steer boot (app/boot_env.h reads
// them).
#include "app/cli.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "app/boot_env.h"
#include "app/bytes.h"
#include "app/fs.h"
#include "app/paths.h"
#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "disc/plain.h"
#include "frontend/png.h"
#include "frontend/rec.h"
#include "recomp/pipeline.h"
#include "recomp/sh2_insn.h"
#include "saturn/backup.h"
#include "saturn/report.h"
#include "saturn/saturn.h"
#include "saturn/state.h"
#include "sh2/sh2.h"

namespace {

constexpr int BOOT_DEFAULT_FRAMES = 300;
constexpr int DISASM_DEFAULT_FRAMES = 60;
constexpr int PCHIST_LAST_FRAMES = 30;
// call's areas in low work RAM: the output first, the input after it.
constexpr uint32_t CALL_INPUT_MAX = 0x40000, CALL_OUTPUT_MAX = 0xC0000;
constexpr uint32_t CALL_OUTPUT = WRAM_LOW_BASE, CALL_INPUT = WRAM_LOW_BASE + CALL_OUTPUT_MAX;
static_assert(CALL_OUTPUT_MAX + CALL_INPUT_MAX == WRAM_SIZE);
constexpr uint32_t CALL_STACK = WRAM_HIGH_BASE + 0xFF000, CALL_RETURN = 0x06FFFFF0;
constexpr uint32_t CALL_SR = 0xF0; // interrupts masked
constexpr long CALL_STEP_LIMIT = 5000000;

// The picture buffer of screenshots, shared by every run of the process.
uint32_t g_shot[VDP2_PICTURE_PIXELS];

const char *host_env(const char *name) {
    return getenv(name);
}

// Everything a command needs open for one machine, released in reverse.
struct session {
    std::unique_ptr<disc_id> id = std::make_unique<disc_id>();
    plain_disc plain{}; // the row id->game points at for a plain disc
    std::unique_ptr<disc> d = std::make_unique<disc>();
    iso table{};
    bool table_open = false;
    saturn *m = nullptr;
    ~session() {
        saturn_destroy(m);
        if (table_open) iso_close(&table);
        if (table_open) disc_close(d.get());
    }
};

// Identifies, opens, creates and boots; false (with the exit status in *rc) when the
// command must end.
bool start_machine(const cli_ctx &c, session *s, bool quiet_unsupported, int *rc) {
    *rc = 1;
    const char *image = c.argv[1];
    if (!plain_disc_accept(image, s->id.get(), c.any_disc ? &s->plain : nullptr)) {
        if (!quiet_unsupported)
            fprintf(stderr, "%s\n", s->id->message[0] ? s->id->message : "unsupported disc");
        return false;
    }
    if (!open_fs(image, s->d.get(), &s->table)) return false;
    s->table_open = true;
    s->m = saturn_create();
    if (!s->m) {
        fprintf(stderr, "out of memory\n");
        return false;
    }
    s->m->edition = s->id->game;
    return true;
}

bool boot_machine(session *s) {
    char err[256] = "";
    if (!saturn_boot(s->m, &s->table, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return false;
    }
    return true;
}

void run_frames(saturn *m, int frames) {
    for (int j = 0; j < frames; j++) saturn_run_frame(m);
}

// A file the user asked for that could not be written whole.
bool unwritten(const char *path) {
    fprintf(stderr, "can't write %s\n", path);
    return false;
}

// Writes a block to the file a developer variable names; false (said on standard
// error) when it cannot be written whole. Nothing is asked for when path is unset.
bool dump_block(const char *path, const void *data, size_t size) {
    if (!path || !path[0]) return true;
    fs_file f(fs_open(path, "wb"));
    if (!f) return unwritten(path);
    const bool written = fwrite(data, 1, size, f.f) == size;
    if (!f.close() || !written) return unwritten(path);
    return true;
}

bool dump_wram_high(const boot_env &e, saturn *m) {
    return dump_block(e.dump_wram_high, m->wram_high, WRAM_SIZE);
}

// ---- boot --------------------------------------------------------------------------

struct boot_options {
    int frames = BOOT_DEFAULT_FRAMES;
    int period = 0;
    bool shots = false;
};

boot_options parse_boot_args(const cli_ctx &c) {
    boot_options o;
    static const char EVERY[] = "--screenshot-every=";
    for (int i = 2; i < c.argc; i++) {
        const char *a = c.argv[i];
        if (!strcmp(a, "--screenshot")) {
            o.shots = true;
        } else if (!strncmp(a, EVERY, sizeof EVERY - 1)) {
            o.shots = true;
            o.period = boot_parse_count(a + sizeof EVERY - 1);
        } else {
            o.frames = boot_parse_count(a);
        }
    }
    return o;
}

void take_shot(saturn *m, const char *name) {
    char path[FS_PATH_MAX];
    if (!fs_join(path, paths_log_dir(), name)) return;
    int w = 0, h = 0;
    const int caller = saturn_time_switch(m, HOST_VDP2);
    saturn_render(m, g_shot, &w, &h);
    saturn_time_switch(m, caller);
    if (png_write(path, g_shot, w, h)) printf("Screenshot (%dx%d): %s\n", w, h, path);
}

// The run's cost with VELL_TIMES: the frame loop's host time, each device's share of
// it, and the share of emulated processor cycles spent in recompiled code.
void print_times(const saturn *m, int frames, uint64_t loop_ns) {
    const double ms = double(loop_ns) / 1e6;
    printf("\nFrame loop: %.1f ms for %d frames (%.1f frames/s)\n", ms, frames,
           ms > 0 ? frames * 1000.0 / ms : 0.0);
    printf("Host time by device:\n");
    for (int i = 0; i < HOST_SLOTS; i++) {
        const double t = double(m->host_ns[i]) / 1e6;
        printf("  %-22s %10.1f ms  %5.1f%%\n", HOST_SLOT_NAMES[i], t, ms > 0 ? 100.0 * t / ms : 0.0);
    }
    const uint64_t total = m->master.total_cycles + m->slave.total_cycles;
    const uint64_t interp = std::min(m->dispatch.interp_cycles, total);
    printf("Recompiled share: %.1f%% of %llu emulated cycles (%llu interpreted)\n",
           total ? 100.0 * double(total - interp) / double(total) : 0.0,
           (unsigned long long)total, (unsigned long long)interp);
}

// The record's identity: the edition and the digest of the disc being run.
state_ident ident_of(const session &s) {
    state_ident id;
    state_ident_set(&id, s.id->game ? s.id->game->id : "", s.id->data_sha1);
    return id;
}

// VELL_STATE_LOAD: the machine continues from the record; false when it is refused.
bool load_state(const session &s, const boot_env &e) {
    const char *p = e.state_load;
    if (!p) return true;
    const state_ident id = ident_of(s);
    char err[512] = "";
    if (!saturn_state_load(s.m, &id, p, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return false;
    }
    printf("State loaded from %s (frame %llu)\n", p, (unsigned long long)s.m->frame);
    return true;
}

// VELL_STATE_SAVE=<frame>:<file>, once `done` frames have run.
void save_state_at(const session &s, const boot_env &e, int done) {
    if (!e.state_save || e.state_save_frame != (unsigned long)done) return;
    const char *path = e.state_save_path;
    int w = 0, h = 0;
    saturn_render(s.m, g_shot, &w, &h);
    auto thumb = std::make_unique<state_thumb>();
    state_thumb_from(g_shot, w, h, thumb.get());
    const state_ident id = ident_of(s);
    char err[512] = "";
    if (saturn_state_save(s.m, &id, thumb.get(), uint64_t(time(nullptr)), path, err, sizeof err))
        printf("State saved to %s (frame %llu)\n", path, (unsigned long long)s.m->frame);
    else
        fprintf(stderr, "%s\n", err);
}

// One boot run: the machine, its options, and the inputs and outputs that the
// developer variables ask for. `ok` goes false when an output could not be written.
struct boot_run {
    session *s = nullptr;
    saturn *m = nullptr;
    boot_options o;
    boot_env e{};
    int map[SMPC_PADS] = {};
    int applied_players = -1, applied_layout = -1; // of the last replayed record
    recorder rec, replay;
    bool recording = false, replaying = false;
    fs_file wav;
    bool ok = true;
};

// VELL_WIDE and VELL_BACKUP, after the boot.
void apply_machine_options(saturn *m, const boot_env &e) {
    if (e.wide_set) m->vdp1.wide_offset = e.wide;
    if (const char *b = e.backup) {
        char err[256] = "";
        if (!saturn_backup_attach(m, b, err, sizeof err)) fprintf(stderr, "%s\n", err);
    }
}

// The watches, VELL_PCHIST and VELL_IHIST.
void install_probes(saturn *m, const boot_env &e) {
    probe_reset();
    if (e.watch) {
        probe_setup_watch(e.watches);
        m->dispatch.on_step = watch_probe;
    }
    if (e.pc_hist && probe_pc_hist_alloc()) m->dispatch.on_step = watch_probe;
    if (e.ihist && probe_ihist_alloc()) m->dispatch.on_interpret = ihist_probe;
}

// VELL_PORTS and VELL_PLAYERS: the port layout the run starts with.
void lay_out_controllers(boot_run *b) {
    int players = b->e.players;
    const int most = b->s->id->game->max_players;
    if (most > 0) players = std::min(players, most);
    const int placed = smpc_layout(b->m, players, b->e.layout, b->map);
    if (b->e.controllers_said)
        printf("Controllers: %d player(s), %s\n", placed, smpc_layout_name(b->e.layout));
}

// VELL_CLOCK, VELL_RECORD, VELL_REPLAY and VELL_WAV.
void open_inputs_and_outputs(boot_run *b) {
    // The SMPC clock otherwise starts at the host's time, so two runs a second apart
    // differ wherever a program keeps the time.
    const boot_env &e = b->e;
    if (e.clock_ok)
        b->m->rtc_base = time_t(e.clock_seconds);
    else if (e.clock)
        fprintf(stderr, "VELL_CLOCK: not a number of seconds: %s\n", e.clock);
    if (const char *p = e.record) {
        b->recording = rec_create(&b->rec, p, uint64_t(b->m->rtc_base));
        if (!b->recording) b->ok = unwritten(p);
    }
    if (const char *p = e.replay) {
        uint64_t base = 0;
        b->replaying = rec_open(&b->replay, p, &base);
        if (b->replaying) {
            b->m->rtc_base = time_t(base);
            printf("Replaying %s\n", p);
        } else {
            fprintf(stderr, "can't read the recording %s\n", p);
        }
    }
    if (const char *p = e.wav) {
        b->wav.f = fs_open(p, "wb");
        if (!b->wav) b->ok = unwritten(p);
    }
}

// The next recorded frame's layout and pads; false when the recording has ended.
bool replay_frame(boot_run *b, int j) {
    rec_frame f;
    if (!rec_read(&b->replay, &f)) {
        printf("Recording ended at frame %d\n", j);
        rec_close(&b->replay);
        b->replaying = false;
        return false;
    }
    if (f.players != b->applied_players || f.ports != b->applied_layout) {
        smpc_layout(b->m, f.players, f.ports, b->map);
        b->applied_players = f.players;
        b->applied_layout = f.ports;
    }
    std::copy(f.pads, f.pads + REC_PADS, b->m->smpc.pads);
    return true;
}

// The VELL_INPUT presses that hold at frame j.
void scripted_frame(boot_run *b, int j) {
    uint32_t pressed[SMPC_PADS] = {};
    for (const boot_press &p : b->e.presses)
        if (p.from <= unsigned(j) && unsigned(j) <= p.to && p.player >= 1 && p.player <= SMPC_PADS)
            pressed[p.player - 1] |= uint32_t(p.mask);
    for (int p = 0; p < SMPC_PADS; p++)
        if (b->map[p] >= 0) b->m->smpc.pads[b->map[p]] = smpc_pad_report(pressed[p]);
}

void record_frame(boot_run *b) {
    rec_frame f{};
    f.players = uint8_t(b->applied_players >= 0 ? b->applied_players : b->e.players);
    f.ports = uint8_t(b->applied_layout >= 0 ? b->applied_layout : b->e.layout);
    std::copy(b->m->smpc.pads, b->m->smpc.pads + REC_PADS, f.pads);
    if (!rec_write(&b->rec, f)) { // the recorder has said why and stopped
        b->recording = false;
        b->ok = false;
    }
}

// VELL_POKE values due at this frame, into high work RAM.
void apply_pokes(boot_run *b) {
    saturn *m = b->m;
    for (const boot_poke &p : b->e.pokes)
        if (p.frame == m->frame && p.address - WRAM_HIGH_BASE < WRAM_SIZE)
            m->wram_high[p.address - WRAM_HIGH_BASE] = uint8_t(p.value);
}

// The frame's sound, into the VELL_WAV file when there is one.
void drain_audio(boot_run *b) {
    int16_t frames[2 * 1024];
    while (const uint32_t n = scsp_audio_take(b->m, frames, 1024)) {
        if (b->wav && fwrite(frames, 4, n, b->wav.f) != n) {
            b->wav.close();
            b->ok = unwritten(b->e.wav);
        }
    }
}

// Screenshots due after `done` frames: every period from VELL_SHOT_FROM, or the last.
void take_due_shots(boot_run *b, int done) {
    if (!b->o.shots) return;
    if (b->o.period > 0 && done % b->o.period == 0 && done >= b->e.shot_from) {
        char name[32];
        snprintf(name, sizeof name, "frame_%04d.png", done);
        take_shot(b->m, name);
    } else if (b->o.period <= 0 && done == b->o.frames) {
        take_shot(b->m, "screenshot.png");
    }
}

// Runs the frames; returns how many ran (fewer when the machine went to sleep).
int run_boot_frames(boot_run *b) {
    saturn *m = b->m;
    int run = 0;
    save_state_at(*b->s, b->e, 0);
    for (int j = 0; j < b->o.frames; j++) {
        probe_pc_hist_enable(probe_pc_hist_active() && j >= b->o.frames - PCHIST_LAST_FRAMES);
        if (!(b->replaying && replay_frame(b, j))) scripted_frame(b, j);
        if (b->recording) record_frame(b);
        apply_pokes(b);
        saturn_run_frame(m);
        run++;
        save_state_at(*b->s, b->e, j + 1);
        drain_audio(b);
        take_due_shots(b, j + 1);
        if (m->master.sleeping && !m->slave_on) break;
    }
    return run;
}

// The histograms, the report on standard output and in boot_report.txt.
void write_reports(boot_run *b) {
    saturn *m = b->m;
    if (probe_pc_hist_active()) probe_print_pc_hist(stdout, b->e.pc_hist_top);
    if (probe_ihist_active()) probe_print_ihist(stdout, &m->dispatch, b->e.ihist_top);
    saturn_report(m, stdout);
    char path[FS_PATH_MAX];
    if (!fs_join(path, paths_log_dir(), "boot_report.txt")) return;
    fs_file f(fs_open(path, "w"));
    if (f) saturn_report(m, f.f);
    if (f.close())
        printf("\nReport saved to %s\n", path);
    else
        b->ok = unwritten(path);
}

// Closes the recordings and the WAV file; writes the VELL_DUMP_* files.
void finish_outputs(boot_run *b) {
    saturn *m = b->m;
    const boot_env &e = b->e;
    if (b->wav && !b->wav.close()) b->ok = unwritten(e.wav);
    if (b->recording && !rec_close(&b->rec)) b->ok = false; // the recorder has said why
    if (b->replaying) rec_close(&b->replay);
    b->ok &= dump_wram_high(e, m);
    b->ok &= dump_block(e.dump_wram_low, m->wram_low, WRAM_SIZE);
    b->ok &= dump_block(e.dump_vdp1, m->vdp1_vram, VDP1_VRAM_SIZE);
    b->ok &= dump_block(e.dump_sound, m->sound_ram, SOUND_RAM_SIZE);
    if (const char *p = e.dump_vdp2; p && p[0] && !report_dump_vdp2(m, p)) b->ok = unwritten(p);
}

} // namespace

int cli_boot(const cli_ctx &c) {
    session s;
    int rc;
    if (!start_machine(c, &s, false, &rc)) return rc;
    boot_run b;
    b.s = &s;
    b.m = s.m;
    b.o = parse_boot_args(c);
    boot_env_read(&b.e, host_env);
    const boot_env &e = b.e;
    saturn *m = s.m;
    if (e.force_60hz) m->force_60hz = true;
    if (!boot_machine(&s)) return 1;
    apply_machine_options(m, e);
    const bool recompiled = !e.interp_only && launcher_load_modules(m, s.id.get());
    if (!load_state(s, e)) return 1;
    printf("Booting %s for %d frames (%s)...\n", s.id->game->name, b.o.frames,
           recompiled ? "recompiled code + interpreter" : "interpreter only");
    install_probes(m, e);
    lay_out_controllers(&b);
    open_inputs_and_outputs(&b);
    if (e.times) saturn_time_devices(m);
    const uint64_t loop_start = saturn_host_ns();
    const int run = run_boot_frames(&b);
    const uint64_t loop_ns = saturn_host_ns() - loop_start;
    saturn_time_switch(m, HOST_OTHER);
    write_reports(&b);
    if (e.times) print_times(m, run, loop_ns);
    finish_outputs(&b);
    m->dispatch.on_step = nullptr;
    m->dispatch.on_interpret = nullptr;
    probe_reset();
    return b.ok ? 0 : 1;
}

// ---- disasm and call ---------------------------------------------------------------

namespace {

// Low or high work RAM holding the word at a, or null.
const uint8_t *wram_word(saturn *m, uint32_t a) {
    if (a - WRAM_HIGH_BASE <= WRAM_SIZE - 2) return m->wram_high + (a - WRAM_HIGH_BASE);
    if (a - WRAM_LOW_BASE <= WRAM_SIZE - 2) return m->wram_low + (a - WRAM_LOW_BASE);
    return nullptr;
}

} // namespace

int cli_disasm(const cli_ctx &c) {
    const uint32_t start = uint32_t(strtoul(c.argv[2], nullptr, 16));
    const int count = boot_parse_count(c.argv[3]);
    const int frames = c.argc > 4 ? boot_parse_count(c.argv[4]) : DISASM_DEFAULT_FRAMES;
    session s;
    int rc;
    if (!start_machine(c, &s, true, &rc)) return rc;
    if (!boot_machine(&s)) return 1;
    run_frames(s.m, frames);
    boot_env e{};
    boot_env_read(&e, host_env);
    const bool dumped = dump_wram_high(e, s.m);
    for (int k = 0; k < count; k++) {
        const uint32_t a = start + 2u * uint32_t(k);
        if (a < start) break; // wrapped past the top of the address space
        const uint8_t *w = wram_word(s.m, a);
        if (!w) break;
        const uint16_t word = be16(w);
        sh2_insn in;
        char text[96];
        sh2_decode(word, a, &in);
        sh2_disasm(&in, text, sizeof text);
        printf("%08X  %04X  %s\n", a, word, text);
    }
    return dumped ? 0 : 1;
}

namespace {

// Runs the routine at target once, as a call with (input, output, value) in R4-R6,
// interrupts masked and a return to CALL_RETURN; true when it returned in time.
bool call_routine(saturn *m, uint32_t target, uint32_t value) {
    sh2_state *cpu = &m->master;
    cpu->r[4] = CALL_INPUT;
    cpu->r[5] = CALL_OUTPUT;
    cpu->r[6] = value;
    cpu->r[15] = CALL_STACK;
    cpu->sr = CALL_SR;
    cpu->pr = CALL_RETURN;
    cpu->pc = target;
    for (long steps = 0; cpu->pc != CALL_RETURN && steps < CALL_STEP_LIMIT; steps++) sh2_step(cpu);
    return cpu->pc == CALL_RETURN;
}

// One result record: the status word (0 returned, 1 did not), then the output area.
bool write_result(FILE *f, const saturn *m, bool returned, uint32_t out_size) {
    uint8_t status[4];
    put_be32(status, returned ? 0 : 1);
    return fwrite(status, 1, 4, f) == 4 &&
           fwrite(m->wram_low + (CALL_OUTPUT - WRAM_LOW_BASE), 1, out_size, f) == out_size &&
           fflush(f) == 0;
}

} // namespace

int cli_call(const cli_ctx &c) {
    const uint32_t target = uint32_t(strtoul(c.argv[2], nullptr, 16));
    const int frames = boot_parse_count(c.argv[3]);
    const char *in_path = c.argv[4], *out_path = c.argv[5];
    session s;
    int rc;
    if (!start_machine(c, &s, true, &rc)) return rc;
    if (!boot_machine(&s)) return 1;
    saturn *m = s.m;
    run_frames(m, frames);
    fs_file in(fs_open(in_path, "rb")), out(fs_open(out_path, "wb"));
    if (!in || !out) {
        fprintf(stderr, "cannot open %s or %s\n", in_path, out_path);
        return 1;
    }
    int done = 0;
    for (int r = 0;; r++) {
        uint8_t head[12];
        if (fread(head, 1, sizeof head, in.f) != sizeof head) break;
        const uint32_t value = be32(head), out_size = be32(head + 4), in_size = be32(head + 8);
        if (in_size > CALL_INPUT_MAX || out_size > CALL_OUTPUT_MAX) {
            fprintf(stderr, "record %d too large\n", r);
            break;
        }
        memset(m->wram_low, 0, WRAM_SIZE);
        if (fread(m->wram_low + (CALL_INPUT - WRAM_LOW_BASE), 1, in_size, in.f) != in_size) break;
        const bool returned = call_routine(m, target, value);
        if (!write_result(out.f, m, returned, out_size)) {
            unwritten(out_path);
            return 1;
        }
        done++;
    }
    in.close();
    if (!out.close()) {
        unwritten(out_path);
        return 1;
    }
    printf("%d calls\n", done);
    return 0;
}

// The headless developer commands: boot (run the game for some frames, then report),
// disasm (disassemble work RAM after booting) and call (run a game routine on inputs
// from a file). Developer variables named VELL_* steer boot.
#include "app/cli.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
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
constexpr uint32_t CALL_INPUT = 0x002C0000, CALL_OUTPUT = 0x00200000;
constexpr uint32_t CALL_INPUT_MAX = 0x40000, CALL_OUTPUT_MAX = 0xC0000;
constexpr uint32_t CALL_STACK = 0x060FF000, CALL_RETURN = 0x06FFFFF0;
constexpr uint32_t CALL_SR = 0xF0; // interrupts masked
constexpr long CALL_STEP_LIMIT = 5000000;

// The picture buffer of screenshots, shared by every run of the process.
uint32_t g_shot[VDP2_PICTURE_PIXELS];

const char *env(const char *name) {
    return getenv(name);
}

// A decimal frame count; out-of-range values are clamped to int.
int parse_count(const char *s) {
    long long v = strtoll(s, nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int env_int(const char *name, int fallback) {
    const char *v = env(name);
    return v ? parse_count(v) : fallback;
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

// Writes a block whole, or nothing is said: dumps are best effort.
void dump_block(const char *path, const void *data, size_t size) {
    if (!path || !path[0]) return;
    fs_file f(fs_open(path, "wb"));
    if (!f) return;
    fwrite(data, 1, size, f.f);
}

void dump_wram_high(saturn *m) {
    dump_block(env("VELL_DUMP_WRAM"), m->wram_high, WRAM_SIZE);
}

int layout_code(const char *v) {
    if (!v) return LAYOUT_AUTO;
    if (!strcmp(v, "direct")) return LAYOUT_DIRECT;
    if (!strcmp(v, "tap1")) return LAYOUT_MULTITAP1;
    if (!strcmp(v, "tap2")) return LAYOUT_MULTITAP2;
    if (!strcmp(v, "both")) return LAYOUT_TWO_MULTITAPS;
    return LAYOUT_AUTO;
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
            o.period = parse_count(a + sizeof EVERY - 1);
        } else {
            o.frames = parse_count(a);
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
bool load_state(const session &s) {
    const char *p = env("VELL_STATE_LOAD");
    if (!p || !p[0]) return true;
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
void save_state_at(const session &s, int done) {
    unsigned long at = 0;
    const char *path = nullptr;
    if (!boot_parse_state_save(env("VELL_STATE_SAVE"), &at, &path) || at != (unsigned long)done)
        return;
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

} // namespace

int cli_boot(const cli_ctx &c) {
    const boot_options o = parse_boot_args(c);
    const int shot_from = env_int("VELL_SHOT_FROM", 0);
    session s;
    int rc;
    if (!start_machine(c, &s, false, &rc)) return rc;
    saturn *m = s.m;
    if (env("VELL_60HZ")) m->force_60hz = true;
    if (!boot_machine(&s)) return 1;

    if (const char *w = env("VELL_WIDE"))
        m->vdp1.wide_offset = std::clamp(parse_count(w), 0, VDP2_MARGIN_MAX);
    if (const char *b = env("VELL_BACKUP")) {
        char err[256] = "";
        if (!saturn_backup_attach(m, b, err, sizeof err)) fprintf(stderr, "%s\n", err);
    }
    const bool recompiled = !env("VELL_INTERP") && launcher_load_modules(m, s.id.get());
    if (!load_state(s)) return 1;
    printf("Booting %s for %d frames (%s)...\n", s.id->game->name, o.frames,
           recompiled ? "recompiled code + interpreter" : "interpreter only");

    // Probes.
    probe_reset();
    const uint64_t from = env("VELL_WATCHFROM") ? strtoull(env("VELL_WATCHFROM"), nullptr, 10) : 0;
    if (const char *list = env("VELL_WATCHPC")) {
        uint32_t pcs[BOOT_WATCH_MAX];
        const int n = boot_parse_watch_list(list, pcs);
        probe_setup_watch(m, pcs, n, false, 0, from);
        m->dispatch.on_step = watch_probe;
    }
    if (const char *mem = env("VELL_WATCHMEM")) {
        uint32_t pcs[BOOT_WATCH_MAX];
        const char *list = env("VELL_WATCHPC");
        const int n = list ? boot_parse_watch_list(list, pcs) : 0;
        probe_setup_watch(m, pcs, n, true, uint32_t(strtoul(mem, nullptr, 16)), from);
        m->dispatch.on_step = watch_probe;
    }
    if (env("VELL_PCHIST") && probe_pc_hist_alloc()) m->dispatch.on_step = watch_probe;
    if (env("VELL_IHIST") && probe_ihist_alloc()) m->dispatch.on_interpret = ihist_probe;

    fs_file wav;
    if (const char *p = env("VELL_WAV")) wav.f = fs_open(p, "wb");

    // Controllers.
    const int layout = layout_code(env("VELL_PORTS"));
    const int players_given = env_int("VELL_PLAYERS", 1);
    int players = players_given;
    if (s.id->game->max_players > 0) players = std::min(players, int(s.id->game->max_players));
    int map[SMPC_PADS];
    const int placed = smpc_layout(m, players, layout, map);
    if (env("VELL_PORTS") || env("VELL_PLAYERS"))
        printf("Controllers: %d player(s), %s\n", placed, smpc_layout_name(layout));

    recorder rec, replay;
    bool recording = false, replaying = false;
    if (const char *p = env("VELL_RECORD")) {
        recording = rec_create(&rec, p, uint64_t(m->rtc_base));
        if (!recording) fprintf(stderr, "can't write %s\n", p);
    }
    if (const char *p = env("VELL_REPLAY")) {
        uint64_t base = 0;
        replaying = rec_open(&replay, p, &base);
        if (replaying) {
            m->rtc_base = time_t(base);
            printf("Replaying %s\n", p);
        } else {
            fprintf(stderr, "can't read the recording %s\n", p);
        }
    }
    const std::vector<boot_press> presses =
        env("VELL_INPUT") ? boot_parse_input(env("VELL_INPUT")) : std::vector<boot_press>{};
    const char *poke_text = env("VELL_POKE");
    const std::vector<boot_poke> pokes =
        poke_text && poke_text[0] ? boot_parse_pokes(poke_text) : std::vector<boot_poke>{};

    int applied_players = -1, applied_layout = -1; // of the last replayed record
    const bool times = env("VELL_TIMES") != nullptr;
    if (times) saturn_time_devices(m);
    const uint64_t loop_start = saturn_host_ns();
    int run = 0;
    save_state_at(s, 0);
    for (int j = 0; j < o.frames; j++, run++) {
        probe_pc_hist_enable(probe_pc_hist_active() && j >= o.frames - PCHIST_LAST_FRAMES);
        bool from_replay = false;
        if (replaying) {
            rec_frame f;
            if (!rec_read(&replay, &f)) {
                printf("Recording ended at frame %d\n", j);
                rec_close(&replay);
                replaying = false;
            } else {
                if (f.players != applied_players || f.ports != applied_layout) {
                    smpc_layout(m, f.players, f.ports, map);
                    applied_players = f.players;
                    applied_layout = f.ports;
                }
                std::copy(f.pads, f.pads + REC_PADS, m->smpc.pads);
                from_replay = true;
            }
        }
        if (!from_replay) {
            unsigned long masks[SMPC_PADS] = {};
            for (const boot_press &e : presses)
                if (e.from <= unsigned(j) && unsigned(j) <= e.to && e.player >= 1 &&
                    e.player <= SMPC_PADS)
                    masks[e.player - 1] |= e.mask;
            for (int p = 0; p < SMPC_PADS; p++)
                if (map[p] >= 0) m->smpc.pads[map[p]] = uint16_t(~masks[p] | 7);
        }
        if (recording) {
            rec_frame f{};
            f.players = uint8_t(applied_players >= 0 ? applied_players : players_given);
            f.ports = uint8_t(applied_layout >= 0 ? applied_layout : layout);
            std::copy(m->smpc.pads, m->smpc.pads + REC_PADS, f.pads);
            rec_write(&rec, f);
        }
        for (const boot_poke &e : pokes)
            if (e.frame == m->frame && e.address >= 0x06000000 && e.address <= 0x060FFFFF)
                m->wram_high[e.address - 0x06000000] = uint8_t(e.value);

        saturn_run_frame(m);
        save_state_at(s, j + 1);

        int16_t sound[2 * 1024];
        while (uint32_t n = scsp_audio_take(m, sound, 1024))
            if (wav.f) fwrite(sound, 4, n, wav.f);
        if (o.shots) {
            const int k = j + 1;
            if (o.period > 0 && k % o.period == 0 && k >= shot_from) {
                char name[32];
                snprintf(name, sizeof name, "frame_%04d.png", k);
                take_shot(m, name);
            } else if (o.period <= 0 && k == o.frames) {
                take_shot(m, "screenshot.png");
            }
        }
        if (m->master.sleeping && !m->slave_on) {
            run++;
            break;
        }
    }
    const uint64_t loop_ns = saturn_host_ns() - loop_start;
    saturn_time_switch(m, HOST_OTHER);

    if (probe_pc_hist_active()) probe_print_pc_hist(stdout, env_int("VELL_PCHIST", 0));
    if (probe_ihist_active()) probe_print_ihist(stdout, &m->dispatch, env_int("VELL_IHIST", 0));
    saturn_report(m, stdout);
    char path[FS_PATH_MAX];
    if (fs_join(path, paths_log_dir(), "boot_report.txt")) {
        fs_file f(fs_open(path, "w"));
        if (f) {
            saturn_report(m, f.f);
            if (f.close()) printf("\nReport saved to %s\n", path);
        }
    }
    if (times) print_times(m, run, loop_ns);
    wav.close();
    if (recording) rec_close(&rec);
    if (replaying) rec_close(&replay);
    dump_wram_high(m);
    dump_block(env("VELL_DUMP_WRAML"), m->wram_low, WRAM_SIZE);
    dump_block(env("VELL_DUMP_VDP1"), m->vdp1_vram, VDP1_VRAM_SIZE);
    dump_block(env("VELL_DUMP_SOUND"), m->sound_ram, SOUND_RAM_SIZE);
    if (const char *p = env("VELL_DUMP_VDP2"); p && p[0]) report_dump_vdp2(m, p);
    m->dispatch.on_step = nullptr;
    m->dispatch.on_interpret = nullptr;
    probe_reset();
    return 0;
}

// ---- disasm and call ---------------------------------------------------------------

namespace {

// Low or high work RAM holding the word at a, or null.
const uint8_t *wram_word(saturn *m, uint32_t a) {
    if (a >= 0x06000000 && a <= 0x060FFFFE) return m->wram_high + (a - 0x06000000);
    if (a >= 0x00200000 && a <= 0x002FFFFE) return m->wram_low + (a - 0x00200000);
    return nullptr;
}

} // namespace

int cli_disasm(const cli_ctx &c) {
    const uint32_t start = uint32_t(strtoul(c.argv[2], nullptr, 16));
    const int count = parse_count(c.argv[3]);
    const int frames = c.argc > 4 ? parse_count(c.argv[4]) : DISASM_DEFAULT_FRAMES;
    session s;
    int rc;
    if (!start_machine(c, &s, true, &rc)) return rc;
    if (!boot_machine(&s)) return 1;
    run_frames(s.m, frames);
    dump_wram_high(s.m);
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
    return 0;
}

int cli_call(const cli_ctx &c) {
    const uint32_t target = uint32_t(strtoul(c.argv[2], nullptr, 16));
    const int frames = parse_count(c.argv[3]);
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
        if (fread(m->wram_low + (CALL_INPUT - 0x00200000), 1, in_size, in.f) != in_size) break;
        sh2_state *cpu = &m->master;
        cpu->r[4] = CALL_INPUT;
        cpu->r[5] = CALL_OUTPUT;
        cpu->r[6] = value;
        cpu->r[15] = CALL_STACK;
        cpu->sr = CALL_SR;
        cpu->pr = CALL_RETURN;
        cpu->pc = target;
        long steps = 0;
        while (cpu->pc != CALL_RETURN && steps < CALL_STEP_LIMIT) {
            sh2_step(cpu);
            steps++;
        }
        uint8_t status[4];
        put_be32(status, cpu->pc == CALL_RETURN ? 0 : 1);
        fwrite(status, 1, 4, out.f);
        fwrite(m->wram_low, 1, out_size, out.f);
        fflush(out.f);
        done++;
    }
    in.close();
    if (!out.close()) {
        fprintf(stderr, "can't write %s\n", out_path);
        return 1;
    }
    printf("%d calls\n", done);
    return 0;
}

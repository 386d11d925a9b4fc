// The machine object, its creation and the scan-line frame loop.
#include "saturn/saturn.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/fs.h"
#include "app/log.h"
#include "disc/identify.h"
#include "recomp/boot.h"
#include "recomp/img.h"
#include "saturn/backup.h"

// Cycles per line by [50 Hz][352 mode].
static constexpr int32_t CYCLES_PER_LINE[2][2] = {{1706, 1820}, {1705, 1817}};
// Dots per line (the whole line, blanking included) by [352 mode].
static constexpr int DOTS_PER_LINE[2] = {427, 455};

static void free_blocks(saturn *m) {
    uint8_t **blocks[] = {&m->wram_low,  &m->wram_high,  &m->vdp1_vram,
                          &m->vdp1_fb,   &m->field_copy, &m->vdp2_vram,
                          &m->vdp2_cram, &m->sound_ram,  &m->backup_ram};
    for (uint8_t **b : blocks) {
        free(*b);
        *b = nullptr;
    }
}

// The scan-line rate and the clock that go with it.
static void set_timing(saturn *m, bool pal, bool wide) {
    m->pal = pal;
    m->cycles_per_line = CYCLES_PER_LINE[pal ? 1 : 0][wide ? 1 : 0];
}

static void init_cpu(saturn *m, sh2_state *s, int cpu) {
    sh2_reset_state(s);
    s->cpu = cpu;
    s->rd8 = rd8;
    s->rd16 = rd16;
    s->rd32 = rd32;
    s->wr8 = wr8;
    s->wr16 = wr16;
    s->wr32 = wr32;
    s->machine = m;
    s->rt = &m->dispatch;
    // Low work RAM appears twice in its 2 MB, high work RAM 32 times in its 32 MB.
    for (uint32_t p = 0x002; p <= 0x003; p++) s->page[p] = m->wram_low;
    for (uint32_t p = 0x060; p <= 0x07F; p++) s->page[p] = m->wram_high;
}

saturn *saturn_create() {
    auto *m = static_cast<saturn *>(calloc(1, sizeof(saturn)));
    if (!m) return nullptr;
    struct {
        uint8_t **block;
        size_t size;
    } const blocks[] = {
        {&m->wram_low, WRAM_SIZE},         {&m->wram_high, WRAM_SIZE},
        {&m->vdp1_vram, VDP1_VRAM_SIZE},   {&m->vdp1_fb, VDP1_FB_SIZE},
        {&m->field_copy, VDP1_FIELD_SIZE}, {&m->vdp2_vram, VDP2_VRAM_SIZE},
        {&m->vdp2_cram, VDP2_CRAM_SIZE},   {&m->sound_ram, SOUND_RAM_SIZE},
        {&m->backup_ram, BACKUP_RAM_SIZE},
    };
    for (const auto &b : blocks) {
        *b.block = static_cast<uint8_t *>(calloc(1, b.size));
        if (!*b.block) {
            free_blocks(m);
            free(m);
            return nullptr;
        }
    }
    bup_format(m->backup_ram);
    rt_dispatch_init(&m->dispatch);
    m->dispatch.no_idle_skip = getenv("VELL_NO_IDLE_SKIP") != nullptr;
    m->dispatch.on_hle = hle_hook;
    m->dispatch.on_irq = [](sh2_state *s) {
        if (s->cpu == 0) scu_deliver(saturn_of(s));
    };
    init_cpu(m, &m->master, 0);
    init_cpu(m, &m->slave, 1);
    set_timing(m, false, false);
    m->rtc_base = time(nullptr);
    // The first local-time conversion loads the time zone; do it now rather than
    // inside the first frame that reads the SMPC clock.
    struct tm tmv;
    localtime_r(&m->rtc_base, &tmv);
    smpc_init(m);
    vdp1_init(m);
    cdb_init(m);
    scsp_init(m);
    return m;
}

void saturn_destroy(saturn *m) {
    if (!m) return;
    saturn_backup_flush(m);
    free_blocks(m);
    rt_dispatch_free(&m->dispatch);
    free(m);
}

int saturn_lines(const saturn *m) {
    return m->pal ? LINES_50HZ : LINES_60HZ;
}

int saturn_fps(const saturn *m) {
    return m->pal ? 50 : 60;
}

static bool in_352_mode(const saturn *m) {
    return m->cycles_per_line == CYCLES_PER_LINE[0][1] ||
           m->cycles_per_line == CYCLES_PER_LINE[1][1];
}

// A 50 Hz edition runs at 50 Hz unless 60 Hz is forced.
static bool runs_at_50hz(const saturn *m) {
    return m->edition && m->edition->pal && !m->force_60hz;
}

void saturn_set_clock(saturn *m, uint32_t mode) {
    set_timing(m, m->pal, (mode & 0xFF) != 0);
}

void saturn_set_60hz(saturn *m, bool on) {
    m->force_60hz = on;
    set_timing(m, runs_at_50hz(m), in_352_mode(m));
}

bool saturn_boot(saturn *m, const struct iso *t, char *err, size_t err_size) {
    m->iso = t;
    img im;
    img_init(&im);
    boot_info b{};
    if (!boot_load(t, &im, &b, err, err_size)) {
        img_free(&im);
        return false;
    }
    sh2_state *s = &m->master;
    for (int i = 0; i < im.count; i++) {
        const img_region &r = im.regions[i];
        for (uint32_t k = 0; k < r.size; k++) sh2_wr8(s, r.base + k, r.data[k]);
    }
    img_free(&im);

    set_timing(m, runs_at_50hz(m), false);

    bios_install(s);
    const uint32_t entry = b.boot_addr;
    const uint32_t stack = b.header.stack_master ? b.header.stack_master : BOOT_IP_ADDR;
    sh2_reset_state(s);
    s->vbr = BIOS_VECTORS;
    s->sr = SR_I; // all interrupts masked
    s->pc = entry;
    s->pr = BIOS_TRAP_CALL; // a return from the game's first code ends in the BIOS
    s->r[15] = stack;
    log_msg(LOG_INFO, SUB_BIOS, "boot: %s at %08X, master stack %08X", fs_basename(b.boot_path),
            entry, stack);
    return true;
}

// Turns per line: short enough for the processors' handshakes through shared memory,
// long enough that recompiled loops run many rounds per entry.
static constexpr int32_t TURNS_PER_LINE = 2;

void saturn_hand_over(saturn *m, sh2_state *s) {
    if (m->handed_over) return;
    m->handed_over = true;
    m->hand_over_left = rt_withdraw(s);
}

// Runs a processor for `give` more cycles unless it sleeps. A sleeping processor gets
// no budget; once an interrupt wakes it, it goes on from what it had left.
static void run_cpu(sh2_state *s, int32_t give) {
    if (s->sleeping || give <= 0) return;
    s->cycles += give;
    rt_run(s);
}

// One turn: the master runs `give` cycles, and the slave the same stretch of time,
// catching up whenever the master hands over.
static void run_turn(saturn *m, int32_t give) {
    sh2_state *ms = &m->master, *sl = &m->slave;
    const bool slave = m->slave_on;
    int32_t slave_given = 0;
    scu_end_dmas(m);
    scu_deliver(m);
    if (!ms->sleeping) {
        saturn_time_switch(m, HOST_MASTER);
        ms->cycles += give;
        const int32_t start = ms->cycles;
        rt_run(ms);
        while (m->handed_over) {
            m->handed_over = false;
            ms->cycles += m->hand_over_left;
            const int32_t done = std::min(give, start - ms->cycles);
            if (slave && done > slave_given) {
                saturn_time_switch(m, HOST_SLAVE);
                run_cpu(sl, done - slave_given);
                slave_given = done;
                saturn_time_switch(m, HOST_MASTER);
            }
            if (ms->cycles <= 0) break;
            rt_run(ms);
        }
    }
    if (slave) {
        saturn_time_switch(m, HOST_SLAVE);
        run_cpu(sl, give - slave_given);
    }
}

static void note_pc(saturn *m, const sh2_state *s) {
    uint32_t &n = m->pc_ring_count[s->cpu];
    m->pc_ring[s->cpu][n % PC_RING] = s->pc;
    n++;
    report_note_line(m, s);
}

// Timer 1 counts dots from HBLANK-IN, which starts the line here: its interrupt is
// raised at the start of the turn that holds its dot, so it arrives on its own line.
// A dot past the end of the line never comes.
static int timer1_turn(const saturn *m) {
    const int dot = scu_timer1_dot(m, m->line);
    const int dots = DOTS_PER_LINE[in_352_mode(m) ? 1 : 0];
    if (dot < 0 || dot >= dots) return -1;
    return dot * TURNS_PER_LINE / dots;
}

// The processors' line in turns, each followed by the DSP's share of the same time;
// then the PCs they ended it at.
static void run_cpus_line(saturn *m) {
    const bool master_ran = !m->master.sleeping, slave_ran = m->slave_on && !m->slave.sleeping;
    const int timer1_at = timer1_turn(m);
    int32_t left = m->cycles_per_line;
    for (int t = 0; t < TURNS_PER_LINE; t++) {
        const int32_t give = left / (TURNS_PER_LINE - t);
        if (t == timer1_at) scu_timer1(m);
        run_turn(m, give);
        if (m->scu.dsp.running) {
            saturn_time_switch(m, HOST_SCU);
            scu_run_dsp(m, give);
        }
        left -= give;
    }
    if (master_ran || !m->master.sleeping) note_pc(m, &m->master);
    if (m->slave_on && (slave_ran || !m->slave.sleeping)) note_pc(m, &m->slave);
}

// VDP1 plot trigger mode (PTMR bits 1-0).
static int plot_mode(const saturn *m) {
    return vdp1_reg(m, VDP1_PTMR) & PTMR_MODE;
}

void saturn_time_devices(saturn *m) {
    m->time_devices = true;
    m->host_now = HOST_OTHER;
    m->host_since = saturn_host_ns();
}

uint64_t saturn_host_ns() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void saturn_run_frame(saturn *m) {
    if (m->backup_dirty && m->save_path[0]) {
        if (++m->backup_idle_frames >= 30) saturn_backup_flush(m);
    }
    const int lines = saturn_lines(m);
    const double line_rate = double(saturn_fps(m)) * lines;
    const int caller = saturn_time_switch(m, HOST_SCU);
    for (m->line = 0; m->line < lines; m->line++) {
        if (m->line == 0) {
            m->in_vblank = false;
            saturn_time_switch(m, HOST_CD);
            cdb_tick(m);
            saturn_time_switch(m, HOST_VDP1);
            vdp1_frame_end(m);
            if (plot_mode(m) == PTMR_AUTO) vdp1_draw(m);
            saturn_time_switch(m, HOST_SCU);
            scu_raise(m, SCU_VBLANK_OUT);
            scu_trigger_dma(m, SCU_FACTOR_VBLANK_OUT);
        } else if (m->line == LINE_VBLANK_IN) {
            report_features_update(m);
            m->in_vblank = true;
            scu_raise(m, SCU_VBLANK_IN);
            scu_trigger_dma(m, SCU_FACTOR_VBLANK_IN);
            if (plot_mode(m) == PTMR_AUTO) scu_raise(m, SCU_SPRITE_END);
        }
        m->in_hblank = true;
        scu_raise(m, SCU_HBLANK_IN);
        if (scu_timer0_due(m, m->line)) scu_raise(m, SCU_TIMER0);
        scu_deliver(m);
        m->in_hblank = false;

        run_cpus_line(m);
        saturn_time_switch(m, HOST_SOUND);
        scsp_run_line(m, line_rate);
        saturn_time_switch(m, HOST_ONCHIP);
        onchip_line(m, &m->master);
        if (m->slave_on) onchip_line(m, &m->slave);
        saturn_time_switch(m, HOST_SCU);

        if (m->line % 8 == 0) {
            if (m->pc_sample_count < PC_SAMPLES)
                m->pc_samples[m->pc_sample_count++] = m->master.pc;
            else
                m->pc_samples[(static_cast<uint64_t>(m->line) + 33 * m->frame) % PC_SAMPLES] =
                    m->master.pc;
        }
    }
    saturn_time_switch(m, caller);
    m->frame++;
    rt_bump_epoch();
}

// The fields of each device in the machine record. A field that the emulation keeps
// and that is not walked here is lost across a save and load: the state identity test
// shows it as a divergence.
#include <algorithm>

#include "recomp/rt.h"
#include "saturn/saturn.h"
#include "saturn/state_io.h"

// When reading, it copies from the payload at pos and advances pos.
void io_bytes(state_io *io, void *p, size_t n) {
    if (io->writing) {
        const auto *b = static_cast<const uint8_t *>(p);
        io->out->insert(io->out->end(), b, b + n);
        return;
    }
    // pos never passes size, so size - pos cannot wrap. On a short read the destination is zeroed
    // and pos jumps to the end. Every later read then fails the same way, while the visitor still
    // runs to its end without reading past the payload.
    if (n > io->size - io->pos) {
        // Only the first problem is kept; a range check that failed earlier keeps its own message.
        if (!io->bad) io->bad = "truncated";
        memset(p, 0, n);
        io->pos = io->size;
        return;
    }
    memcpy(p, io->in + io->pos, n);
    io->pos += n;
}

// When reading with blocks false, it only advances pos and leaves the memory untouched. This is
// how the scratch check in saturn_state_read steps over the memories without copying them.
void io_block(state_io *io, uint8_t *p, size_t n) {
    if (io->writing || io->blocks) {
        io_bytes(io, p, n);
        return;
    }
    if (n > io->size - io->pos) {
        if (!io->bad) io->bad = "truncated";
        io->pos = io->size;
        return;
    }
    io->pos += n;
}

namespace {

// Budgets left over between frames are at most a few lines' worth either way; a
// record with more would make the next frame run for ever.
constexpr int32_t BUDGET_MOST = 1 << 16;
// Both ends are open: ±65535 is accepted and ±65536 is refused.
bool budget_ok(int32_t c) {
    return c > -BUDGET_MOST && c < BUDGET_MOST;
}

// ---- processors --------------------------------------------------------------------

void visit_sh2(state_io *io, sh2_state *s) {
    // The file's layout is exactly the order of these calls. Reordering them, or adding a call,
    // makes existing records feed their bytes into the wrong fields.
    io_v(io, s->r);
    io_v(io, s->sr);
    // Any bit set outside SR_MASK refuses the record.
    io_check(io, (s->sr & ~SR_MASK) == 0, "SR");
    io_v(io, s->gbr);
    io_v(io, s->vbr);
    io_v(io, s->mach);
    io_v(io, s->macl);
    io_v(io, s->pr);
    io_v(io, s->pc);
    io_v(io, s->cycles);
    // Each check comes after its value has been read, because a check while writing does nothing.
    io_check(io, budget_ok(s->cycles), "a processor's cycle budget");
    io_v(io, s->total_cycles);
    io_v(io, s->sleeping);
}

// cpu 0 is the master and 1 the slave. Both share one layout, so the SH2M and SH2S payloads have
// the same shape.
void visit_cpu(state_io *io, saturn *m, int cpu) {
    visit_sh2(io, cpu ? &m->slave : &m->master);
    io_v(io, m->onchip[cpu]);
    io_block(io, m->onchip_ram[cpu], ONCHIP_RAM_SIZE);
    onchip_timers &t = m->timers[cpu];
    io_v(io, t.frc_base);
    io_v(io, t.frc_last);
    io_v(io, t.wdt_last);
    io_v(io, t.wtcnt);
}

void visit_master(state_io *io, saturn *m) {
    visit_cpu(io, m, 0);
}
void visit_slave(state_io *io, saturn *m) {
    visit_cpu(io, m, 1);
}

// The dispatch's part of the machine: what interrupts wait and what was counted.
// The loaded modules, the idle-loop watch and the hooks stay as they are.
void visit_dispatch(state_io *io, saturn *m) {
    rt_dispatch &d = m->dispatch;
    io_v(io, d.steps);
    io_v(io, d.interp_cycles);
    io_v(io, d.calls);
    io_v(io, d.verify_failures);
    io_v(io, d.irq_level);
    // Every entry of the whole array must be a level from 0 to 15.
    for (int32_t l : d.irq_level) io_check(io, l >= 0 && l <= 15, "an interrupt level");
    io_v(io, d.unstable_reads);
    io_v(io, d.api_calls);
    io_v(io, d.api_call_target);
    io_v(io, d.idle_skipped);
    io_v(io, d.hot_pc);
    io_v(io, d.hot_count);
}

// ---- the machine's own fields -------------------------------------------------------

void visit_machine(state_io *io, saturn *m) {
    io_v(io, m->slave_on);
    io_v(io, m->dmac_active);
    io_v(io, m->backup_dirty);
    io_v(io, m->backup_idle_frames);
    io_v(io, m->handed_over);
    io_v(io, m->hand_over_left);
    io_check(io, budget_ok(m->hand_over_left), "a handed-over budget");
    io_v(io, m->line);
    io_v(io, m->frame);
    io_v(io, m->cycles_per_line);
    // Only 1700 to 1820 cycles per line, both ends included, are accepted.
    io_check(io, m->cycles_per_line >= 1700 && m->cycles_per_line <= 1820, "cycles per line");
    io_v(io, m->pal);
    io_v(io, m->force_60hz);
    // The value passes through an int64_t, so the file always holds 8 bytes whatever size time_t
    // has on the host.
    int64_t rtc = static_cast<int64_t>(m->rtc_base);
    io_v(io, rtc);
    m->rtc_base = static_cast<time_t>(rtc);
    io_v(io, m->in_vblank);
    io_v(io, m->in_hblank);
    io_v(io, m->pc_ring);
    io_v(io, m->pc_ring_count);
    io_v(io, m->pc_samples);
    io_v(io, m->pc_sample_count);
    // PC_SAMPLES itself is accepted as a count.
    io_check(io, m->pc_sample_count <= PC_SAMPLES, "PC samples");
    report_stats &r = m->stats;
    io_v(io, r.first_frame);
    io_v(io, r.frames_on);
    for (wait_watch &w : r.waits) {
        io_v(io, w.at);
        io_v(io, w.mask);
        io_v(io, w.since);
        io_v(io, w.lowest);
    }
}

// ---- SCU ---------------------------------------------------------------------------

void visit_dsp(state_io *io, scu_dsp *d) {
    // Only the program words are stored; state_after_load decodes them again.
    io_v(io, d->program); // the decoded rows are made again after a load
    io_v(io, d->data);
    io_v(io, d->a);
    io_v(io, d->p);
    io_v(io, d->alu);
    io_v(io, d->rx);
    io_v(io, d->ry);
    io_v(io, d->ra0);
    io_v(io, d->wa0);
    io_v(io, d->lop);
    io_v(io, d->pc);
    io_v(io, d->top);
    io_v(io, d->ct);
    // Each of the counters must be below SCU_DSP_BANK_WORDS.
    for (uint8_t c : d->ct) io_check(io, c < SCU_DSP_BANK_WORDS, "a DSP data address");
    io_v(io, d->data_addr);
    io_v(io, d->s);
    io_v(io, d->z);
    io_v(io, d->c);
    io_v(io, d->v);
    io_v(io, d->end);
    io_v(io, d->running);
    io_v(io, d->paused);
    io_v(io, d->jump_pending);
    io_v(io, d->jump_to);
    io_v(io, d->repeat);
    io_v(io, d->dma_left);
    io_v(io, d->budget);
    // Both counters share one message, so a failure does not say which of the two was out of
    // range.
    io_check(io, budget_ok(d->dma_left) && budget_ok(d->budget), "the DSP's cycle budget");
    io_v(io, d->end_interrupt);
    io_v(io, d->busy);
    io_v(io, d->programs_started);
    io_v(io, d->end_interrupts);
    io_v(io, d->steps);
    io_v(io, d->last_pc);
}

void visit_scu(state_io *io, saturn *m) {
    scu_state &s = m->scu;
    io_v(io, s.scu_regs);
    io_v(io, s.ims);
    io_v(io, s.ist);
    io_v(io, s.scu_pending);
    io_v(io, s.dma_count);
    io_v(io, s.dma_active);
    io_v(io, s.dma_ends);
    visit_dsp(io, &s.dsp);
    io_v(io, s.dsp_cycles);
    io_check(io, budget_ok(s.dsp_cycles), "the DSP's share of cycles");
    io_v(io, s.dsp_wrote);
    io_v(io, s.timer1_count);
}

// ---- SMPC --------------------------------------------------------------------------

void visit_smpc(state_io *io, saturn *m) {
    smpc_state &p = m->smpc;
    io_v(io, p.ireg);
    io_v(io, p.oreg);
    io_v(io, p.smpc_sr);
    io_v(io, p.smpc_sf);
    io_v(io, p.port_regs);
    io_v(io, p.pads);
    io_v(io, p.port_mode);
    // A port mode above PORT_MULTITAP is refused, and so is a multitap with more than 6 pads.
    for (uint8_t mode : p.port_mode) io_check(io, mode <= PORT_MULTITAP, "a port mode");
    io_v(io, p.tap_count);
    for (uint8_t n : p.tap_count) io_check(io, n <= 6, "a multitap's pads");
    io_v(io, p.periph);
    io_v(io, p.periph_len);
    io_v(io, p.periph_done);
    // The size and the end are each checked against 0 to SMPC_REPORT_MAX.
    io_check(io, p.periph_len >= 0 && p.periph_len <= SMPC_REPORT_MAX, "the pad report's size");
    io_check(io, p.periph_done >= 0 && p.periph_done <= SMPC_REPORT_MAX, "the pad report's end");
    io_v(io, p.in_intback);
    io_v(io, p.smpc_counts);
}

// ---- CD block ----------------------------------------------------------------------

void visit_filter(state_io *io, cd_filter &f) {
    io_v(io, f.filter_mode);
    io_v(io, f.file_number);
    io_v(io, f.channel);
    io_v(io, f.submode_mask);
    io_v(io, f.coding_mask);
    io_v(io, f.submode_value);
    io_v(io, f.coding_value);
    io_v(io, f.true_conn);
    io_v(io, f.false_conn);
    io_v(io, f.fad_start);
    io_v(io, f.fad_range);
}

// The counts are checked first. For a count out of range the list is skipped, because walking n
// entries would index past CD_SLOTS. Otherwise only the first n slots of each list are checked.
void check_partitions(state_io *io, const cdb_state &cd) {
    for (int p = 0; p < CD_PARTITIONS; p++) {
        const int32_t n = cd.cd_part_count[p];
        io_check(io, n >= 0 && n <= CD_SLOTS, "a partition's sector count");
        if (n < 0 || n > CD_SLOTS) continue;
        for (int32_t i = 0; i < n; i++)
            io_check(io, cd.cd_part_list[p][i] >= 0 && cd.cd_part_list[p][i] < CD_SLOTS,
                     "a partition's buffer slot");
    }
}

void visit_cd_drive(state_io *io, cdb_state &cd) {
    io_v(io, cd.cd_hirq);
    io_v(io, cd.cd_hirq_mask);
    io_v(io, cd.cd_cr);
    io_v(io, cd.cd_cmd);
    io_v(io, cd.cd_status);
    io_v(io, cd.cd_fad);
    io_v(io, cd.cd_end_fad);
    io_v(io, cd.cd_playing);
    io_v(io, cd.cd_repeat_fad);
    io_v(io, cd.cd_repeat_count);
    io_v(io, cd.cd_track);
    io_v(io, cd.cd_track_audio);
    io_v(io, cd.cd_audio_acc);
    io_v(io, cd.cdda_ring);
    io_v(io, cd.cdda_write);
    io_v(io, cd.cdda_read);
    // The write counter may be ahead of the read counter by at most CDDA_RING_FRAMES. With read at
    // 10, write at 10 + CDDA_RING_FRAMES is accepted, and one more is refused.
    io_check(io,
             cd.cdda_read >= 0 && cd.cdda_write >= cd.cdda_read &&
                 cd.cdda_write - cd.cdda_read <= CDDA_RING_FRAMES,
             "the CD-audio ring");
}

void visit_cd(state_io *io, saturn *m) {
    cdb_state &cd = m->cd;
    visit_cd_drive(io, cd);
    io_v(io, cd.cd_connection);
    io_v(io, cd.cd_last_dest);
    io_v(io, cd.cd_get_length);
    for (cd_filter &f : cd.cd_filters) visit_filter(io, f);
    io_v(io, cd.cd_slot_used);
    io_v(io, cd.cd_slot_fad);
    io_v(io, cd.cd_part_count);
    io_v(io, cd.cd_part_list);
    // This runs only after both the counts and the lists have been read, since it needs both.
    check_partitions(io, cd);
    // The sector buffers are handled as one block starting at [0][0] and spanning the whole
    // two-dimensional array.
    io_block(io, &cd.cd_sectors[0][0], sizeof cd.cd_sectors);
    io_block(io, cd.cd_xfer_buf, sizeof cd.cd_xfer_buf);
    io_v(io, cd.cd_xfer_size);
    io_v(io, cd.cd_xfer_pos);
    io_check(io, cd.cd_xfer_size <= sizeof cd.cd_xfer_buf, "the transfer's size");
    io_v(io, cd.cd_xfer_active);
    io_v(io, cd.cd_xfer_part);
    io_v(io, cd.cd_xfer_sector);
    io_v(io, cd.cd_xfer_delete);
    io_v(io, cd.cd_dir);
    // The directory bytes must contain a NUL, so that they read back as a terminated string.
    io_check(io, memchr(cd.cd_dir, 0, sizeof cd.cd_dir) != nullptr, "the current directory");
    io_v(io, cd.cd_dir_files);
    io_v(io, cd.cd_dir_count);
    io_check(io, cd.cd_dir_count >= 0 && cd.cd_dir_count <= CD_DIR_MAX, "the directory's size");
    io_v(io, cd.cd_cmd_count);
    io_v(io, cd.cd_actual);
    io_v(io, cd.cd_read_failures);
    io_v(io, cd.cd_length_warned);
}

// ---- video -------------------------------------------------------------------------

void visit_vdp1(state_io *io, saturn *m) {
    vdp1_state &v = m->vdp1;
    io_v(io, v.fb_draw);
    // Only framebuffer 0 or 1 may be the one drawn into.
    io_check(io, v.fb_draw == 0 || v.fb_draw == 1, "the draw framebuffer");
    io_v(io, v.fb_line);
    io_v(io, v.fb_wide);
    // Each wide offset must be from 0 to VDP2_MARGIN_MAX.
    for (int32_t w : v.fb_wide) io_check(io, w >= 0 && w <= VDP2_MARGIN_MAX, "a wide offset");
    io_v(io, v.field_copy_line);
    io_v(io, v.erase_pending);
    io_v(io, v.vdp1_regs);
    io_v(io, v.draw_commands);
    io_v(io, v.cc_mode_count);
    io_v(io, v.mesh_count);
    io_v(io, v.unknown_logged);
    io_block(io, m->vdp1_vram, VDP1_VRAM_SIZE);
    io_block(io, m->vdp1_fb, VDP1_FB_SIZE);
    io_block(io, m->field_copy, VDP1_FIELD_SIZE);
}

void visit_vdp2(state_io *io, saturn *m) {
    vdp2_state &v = m->vdp2;
    io_v(io, v.vdp2_regs);
    io_v(io, v.render_margin);
    io_v(io, v.zoom_start_frame);
    io_block(io, m->vdp2_vram, VDP2_VRAM_SIZE);
    io_block(io, m->vdp2_cram, VDP2_CRAM_SIZE);
}

// ---- sound -------------------------------------------------------------------------

void visit_slot(state_io *io, scsp_slot_state &s) {
    io_v(io, s.active);
    io_v(io, s.releasing);
    io_v(io, s.pos);
    io_v(io, s.dir);
    io_v(io, s.env_out);
    io_v(io, s.env_phase);
    // ENV_RELEASE is the highest envelope phase accepted.
    io_check(io, s.env_phase <= ENV_RELEASE, "an envelope phase");
    io_v(io, s.env_level);
    io_v(io, s.lfo_phase);
    io_v(io, s.lfo_noise);
    io_v(io, s.alfo_factor);
}

void visit_dsp_step(state_io *io, scsp_dsp_step &d) {
    io_v(io, d.tra);
    io_v(io, d.twa);
    io_v(io, d.ira);
    io_v(io, d.iwa);
    io_v(io, d.ewa);
    io_v(io, d.coef);
    io_v(io, d.masa);
    io_v(io, d.ysel);
    io_v(io, d.shft);
    io_v(io, d.flags);
    // Each field must be below its limit: 128 for tra and twa, 64 for ira and coef, 32 for iwa and
    // masa, 16 for ewa, 4 for ysel and shft.
    io_check(io,
             d.tra < 128 && d.twa < 128 && d.ira < 64 && d.iwa < 32 && d.ewa < 16 && d.coef < 64 &&
                 d.masa < 32 && d.ysel < 4 && d.shft < 4,
             "a sound DSP step");
}

void visit_m68k(state_io *io, m68k_cpu &c) {
    io_v(io, c.d);
    io_v(io, c.a);
    io_v(io, c.other_sp);
    io_v(io, c.pc);
    io_v(io, c.sr);
    // The level goes through an int32_t, so the file holds 4 bytes whatever type c.irq has. The
    // check also sees the value before it is stored.
    int32_t irq = c.irq;
    io_v(io, irq);
    io_check(io, irq >= 0 && irq <= 7, "the sound CPU's interrupt level");
    c.irq = irq;
    io_v(io, c.stopped);
    io_v(io, c.budget);
    io_check(io, budget_ok(c.budget), "the sound CPU's cycle budget");
    io_v(io, c.total_cycles);
    io_v(io, c.illegal_count);
    io_v(io, c.writes);
    io_v(io, c.idle_skipped);
}

void visit_scsp_stats(state_io *io, scsp_stats &t) {
    io_v(io, t.samples);
    io_v(io, t.slots_sounding);
    io_v(io, t.dma_transfers);
    io_v(io, t.key_ons);
    io_v(io, t.fm_samples);
    io_v(io, t.lfo_samples);
    io_v(io, t.dsp_samples);
    io_v(io, t.exts_frames);
    io_v(io, t.slot_key_ons);
}

void visit_scsp(state_io *io, saturn *m) {
    scsp_state &s = m->scsp;
    io_v(io, s.scsp_regs);
    for (scsp_slot_state &slot : s.slots) visit_slot(io, slot);
    io_v(io, s.stack_pos);
    for (scsp_timer &t : s.timers) {
        io_v(io, t.counter);
        io_v(io, t.countdown);
    }
    io_v(io, s.scipd);
    io_v(io, s.mcipd);
    io_v(io, s.main_raised);
    io_v(io, s.dma_running);
    io_v(io, s.temp);
    io_v(io, s.mems);
    io_v(io, s.mixs);
    io_v(io, s.efreg);
    io_v(io, s.exts);
    io_v(io, s.dec);
    io_v(io, s.dsp_len);
    // A program length from 0 to 128 steps is accepted.
    io_check(io, s.dsp_len >= 0 && s.dsp_len <= 128, "the sound DSP's program length");
    for (scsp_dsp_step &d : s.dsp_steps) visit_dsp_step(io, d);
    io_v(io, s.lfo_seed);
    io_v(io, s.audio_write); // the read count is the player's: a load empties the ring
    io_v(io, s.cpu_acc);
    io_v(io, s.sample_acc);
    // Both fractions are doubles and must lie in [0, 1): 0 is accepted and 1 is refused.
    io_check(io, s.cpu_acc >= 0 && s.cpu_acc < 1 && s.sample_acc >= 0 && s.sample_acc < 1,
             "the sound's fractional cycles");
    io_v(io, s.sound_cpu_on);
    visit_m68k(io, s.m68k);
    visit_scsp_stats(io, s.stats);
    io_block(io, m->sound_ram, SOUND_RAM_SIZE);
}

// ---- BIOS, memories ------------------------------------------------------------------

void visit_bios(state_io *io, saturn *m) {
    bios_state &b = m->bios;
    io_v(io, b.user_handlers);
    io_v(io, b.semaphores);
    io_v(io, b.bios_call_counts);
    io_v(io, b.vector_miss_counts);
    io_v(io, b.rom_call_count);
    io_v(io, b.uint_depth);
    for (int32_t d : b.uint_depth)
        io_check(io, d >= 0 && d <= BIOS_UINT_LEVELS, "a user interrupt's depth");
    for (auto &cpu : b.uint_frames)
        for (bios_uint_frame &f : cpu) {
            io_v(io, f.r);
            io_v(io, f.mach);
            io_v(io, f.macl);
            io_v(io, f.pr);
            io_v(io, f.scu_mask);
        }
    io_v(io, b.uint_scu_masks);
    io_v(io, b.uint_scu_masks_set);
}

void visit_wram(state_io *io, saturn *m) {
    io_block(io, m->wram_low, WRAM_SIZE);
    io_block(io, m->wram_high, WRAM_SIZE);
}

void visit_backup(state_io *io, saturn *m) {
    io_block(io, m->backup_ram, BACKUP_RAM_SIZE);
}

} // namespace

// When writing, this order is the file's order. Reading a file finds each section by its tag
// instead, but saturn_state_copy and saturn_state_restore depend on the order alone. Each tag is
// four characters; "SCU " is padded with a space.
const state_section STATE_SECTIONS[STATE_SECTION_COUNT] = {
    {"MACH", visit_machine},  {"SH2M", visit_master}, {"SH2S", visit_slave},
    {"DISP", visit_dispatch}, {"WRAM", visit_wram},   {"SCU ", visit_scu},
    {"SMPC", visit_smpc},     {"CDBL", visit_cd},     {"VDP1", visit_vdp1},
    {"VDP2", visit_vdp2},     {"SCSP", visit_scsp},   {"BIOS", visit_bios},
    {"BKUP", visit_backup},
};

// Runs after both saturn_state_read and saturn_state_restore.
void state_after_load(saturn *m) {
    // Code in memory may be other code now: every recompiled function checks its
    // code again before it runs, and the idle-loop watch starts over.
    rt_bump_epoch();
    // The idle-loop watches of both the dispatch and the sound CPU are reset to their default
    // values.
    for (rt_idle_watch &w : m->dispatch.idle) w = rt_idle_watch{};
    m->scsp.m68k.idle = m68k_idle_watch{};
    scu_dsp &d = m->scu.dsp;
    // Decodes every program word again, in order, from the loaded d.program.
    for (int i = 0; i < SCU_DSP_PROGRAM_WORDS; i++) scu_dsp_load(&d, uint8_t(i), d.program[i]);
    scsp_registers_loaded(m);
    // The sound made before the moment is not heard again.
    m->scsp.audio_read = m->scsp.audio_write;
}

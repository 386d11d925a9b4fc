// Machine records on the sample disc: saved while it reads its files from the CD,
// while the music from the audio track and the effect on A play, and later while the
// pad moves the sprite; loaded into another booted machine, which then shows the same
// picture and holds the same memories, on the interpreter and on the recompiled modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/iso.h"
#include "recomp/rt.h"
#include "saturn/saturn.h"
#include "saturn/state.h"
#include "testkit.h"

namespace {

using testkit::temp_dir;

// The pad of frame f: right, then down, then A (the effect) held.
uint16_t pad_of(int f) {
    uint16_t pad = 0xFFFF;
    if (f >= 100 && f < 160) pad &= 0x7FFF;
    if (f >= 200 && f < 260) pad &= 0xDFFF;
    if (f >= 300 && f < 360) pad &= 0xFBFF;
    return pad;
}

struct booted {
    disc d{};
    iso t{};
    saturn *m = saturn_create();
    booted() = default;
    booted(const booted &) = delete;
    booted &operator=(const booted &) = delete;
    ~booted() {
        saturn_destroy(m);
        iso_close(&t);
        disc_close(&d);
    }
    // Modules from folder first when it is given; then the disc is booted.
    void boot(const std::string &modules) {
        char err[512] = "";
        if (!modules.empty()) {
            for (const char *name : {"boot", "extra"})
                ASSERT_TRUE(
                    rt_load_module(&m->dispatch, modules.c_str(), name, "", err, sizeof err))
                    << name << ": " << err;
        }
        ASSERT_TRUE(disc_open(&d, SAMPLE_CUE, err, sizeof err)) << err;
        ASSERT_TRUE(iso_open(&t, &d, disc_first_data_track(&d), err, sizeof err)) << err;
        ASSERT_TRUE(saturn_boot(m, &t, err, sizeof err)) << err;
        int map[12];
        smpc_layout(m, 1, 0, map);
    }
    void run(int from, int to) {
        for (int f = from; f < to; f++) {
            m->smpc.pads[0] = pad_of(f);
            saturn_run_frame(m);
        }
    }
};

std::vector<uint32_t> g_pixels(VDP2_PICTURE_PIXELS);

// Named views of what must agree.
std::vector<std::pair<std::string, std::vector<uint8_t>>> capture(saturn *m) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    auto add = [&](const char *name, const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        parts.push_back({name, std::vector<uint8_t>(b, b + n)});
    };
    add("high work RAM", m->wram_high, WRAM_SIZE);
    add("low work RAM", m->wram_low, WRAM_SIZE);
    add("VDP1 VRAM", m->vdp1_vram, VDP1_VRAM_SIZE);
    add("VDP2 VRAM", m->vdp2_vram, VDP2_VRAM_SIZE);
    add("colour RAM", m->vdp2_cram, VDP2_CRAM_SIZE);
    add("sound RAM", m->sound_ram, SOUND_RAM_SIZE);
    add("SCSP registers", m->scsp.scsp_regs, sizeof m->scsp.scsp_regs);
    add("backup RAM", m->backup_ram, BACKUP_RAM_SIZE);
    std::vector<uint32_t> sound;
    for (uint32_t k = m->scsp.audio_read; k != m->scsp.audio_write; k++)
        sound.push_back(m->scsp.audio_ring[k % AUDIO_RING_FRAMES]);
    m->scsp.audio_read = m->scsp.audio_write;
    add("sound made", sound.data(), sound.size() * 4);
    int w = 0, h = 0;
    saturn_render(m, g_pixels.data(), &w, &h);
    add("picture", g_pixels.data(), size_t(w) * size_t(h) * 4);
    return parts;
}

struct moment {
    const char *what;
    int save_at;
    bool (*holds)(const saturn *m); // what the machine is busy with then
};

const moment MOMENTS[] = {
    {"reading files from the CD", 6,
     [](const saturn *m) { return m->cd.cd_xfer_active || m->cd.cd_playing; }},
    {"playing the music and the effect", 320,
     [](const saturn *m) { return m->cd.cd_playing && m->scsp.stats.key_ons > 0; }},
    {"moving the sprite", 130, [](const saturn *) { return true; }},
};
constexpr int RUN_ON = 90; // frames after the save

void identity(const std::string &modules) {
    state_ident id;
    state_ident_set(&id, "sample", "test-disc");
    for (const moment &mo : MOMENTS) {
        SCOPED_TRACE(mo.what);
        booted a;
        a.boot(modules);
        a.run(0, mo.save_at);
        ASSERT_TRUE(mo.holds(a.m));
        std::vector<uint8_t> record;
        saturn_state_write(a.m, &id, nullptr, 0, &record);
        a.m->scsp.audio_read = a.m->scsp.audio_write;
        a.run(mo.save_at, mo.save_at + RUN_ON);

        booted b;
        b.boot(modules);
        b.run(0, 3); // somewhere else entirely
        char err[256] = "";
        ASSERT_TRUE(saturn_state_read(b.m, &id, record.data(), record.size(), err, sizeof err))
            << err;
        b.run(mo.save_at, mo.save_at + RUN_ON);
        EXPECT_EQ(a.m->frame, b.m->frame);
        const auto x = capture(a.m), y = capture(b.m);
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); i++)
            EXPECT_TRUE(x[i].second == y[i].second) << x[i].first << " differs";
        // Sound was made after the load (the ring keeps its last 16384 frames).
        const std::vector<uint8_t> &sound = x[8].second;
        EXPECT_EQ(4u * AUDIO_RING_FRAMES, sound.size());
        EXPECT_NE(sound.end(),
                  std::find_if(sound.begin(), sound.end(), [](uint8_t v) { return v; }));
        if (!modules.empty()) {
            EXPECT_GT(b.m->dispatch.calls, 1000u) << "recompiled code ran";
        }
    }
}

TEST(state_sample, interpreted_machine_goes_on_the_same_after_a_load) {
    identity("");
}

TEST(state_sample, recompiled_machine_goes_on_the_same_after_a_load) {
    temp_dir dir;
    testkit::run_opts o;
    o.args = {"--data", dir / "data", "--cli", "prepare", "--game=" SAMPLE_CUE};
    o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}};
    auto r = testkit::run(o);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    identity(dir / "data/generated/vell-sample");
}

// boot saves after the frame VELL_STATE_SAVE names; another boot started from that
// record with VELL_STATE_LOAD ends, after the rest of the frames, on the same picture
// and the same work RAM. A damaged record ends boot with its one-line reason.
TEST(state_boot, save_and_load_variables_continue_the_run) {
    temp_dir dir;
    auto boot = [&](const char *frames, std::vector<std::pair<std::string, std::string>> env,
                    const std::string &shot) {
        testkit::run_opts o;
        o.args = {"--data", dir / "data", "--cli", "boot", SAMPLE_CUE, frames, "--screenshot"};
        env.push_back({"VELL_EDITIONS", SAMPLE_EDITIONS});
        env.push_back({"VELL_INTERP", "1"});
        env.push_back({"VELL_DUMP_WRAM", dir / (shot + ".wram")});
        o.env = env;
        auto r = testkit::run(o);
        if (r.code == 0)
            testkit::shell("cp '" + dir / "data/logs/screenshot.png" + "' '" + dir / shot + "'");
        return r;
    };
    const std::string record = dir / "states/at100.state";
    auto r = boot("200", {{"VELL_STATE_SAVE", "100:" + record}}, "whole.png");
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("State saved to " + record + " (frame 100)")) << r.out;
    r = boot("100", {{"VELL_STATE_LOAD", record}}, "loaded.png");
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("State loaded from " + record + " (frame 100)"))
        << r.out;
    EXPECT_EQ(testkit::read_file(dir / "whole.png"), testkit::read_file(dir / "loaded.png"));
    EXPECT_EQ(testkit::read_file(dir / "whole.png.wram"),
              testkit::read_file(dir / "loaded.png.wram"));

    testkit::write_file(record, testkit::read_file(record).substr(0, 1000));
    r = boot("100", {{"VELL_STATE_LOAD", record}}, "refused.png");
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("at100.state: truncated record (in section THMB)\n", r.err);
}

} // namespace

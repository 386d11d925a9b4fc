// Machine records: a machine saved at a frame boundary and loaded into another
// machine goes on exactly as the one it was saved from (picture, memories,
// registers), interpreted and recompiled, on the kit programs and on the sample disc
// (while it reads the CD, while DMAs finish and while sound plays); and a record that
// is not for this machine is refused with a one-line message, the machine untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/fs.h"
#include "machine_kit.h"
#include "recomp/analysis.h"
#include "recomp/img.h"
#include "recomp/rt.h"
#include "saturn/state.h"
#include "testkit.h"
#include "tools/sh2kit/recompile.h"
#ifdef SAMPLE_CUE
#include "disc/disc.h"
#include "disc/iso.h"
#endif

namespace {

using testkit::temp_dir;

// What the player sees and what the machine holds, by name.
struct capture {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    void add(const char *name, const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        parts.push_back({name, std::vector<uint8_t>(b, b + n)});
    }
};

std::vector<uint32_t> g_pixels(VDP2_PICTURE_PIXELS);

capture capture_of(saturn *m) {
    capture c;
    c.add("high work RAM", m->wram_high, WRAM_SIZE);
    c.add("low work RAM", m->wram_low, WRAM_SIZE);
    c.add("VDP1 VRAM", m->vdp1_vram, VDP1_VRAM_SIZE);
    c.add("VDP1 framebuffers", m->vdp1_fb, VDP1_FB_SIZE);
    c.add("VDP2 VRAM", m->vdp2_vram, VDP2_VRAM_SIZE);
    c.add("colour RAM", m->vdp2_cram, VDP2_CRAM_SIZE);
    c.add("VDP2 registers", m->vdp2.vdp2_regs, sizeof m->vdp2.vdp2_regs);
    c.add("sound RAM", m->sound_ram, SOUND_RAM_SIZE);
    c.add("SCSP registers", m->scsp.scsp_regs, sizeof m->scsp.scsp_regs);
    c.add("backup RAM", m->backup_ram, BACKUP_RAM_SIZE);
    c.add("master registers", m->master.r, sizeof m->master.r);
    c.add("master PC", &m->master.pc, 4);
    c.add("slave registers", m->slave.r, sizeof m->slave.r);
    std::vector<uint32_t> sound;
    for (uint32_t k = m->scsp.audio_read; k != m->scsp.audio_write; k++)
        sound.push_back(m->scsp.audio_ring[k % AUDIO_RING_FRAMES]);
    m->scsp.audio_read = m->scsp.audio_write;
    c.add("sound made", sound.data(), sound.size() * 4);
    int w = 0, h = 0;
    saturn_render(m, g_pixels.data(), &w, &h);
    c.add("picture", g_pixels.data(), size_t(w) * size_t(h) * 4);
    const int size[2] = {w, h};
    c.add("picture size", size, sizeof size);
    return c;
}

void expect_same(const capture &a, const capture &b) {
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < a.parts.size(); i++) {
        const auto &x = a.parts[i].second, &y = b.parts[i].second;
        if (x == y) continue;
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) at++;
        ADD_FAILURE() << a.parts[i].first << " differs from byte 0x" << std::hex << at << " (sizes "
                      << std::dec << x.size() << ", " << y.size() << ")";
    }
}

// Each machine's own record after the run: every field the record holds agrees.
void expect_same_records(saturn *a, saturn *b, const state_ident &id) {
    std::vector<uint8_t> ra, rb;
    saturn_state_write(a, &id, nullptr, 0, &ra);
    saturn_state_write(b, &id, nullptr, 0, &rb);
    if (ra == rb) return;
    size_t at = 0;
    while (at < ra.size() && at < rb.size() && ra[at] == rb[at]) at++;
    // The section the difference lies in.
    size_t pos = STATE_HEADER_SIZE;
    std::string tag = "header";
    while (pos + 8 <= ra.size()) {
        const uint32_t len =
            ra[pos + 4] | ra[pos + 5] << 8 | ra[pos + 6] << 16 | uint32_t(ra[pos + 7]) << 24;
        if (at < pos + 8 + len + 4) {
            tag = std::string(reinterpret_cast<const char *>(&ra[pos]), 4);
            at -= pos + 8;
            break;
        }
        pos += 8 + len + 4;
    }
    ADD_FAILURE() << "the records differ in section " << tag << " at payload byte " << at;
}

// ---- the kit programs ---------------------------------------------------------------

struct kit_run {
    const mkit::program_case *c;
    int save_at; // frames before the save
};

// The program recompiled into a module of its own, built once per process into a
// folder kept for the run; empty when the build failed (the test says why).
std::string module_folder(const mkit::program_case &c, const mkit::program &p) {
    static temp_dir dir;
    static std::map<std::string, std::string> built;
    if (auto it = built.find(c.name); it != built.end()) return it->second;
    img im;
    img_init(&im);
    img_add(&im, c.name, p.base, p.bin.data(), uint32_t(p.bin.size()));
    analysis an;
    an_init(&an, &im);
    an_add_entry(&an, p.base, SRC_ENTRY);
    for (const char *hint : {"slave_entry", "slave_main"})
        if (uint32_t a = p.symbol(hint)) an_add_entry(&an, a, SRC_HINT);
    an_run(&an);
    rt_dispatch scratch;
    rt_dispatch_init(&scratch);
    cg_stats st;
    std::string err;
    const std::string folder = dir / c.name;
    const bool ok = sh2kit_recompile(&an, folder, c.name, &scratch, &st, &err);
    rt_dispatch_free(&scratch);
    an_free(&an);
    img_free(&im);
    EXPECT_TRUE(ok) << c.name << ": " << err;
    return built[c.name] = ok ? folder : "";
}

void load_module(saturn *m, const std::string &folder, const char *name) {
    char msg[512] = "";
    ASSERT_TRUE(rt_load_module(&m->dispatch, folder.c_str(), name, "", msg, sizeof msg)) << msg;
}

// Saves taken while the DSP's DMA was under way.
int g_busy_saves = 0;

// Runs a program for save_at frames, saves, runs on to frames + 2; a second machine
// loads the record and runs the same frames. With a module folder, both machines run
// the program's recompiled code.
void kit_identity(const mkit::program_case &c, int save_at, const std::string &modules) {
    const mkit::program &p = mkit::build(c.name, c.extra);
    const int total = c.frames + 2;
    state_ident id;
    state_ident_set(&id, "", "");
    mkit::machine a;
    if (!modules.empty()) load_module(a.m, modules, c.name);
    mkit::start(a.m, p);
    mkit::run_frames(a.m, save_at);
    std::vector<uint8_t> record;
    saturn_state_write(a.m, &id, nullptr, 0, &record);
    if (a->scu.dsp.dma_left > 0) g_busy_saves++;
    a->scsp.audio_read = a->scsp.audio_write; // a loaded machine starts with no sound made
    mkit::run_frames(a.m, total - save_at);

    mkit::machine b;
    if (!modules.empty()) load_module(b.m, modules, c.name);
    char err[256] = "";
    ASSERT_TRUE(saturn_state_read(b.m, &id, record.data(), record.size(), err, sizeof err)) << err;
    mkit::run_frames(b.m, total - save_at);
    expect_same_records(a.m, b.m, id);
    expect_same(capture_of(a.m), capture_of(b.m));
    if (!modules.empty()) {
        EXPECT_GT(b->dispatch.calls, 0u) << "recompiled code ran";
        return; // the programs' expected results are the interpreter's timing
    }
    if (!c.host) return;
    // The program reached its results on the loaded machine, as on the first.
    std::vector<uint32_t> want(256, 0); // the host side writes its whole result area
    c.host(want.data());
    want.resize(size_t(c.words));
    EXPECT_EQ(want, mkit::results(b.m, p, c.words));
}

// Saved after each of its frames (a DMA's end still to be told, a DSP program
// running, the slave mid-handshake, a timer counting), every device program ends the
// same on the loaded machine, interpreted and recompiled.
TEST(state_identity, kit_programs_saved_at_every_frame) {
    for (const mkit::program_case &c : mkit::DEVICE_PROGRAMS)
        for (int at = 0; at <= c.frames; at++) {
            SCOPED_TRACE(std::string(c.name) + " saved after frame " + std::to_string(at));
            kit_identity(c, at, "");
        }
}

// A DSP program that never ends, its DMA under way at frame boundaries: saved after
// each of several frames, the loaded machine goes on exactly as the first.
TEST(state_identity, saved_while_a_dsp_dma_is_under_way) {
    static const mkit::program_case c = {"state_dsp_dma", nullptr, 2, 6, {}};
    for (int at = 1; at <= c.frames; at++) {
        SCOPED_TRACE("saved after frame " + std::to_string(at));
        kit_identity(c, at, "");
    }
    EXPECT_GT(g_busy_saves, 0) << "no save fell while the DSP's DMA was under way";
}

TEST(state_identity, recompiled_kit_programs_saved_at_every_frame) {
    for (const mkit::program_case &c : mkit::DEVICE_PROGRAMS) {
        const std::string folder = module_folder(c, mkit::build(c.name, c.extra));
        if (folder.empty()) continue;
        for (int at = 0; at <= c.frames; at++) {
            SCOPED_TRACE(std::string(c.name) + " recompiled, saved after frame " +
                         std::to_string(at));
            kit_identity(c, at, folder);
        }
    }
}

// ---- refusals ------------------------------------------------------------------------

uint32_t get32(const std::vector<uint8_t> &d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
void put32(std::vector<uint8_t> *d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*d)[at + i] = uint8_t(v >> (8 * i));
}
// Offset of a section's payload, or 0.
size_t section_payload(const std::vector<uint8_t> &d, const char *tag) {
    for (size_t pos = STATE_HEADER_SIZE; pos + 8 <= d.size(); pos += 8 + get32(d, pos + 4) + 4)
        if (!memcmp(&d[pos], tag, 4)) return pos + 8;
    return 0;
}
// Changes a payload byte and gives the section its right CRC again: a record that
// is whole but holds a value no machine can.
void poke_sealed(std::vector<uint8_t> *d, const char *tag, size_t at, uint8_t v) {
    const size_t p = section_payload(*d, tag);
    ASSERT_NE(0u, p) << tag;
    const uint32_t len = get32(*d, p - 4);
    (*d)[p + at] = v;
    put32(d, p + len, state_crc32(0, d->data() + p, len));
}

struct refusal {
    const char *what;
    void (*spoil)(std::vector<uint8_t> *d, state_ident *id);
    const char *message;
};

const refusal REFUSALS[] = {
    {"an empty file", [](std::vector<uint8_t> *d, state_ident *) { d->clear(); }, "empty file"},
    {"another kind of file",
     [](std::vector<uint8_t> *d, state_ident *) { memcpy(d->data(), "\x89PNG\r\n\x1a\n", 8); },
     "not a vell machine record"},
    {"another format version",
     [](std::vector<uint8_t> *d, state_ident *) {
         put32(d, 8, STATE_FORMAT_VERSION + 1);
         put32(d, 84, state_crc32(0, d->data(), 84));
     },
     "record of format version 2 (vell 0.2.0); this vell reads version 1"},
    {"another format version with a line break in its version text",
     [](std::vector<uint8_t> *d, state_ident *) {
         put32(d, 8, 7);
         memcpy(d->data() + 12, "9\n9", 3);
         put32(d, 84, state_crc32(0, d->data(), 84));
     },
     "record of format version 7 (vell 9?9.0); this vell reads version 1"},
    {"another disc",
     [](std::vector<uint8_t> *, state_ident *id) { state_ident_set(id, "sample", "0123abcd"); },
     "record of another disc (kit, data track 5a5a5a5a5a5a...)"},
    {"a flipped byte in the header", [](std::vector<uint8_t> *d, state_ident *) { (*d)[20] ^= 1; },
     "damaged record (its header's CRC does not match)"},
    {"a flipped byte in work RAM",
     [](std::vector<uint8_t> *d, state_ident *) {
         (*d)[section_payload(*d, "WRAM") + 1234] ^= 0x40;
     },
     "damaged record (section WRAM fails its CRC)"},
    {"a record cut in its header", [](std::vector<uint8_t> *d, state_ident *) { d->resize(40); },
     "truncated record (in its header)"},
    {"a record cut in a section",
     [](std::vector<uint8_t> *d, state_ident *) { d->resize(section_payload(*d, "CDBL") + 100); },
     "truncated record (in section CDBL)"},
    {"a record without its last section",
     [](std::vector<uint8_t> *d, state_ident *) { d->resize(section_payload(*d, "BKUP") - 8); },
     "truncated record (no section BKUP)"},
    {"a third framebuffer",
     [](std::vector<uint8_t> *d, state_ident *) { poke_sealed(d, "VDP1", 0, 2); },
     "damaged record (section VDP1: the draw framebuffer)"},
    {"a flag that is neither set nor clear",
     [](std::vector<uint8_t> *d, state_ident *) { poke_sealed(d, "MACH", 0, 7); },
     "damaged record (section MACH: a flag)"},
    {"a partition longer than the buffer",
     [](std::vector<uint8_t> *d, state_ident *) {
         // cd_part_count[0] follows the drive, filters, slot flags and slot FADs.
         const size_t drive =
             2 + 2 + 8 + 8 + 1 + 4 + 4 + 1 + 4 + 4 + 4 + 1 + 4 + CDDA_RING_FRAMES * 4 + 4 + 4;
         const size_t at = drive + 3 + CD_FILTERS * 17 + CD_SLOTS * 5;
         poke_sealed(d, "CDBL", at + 1, 0x10); // 4096 sectors
     },
     "damaged record (section CDBL: a partition's sector count)"},
};

// Each spoilt record is refused with its message, and the machine it was offered to
// goes on as if nothing had been offered.
TEST(state_refusal, each_damage_has_its_message_and_changes_nothing) {
    const mkit::program &p = mkit::build("dma_end", {"irq.s"});
    state_ident id;
    state_ident_set(&id, "kit", "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    mkit::machine other;
    mkit::start(other.m, p);
    mkit::run_frames(other.m, 2);
    std::vector<uint8_t> good;
    saturn_state_write(other.m, &id, nullptr, 0, &good);

    for (const refusal &r : REFUSALS) {
        SCOPED_TRACE(r.what);
        mkit::machine m;
        mkit::start(m.m, p);
        mkit::run_frames(m.m, 1);
        std::vector<uint8_t> before, after;
        saturn_state_write(m.m, &id, nullptr, 0, &before);
        std::vector<uint8_t> d = good;
        state_ident asked = id;
        r.spoil(&d, &asked);
        char err[256] = "";
        EXPECT_FALSE(saturn_state_read(m.m, &asked, d.data(), d.size(), err, sizeof err));
        EXPECT_STREQ(r.message, err);
        EXPECT_EQ(nullptr, strchr(err, '\n'));
        saturn_state_write(m.m, &id, nullptr, 0, &after);
        EXPECT_TRUE(before == after) << "the machine changed";
    }
}

// The file: written through ".tmp" and renamed; its header as the format says, with a
// CRC zlib agrees with; loaded back through its path; a missing file named.
TEST(state_file, written_through_tmp_with_a_header_zlib_agrees_with) {
    temp_dir dir;
    const mkit::program &p = mkit::build("divu");
    mkit::machine a;
    mkit::start(a.m, p);
    mkit::run_frames(a.m, 2);
    state_ident id;
    state_ident_set(&id, "usa", "00112233445566778899aabbccddeeff00112233");
    std::vector<uint32_t> pixels(320 * 224, 0xFF102030u);
    state_thumb thumb;
    state_thumb_from(pixels.data(), 320, 224, &thumb);
    static std::string renamed_from;
    g_fs_before_rename = [](const char *from, const char *) { renamed_from = from; };
    char err[256] = "";
    const std::string path = dir / "states/slot1.state";
    ASSERT_TRUE(saturn_state_save(a.m, &id, &thumb, 1700000000, path.c_str(), err, sizeof err))
        << err;
    g_fs_before_rename = nullptr;
    EXPECT_EQ(path + ".tmp", renamed_from);
    EXPECT_FALSE(testkit::exists(path + ".tmp"));

    const std::string data = testkit::read_file(path);
    ASSERT_GE(data.size(), STATE_HEADER_SIZE);
    EXPECT_EQ("VELLSTAT", data.substr(0, 8));
    EXPECT_EQ(std::string("\1\0\0\0", 4), data.substr(8, 4));
    EXPECT_EQ("0.2.0", std::string(data.c_str() + 12));
    EXPECT_EQ("usa", std::string(data.c_str() + 28));
    EXPECT_EQ(id.disc_sha1, data.substr(44, 40));
    const std::string crc =
        testkit::shell("python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                       "print(zlib.crc32(d[:84]) == int.from_bytes(d[84:88],'little'))\" '" +
                       path + "'");
    EXPECT_EQ("True\n", crc);

    state_info info;
    ASSERT_TRUE(saturn_state_peek_file(path.c_str(), &info, err, sizeof err)) << err;
    EXPECT_EQ(1700000000u, info.saved_at);
    EXPECT_EQ(2u, info.frame);
    ASSERT_TRUE(info.has_thumb);
    EXPECT_EQ(0x10, info.thumb.rgb[0]);
    EXPECT_EQ(0x30, info.thumb.rgb[sizeof info.thumb.rgb - 1]);

    mkit::machine b;
    ASSERT_TRUE(saturn_state_load(b.m, &id, path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(2u, b->frame);
    const std::string missing = dir / "states/slot2.state";
    EXPECT_FALSE(saturn_state_load(b.m, &id, missing.c_str(), err, sizeof err));
    EXPECT_EQ(missing + ": no such file", std::string(err));
}

// After a load every recompiled function checks its code again: the code epoch moves.
TEST(state_load, starts_a_new_code_check_epoch) {
    const mkit::program &p = mkit::build("divu");
    mkit::machine a;
    mkit::start(a.m, p);
    state_ident id;
    state_ident_set(&id, "", "");
    std::vector<uint8_t> record;
    saturn_state_write(a.m, &id, nullptr, 0, &record);
    const int32_t before = rt_epoch();
    char err[256] = "";
    ASSERT_TRUE(saturn_state_read(a.m, &id, record.data(), record.size(), err, sizeof err)) << err;
    EXPECT_NE(before, rt_epoch());
}

// ---- rewind ---------------------------------------------------------------------------

// Pushed after every frame, the ring goes back through the same moments in reverse,
// each one exactly; a budget smaller than the differences keeps only the newest ones.
TEST(state_ring, goes_back_through_every_moment_in_reverse) {
    const mkit::program &p = mkit::build("timer1", {"irq.s"});
    state_ident id;
    state_ident_set(&id, "", "");
    mkit::machine a;
    mkit::start(a.m, p);
    state_ring ring;
    state_ring_init(&ring, size_t(64) << 20);
    std::vector<std::vector<uint8_t>> moments;
    for (int f = 0; f < 12; f++) {
        mkit::run_frames(a.m, 1);
        moments.emplace_back();
        saturn_state_write(a.m, &id, nullptr, 0, &moments.back());
        state_ring_push(&ring, a.m);
    }
    EXPECT_EQ(11u, state_ring_depth(&ring));
    // The differences are far smaller than the records.
    EXPECT_LT(ring.used, moments[0].size());
    for (int f = 10; f >= 0; f--) {
        SCOPED_TRACE("back to frame " + std::to_string(f + 1));
        ASSERT_TRUE(state_ring_pop(&ring, a.m));
        std::vector<uint8_t> now;
        saturn_state_write(a.m, &id, nullptr, 0, &now);
        EXPECT_TRUE(now == moments[size_t(f)]);
    }
    std::vector<uint8_t> before, after;
    saturn_state_write(a.m, &id, nullptr, 0, &before);
    EXPECT_FALSE(state_ring_pop(&ring, a.m)) << "nothing older is kept";
    saturn_state_write(a.m, &id, nullptr, 0, &after);
    EXPECT_TRUE(before == after);

    // Going on from a moment gone back to, and a budget of one difference.
    state_ring_init(&ring, 1);
    for (int f = 0; f < 5; f++) {
        mkit::run_frames(a.m, 1);
        state_ring_push(&ring, a.m);
    }
    EXPECT_EQ(0u, state_ring_depth(&ring));
    EXPECT_FALSE(state_ring_pop(&ring, a.m));
}

} // namespace

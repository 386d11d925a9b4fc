// Helpers of the SCSP tests: a machine, slot set-up, sample capture and the numpy
// measurements of tests/sound/measure.py.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/bytes.h"
#include "saturn/saturn.h"
#include "sound/scsp.h"
#include "testkit.h"

namespace scspkit {

struct machine {
    saturn *m = saturn_create();
    machine() { EXPECT_NE(m, nullptr); }
    ~machine() { saturn_destroy(m); }
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
};

inline void wr(saturn *m, uint32_t r, uint16_t v) { scsp_write16(m, r, v, 0xFFFF); }
inline void slot_wr(saturn *m, int slot, uint32_t off, uint16_t v) {
    wr(m, static_cast<uint32_t>(slot) * SCSP_SLOT_BYTES + off, v);
}

// A slot's set-up; the defaults play a 16-bit sample at one step per output
// sample, full level at once (AR 31 with KRS 15), held (D1R = D2R = 0), straight
// to both sides.
struct voice {
    uint32_t sa = 0x1000;
    uint16_t lsa = 0, lea = 64;
    int lpctl = 1;
    bool pcm8 = false;
    int ar = 31, d1r = 0, d2r = 0, dl = 0, rr = 31, krs = 15;
    bool lpslnk = false;
    int tl = 0;
    int mdl = 0, mdxsl = 0, mdysl = 0;
    int oct = 0, fns = 0;
    int lfof = 0, plfows = 0, plfos = 0, alfows = 0, alfos = 0;
    int isel = 0, imxl = 0;
    int disdl = 7, dipan = 0, efsdl = 0, efpan = 0;
};

inline void setup(saturn *m, int s, const voice &v) {
    slot_wr(m, s, 0x00, static_cast<uint16_t>((v.lpctl << 5) | (v.pcm8 ? 0x10 : 0) | ((v.sa >> 16) & 15)));
    slot_wr(m, s, 0x02, static_cast<uint16_t>(v.sa));
    slot_wr(m, s, 0x04, v.lsa);
    slot_wr(m, s, 0x06, v.lea);
    slot_wr(m, s, 0x08, static_cast<uint16_t>(v.d2r << 11 | v.d1r << 6 | v.ar));
    slot_wr(m, s, 0x0A, static_cast<uint16_t>((v.lpslnk ? 0x4000 : 0) | v.krs << 10 | v.dl << 5 | v.rr));
    slot_wr(m, s, 0x0C, static_cast<uint16_t>(v.tl));
    slot_wr(m, s, 0x0E, static_cast<uint16_t>(v.mdl << 12 | v.mdxsl << 6 | v.mdysl));
    slot_wr(m, s, 0x10, static_cast<uint16_t>((v.oct & 15) << 11 | v.fns));
    slot_wr(m, s, 0x12, static_cast<uint16_t>(v.lfof << 10 | v.plfows << 8 | v.plfos << 5 | v.alfows << 3 | v.alfos));
    slot_wr(m, s, 0x14, static_cast<uint16_t>(v.isel << 3 | v.imxl));
    slot_wr(m, s, 0x16, static_cast<uint16_t>(v.disdl << 13 | v.dipan << 8 | v.efsdl << 5 | v.efpan));
}

// Key on (or off) the listed slots through KYONB and one KYONEX.
inline void key(saturn *m, std::initializer_list<int> slots, bool on) {
    for (int s : slots) {
        uint16_t w = m->scsp.scsp_regs[(static_cast<uint32_t>(s) * SCSP_SLOT_BYTES) >> 1];
        slot_wr(m, s, 0x00, static_cast<uint16_t>(on ? (w | SCSP_KYONB) : (w & ~SCSP_KYONB)));
    }
    uint16_t w0 = m->scsp.scsp_regs[0];
    wr(m, 0x00, static_cast<uint16_t>(w0 | SCSP_KYONEX));
}

inline void put_samples(saturn *m, uint32_t addr, const std::vector<int16_t> &s) {
    for (size_t i = 0; i < s.size(); i++) put_be16(m->sound_ram + addr + 2 * i, static_cast<uint16_t>(s[i]));
}
inline std::vector<int16_t> sine(int n, double amp) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * i / n)));
    return v;
}

struct frame {
    int16_t l, r;
};
// Runs n output samples (one per line at 44100 lines per second) and takes them
// from the output ring.
inline std::vector<frame> capture(saturn *m, int n) {
    std::vector<frame> out;
    for (int i = 0; i < n; i++) {
        scsp_run_line(m, 44100.0);
        int16_t lr[2];
        while (scsp_audio_take(m, lr, 1)) out.push_back({lr[0], lr[1]});
    }
    return out;
}

// Runs measure.py on the frames; returns its numbers.
inline std::vector<double> measure(const std::vector<frame> &f, const std::string &what) {
    testkit::temp_dir dir;
    std::string raw(reinterpret_cast<const char *>(f.data()), f.size() * sizeof(frame));
    testkit::write_file(dir / "out.raw", raw);
    int status = 0;
    std::string out = testkit::shell("/usr/bin/python3 " + std::string(VELL_SOURCE_DIR) +
                                         "/tests/sound/measure.py " + (dir / "out.raw") + " " + what,
                                     &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<double> v;
    std::istringstream in(out);
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

} // namespace scspkit

// Small cue/bin discs for chdman to turn into CHDs: Mode 1 data sectors with
// correct sync, header, EDC and ECC (so chdman strips and the reader rebuilds
// them), and CD audio tracks, one BINARY file per track.
#pragma once
#include "testkit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace chd_fixture {

// ---- Mode 1 sector ----------------------------------------------------------

inline uint32_t edc(const uint8_t *p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int b = 0; b < 8; b++) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
    }
    return c;
}

inline uint8_t gf_mul2(uint8_t a) {
    return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
}

// Reed-Solomon parity over GF(2^8) (x^8 + x^4 + x^3 + x^2 + 1): for each of
// `count` code words of `len` bytes (taken from the sector at offset 12 with a
// stride), the two parity bytes p0, p1 make sum(d) + p0 + p1 = 0 and
// sum(d_i * a^(len + 1 - i)) + p0 * a + p1 = 0.
inline void parity(uint8_t *s, int count, int len, int stride, int step, uint8_t *out) {
    const int size = count * len;
    for (int w = 0; w < count; w++) {
        int idx = (w >> 1) * stride + (w & 1);
        uint8_t sum = 0, weighted = 0; // weighted = Horner over the data, times a^2 at the end
        for (int k = 0; k < len; k++) {
            uint8_t v = s[12 + idx];
            idx += step;
            if (idx >= size) idx -= size;
            sum ^= v;
            weighted = gf_mul2(weighted) ^ v;
        }
        weighted = gf_mul2(gf_mul2(weighted));
        // Solve p0 + p1 = sum, a*p0 + p1 = weighted: (a + 1) p0 = weighted + sum.
        uint8_t rhs = weighted ^ sum, p0 = 0;
        for (int x = 0; x < 256; x++)
            if ((gf_mul2(uint8_t(x)) ^ uint8_t(x)) == rhs) p0 = uint8_t(x);
        out[w] = p0;
        out[w + count] = p0 ^ sum;
    }
}

inline uint8_t bcd(int v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}

inline void mode1_sector(uint8_t *s, int64_t lba, const uint8_t *user) {
    std::memset(s, 0, 2352);
    std::memset(s + 1, 0xFF, 10);
    int64_t fad = lba + 150;
    s[12] = bcd(int(fad / 4500));
    s[13] = bcd(int(fad / 75 % 60));
    s[14] = bcd(int(fad % 75));
    s[15] = 1;
    std::memcpy(s + 16, user, 2048);
    uint32_t e = edc(s, 2064);
    for (int i = 0; i < 4; i++) s[2064 + i] = uint8_t(e >> (8 * i));
    parity(s, 86, 24, 2, 86, s + 2076);
    parity(s, 52, 43, 86, 88, s + 2248);
}

// ---- discs --------------------------------------------------------------------

struct track_spec {
    bool audio;
    int sectors; // from INDEX 01
    int pregap;  // sectors of INDEX 00 before INDEX 01 in the same file (0: none)
};

struct disc_files {
    std::string cue;               // path of the cue sheet
    std::vector<std::string> bins; // one per track
    std::vector<std::string> data; // the bins' bytes
};

// User data: half text-like (compresses), half noise (does not).
inline void user_bytes(uint8_t *u, int64_t lba, std::mt19937 &rng) {
    if (lba % 3 == 2) {
        for (int i = 0; i < 2048; i++) u[i] = uint8_t(rng());
    } else {
        const char *words[] = {"SEGA SEGASATURN ", "track ", "KRAVELTON ", "0123 ", "\n"};
        int at = 0;
        while (at < 2048) {
            const char *w = words[rng() % 5];
            for (const char *p = w; *p && at < 2048; p++) u[at++] = uint8_t(*p);
        }
    }
}

// Little-endian stereo 16-bit audio: tones with a little noise, and silence at
// the start of every track.
inline void audio_sector(uint8_t *s, int64_t n, int track, std::mt19937 &rng) {
    for (int i = 0; i < 588; i++) {
        int64_t t = n * 588 + i;
        int16_t l = 0, r = 0;
        if (n >= 10) {
            l = int16_t(9000 * std::sin(double(t) * 0.01 * track) + int(rng() % 64) - 32);
            r = int16_t(7000 * std::sin(double(t) * 0.017) + int(rng() % 64) - 32);
        }
        s[4 * i] = uint8_t(l), s[4 * i + 1] = uint8_t(uint16_t(l) >> 8);
        s[4 * i + 2] = uint8_t(r), s[4 * i + 3] = uint8_t(uint16_t(r) >> 8);
    }
}

inline std::string msf(int sectors) {
    char b[16];
    snprintf(b, sizeof b, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return b;
}

// Writes "<name>.cue" and "<name> (Track NN).bin" files into dir.
inline disc_files make_disc(const std::string &dir, const std::string &name,
                            const std::vector<track_spec> &tracks, unsigned seed = 1) {
    disc_files d;
    std::mt19937 rng(seed);
    std::string cue;
    int64_t lba = 0;
    for (size_t t = 0; t < tracks.size(); t++) {
        const track_spec &ts = tracks[t];
        char bin[256];
        snprintf(bin, sizeof bin, "%s (Track %02d).bin", name.c_str(), int(t + 1));
        std::string bytes;
        int total = ts.pregap + ts.sectors;
        std::vector<uint8_t> s(2352);
        uint8_t user[2048];
        for (int i = 0; i < total; i++, lba++) {
            if (ts.audio) {
                audio_sector(s.data(), i, int(t + 1), rng);
            } else {
                user_bytes(user, lba, rng);
                mode1_sector(s.data(), lba, user);
            }
            bytes.append(reinterpret_cast<char *>(s.data()), 2352);
        }
        testkit::write_file(dir + "/" + bin, bytes);
        d.bins.push_back(dir + "/" + bin);
        d.data.push_back(bytes);
        cue += "FILE \"" + std::string(bin) + "\" BINARY\n";
        char line[64];
        snprintf(line, sizeof line, "  TRACK %02d %s\n", int(t + 1),
                 ts.audio ? "AUDIO" : "MODE1/2352");
        cue += line;
        if (ts.pregap)
            cue += "    INDEX 00 00:00:00\n    INDEX 01 " + msf(ts.pregap) + "\n";
        else
            cue += "    INDEX 01 00:00:00\n";
    }
    d.cue = dir + "/" + name + ".cue";
    testkit::write_file(d.cue, cue);
    return d;
}

// chdman createcd; returns the CHD path ("" on failure, with the output in *log).
inline std::string chdman(const disc_files &d, const std::string &out, const std::string &codecs,
                          int hunk_bytes, std::string *log = nullptr) {
    int status = -1;
    std::string cmd = "chdman createcd -f -i \"" + d.cue + "\" -o \"" + out + "\" -c " + codecs +
                      " -hs " + std::to_string(hunk_bytes) + " 2>&1";
    std::string o = testkit::shell(cmd, &status);
    if (log) *log = cmd + "\n" + o;
    return status == 0 ? out : "";
}

} // namespace chd_fixture

// FLAC decoder against streams written by the flac encoder.
#include "disc/flac.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace testkit;

namespace {

enum signal { RANDOM, SILENT, STRUCTURED, LEFT_SIDE, RIGHT_SIDE, MID_SIDE };
const char *SIGNAL_NAMES[] = {"random",    "silent",     "structured",
                              "left-side", "right-side", "mid-side"};

// Two channels of equal length, each sample a signed value that fits in `bits` bits.
struct pcm {
    int bits;
    std::vector<int32_t> left, right;
};

// Stereo samples of `bits` bits shaped so that the encoder's stereo search picks
// each channel assignment: unrelated noise (independent), a smooth left with a
// right close to it (left/side) or the reverse (right/side), a smooth sum with a
// noisy difference (mid/side).
pcm make_pcm(signal kind, int bits, size_t n, unsigned seed) {
    pcm p{bits, std::vector<int32_t>(n), std::vector<int32_t>(n)};
    std::mt19937 rng(seed);
    // Largest positive sample: 127 at 8 bits, 32767 at 16, 8388607 at 24.
    const int32_t top = (1 << (bits - 1)) - 1;
    auto noise = [&](int32_t amp) {
        // Uniform value in [-amp, amp]: 2*amp+1 outcomes shifted down by amp; an amplitude of zero
        // gives 0 without drawing from rng.
        return amp ? int32_t(rng() % uint32_t(2 * amp + 1)) - amp : 0;
    };
    // Keeps sums of the smooth signal and noise inside [-top-1, top].
    auto clamp = [&](int64_t v) { return int32_t(v < -top - 1 ? -top - 1 : v > top ? top : v); };
    for (size_t i = 0; i < n; i++) {
        double t = double(i);
        int32_t smooth =
            int32_t(top * 0.6 * std::sin(t * 0.013) + top * 0.2 * std::sin(t * 0.0021));
        // Noise amplitude of about top/400 and at least 1: 81 at 16 bits, while at 8 bits 127/400
        // is 0 and the floor of 1 applies.
        int32_t small = std::max(1, top / 400);
        switch (kind) {
        case RANDOM: p.left[i] = noise(top), p.right[i] = noise(top); break;
        case SILENT: break;
        case STRUCTURED:
            p.left[i] = clamp(smooth + noise(small));
            p.right[i] = clamp(int32_t(top * 0.5 * std::sin(t * 0.031)) + noise(small));
            break;
        case LEFT_SIDE:
            p.left[i] = smooth;
            p.right[i] = clamp(int64_t(smooth) + noise(small));
            break;
        case RIGHT_SIDE:
            p.right[i] = smooth;
            p.left[i] = clamp(int64_t(smooth) + noise(small));
            break;
        // Left plus right is twice smooth/2 and left minus right is 2*d, so the sum is smooth and
        // the difference is noise.
        case MID_SIDE: {
            int32_t d = noise(top / 4);
            p.left[i] = clamp(int64_t(smooth / 2) + d);
            p.right[i] = clamp(int64_t(smooth / 2) - d);
            break;
        }
        }
    }
    return p;
}

// Little-endian interleaved raw PCM as the encoder reads it.
std::string raw_bytes(const pcm &p) {
    std::string s;
    // 1, 2 or 3 bytes per sample, low byte first; the value -2 at 16 bits is written as 0xFE 0xFF.
    int nbytes = p.bits / 8;
    for (size_t i = 0; i < p.left.size(); i++)
        for (int32_t v : {p.left[i], p.right[i]})
            for (int b = 0; b < nbytes; b++) s.push_back(char(uint32_t(v) >> (8 * b)));
    return s;
}

// What the decoder must write: 16-bit big-endian, scaled from the source size.
std::vector<uint8_t> expected(const pcm &p) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.left.size(); i++)
        for (int32_t v : {p.left[i], p.right[i]}) {
            // 8-bit values are multiplied by 256 and 24-bit values shifted right by 8, which
            // rounds toward minus infinity: -1 at 24 bits stays -1 and is written as 0xFF 0xFF.
            int32_t s = p.bits < 16 ? v * (1 << (16 - p.bits)) : v >> (p.bits - 16);
            out.push_back(uint8_t(s >> 8));
            out.push_back(uint8_t(s));
        }
    return out;
}

// The frames of a .flac file: everything after the marker and metadata blocks.
std::vector<uint8_t> frames_of(const std::string &file) {
    EXPECT_EQ(file.substr(0, 4), "fLaC");
    size_t at = 4;
    // Each metadata block has a 4-byte header: bit 7 of the first byte marks the last block, then
    // a 24-bit big-endian length follows.
    for (;;) {
        // A header running past the end gives no frames, which the callers treat as an encoding
        // failure.
        if (at + 4 > file.size()) return {};
        uint8_t head = uint8_t(file[at]);
        size_t len = size_t(uint8_t(file[at + 1])) << 16 | size_t(uint8_t(file[at + 2])) << 8 |
                     uint8_t(file[at + 3]);
        at += 4 + len;
        if (head & 0x80) break;
    }
    return std::vector<uint8_t>(file.begin() + long(at), file.end());
}

std::vector<uint8_t> encode(const temp_dir &dir, const pcm &p, int channels, int block, int rate,
                            const std::string &opts) {
    std::string raw = raw_bytes(p);
    // Keeps the first half of the interleaved bytes, so the mono stream has as many samples as p
    // has stereo frames, alternating its left and right values.
    if (channels == 1) raw = raw.substr(0, raw.size() / 2);
    write_file(dir / "in.raw", raw);
    int status = -1;
    // --lax lets the encoder accept block sizes, sample rates and LPC orders outside the
    // streamable subset; 2>&1 puts error text into the returned output for the failure message.
    std::string cmd = "flac -s -f --lax --force-raw-format --endian=little --sign=signed"
                      " --channels=" +
                      std::to_string(channels) + " --bps=" + std::to_string(p.bits) +
                      " --sample-rate=" + std::to_string(rate) + " -b " + std::to_string(block) +
                      " " + opts + " -o " + dir / "out.flac" + " " + dir / "in.raw" + " 2>&1";
    std::string out = shell(cmd, &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return frames_of(read_file(dir / "out.flac"));
}

struct flac_case {
    signal kind;
    int bits;
    int block;
    int rate;
    const char *opts;
};

std::vector<flac_case> cases() {
    // Seven blocks, six rates and five option sets cycle with k, so their combinations vary across
    // the 18 cases; for example k = 7 (16-bit silent) gets block 192, rate 44101 and "-m -l 0 -e".
    const int blocks[] = {192, 576, 1152, 4096, 4608, 1000, 588};
    const int rates[] = {44100, 44101, 50000, 96000, 100000, 655350};
    const char *opts[] = {"-m -8", "-m -l 32", "-m -l 0 -e", "-m -5", "--no-mid-side -l 12"};
    std::vector<flac_case> v;
    int k = 0;
    for (int bits : {8, 16, 24})
        for (signal s : {RANDOM, SILENT, STRUCTURED, LEFT_SIDE, RIGHT_SIDE, MID_SIDE}) {
            v.push_back({s, bits, blocks[k % 7], rates[k % 6], opts[k % 5]});
            k++;
        }
    v.push_back({STRUCTURED, 24, 4096, 44100, "-m -l 32 -e"}); // LPC order 32 on 24-bit data
    v.push_back({STRUCTURED, 16, 65535, 44100, "-m -8"});      // the largest frame
    return v;
}

} // namespace

TEST(FlacOracle, EncoderStreamsDecodeToTheInputScaledTo16Bits) {
    temp_dir dir;
    std::set<int> assignments;
    unsigned seed = 1;
    for (const flac_case &c : cases()) {
        // The 65535 case needs more than one frame, so it takes 70000 samples; 9000 gives every
        // other block size several frames and a shorter last one.
        const size_t n = c.block == 65535 ? 70000 : 9000;
        pcm p = make_pcm(c.kind, c.bits, n, seed++);
        std::vector<uint8_t> z = encode(dir, p, 2, c.block, c.rate, c.opts);
        std::string what = std::string(SIGNAL_NAMES[c.kind]) + " " + std::to_string(c.bits) +
                           "-bit, block " + std::to_string(c.block) + ", " + c.opts;
        ASSERT_FALSE(z.empty()) << what;
        // Two channels of two bytes per sample; the 0xEE fill shows up in the comparison if any
        // byte is left unwritten.
        std::vector<uint8_t> out(n * 4, 0xEE);
        int64_t used = vell_flac_decode(z.data(), z.size(), out.data(), uint32_t(n));
        // Decoding the whole stream must consume every frame byte.
        ASSERT_EQ(used, int64_t(z.size())) << what;
        // Each ordering of the enum indexes SIGNAL_NAMES, so the two lists must keep the same
        // order.
        ASSERT_TRUE(out == expected(p)) << what;

        // Frame by frame: each call ends right after one frame's footer.
        size_t at = 0, done = 0;
        while (done < n) {
            // The last frame holds what is left: 9000 samples in blocks of 4096 end with a frame
            // of 808.
            uint32_t want = uint32_t(std::min<size_t>(size_t(c.block), n - done));
            // The fourth byte of a frame header holds the channel assignment in its upper four
            // bits: 1 is independent stereo, 8 left/side, 9 right/side, 10 mid/side.
            assignments.insert(z[at + 3] >> 4);
            // Each call asks for exactly one frame's samples and must return that frame's byte
            // length so `at` lands on the next frame header.
            int64_t u = vell_flac_decode(z.data() + at, z.size() - at, out.data(), want);
            ASSERT_GT(u, 0) << what << " frame at " << at;
            at += size_t(u);
            done += want;
        }
        EXPECT_EQ(at, z.size()) << what;
    }
    EXPECT_EQ(assignments, (std::set<int>{1, 8, 9, 10})) << "every channel assignment was met";
}

TEST(FlacOracle, HunkOfEightCdFramesDecodesFromSeveralFramesAndStopsAtTheFooter) {
    temp_dir dir;
    // 4704 samples of four bytes are 18816 bytes, eight sectors of 2352, spread over five frames
    // of at most 1152 samples.
    pcm p = make_pcm(STRUCTURED, 16, 4704, 77);
    std::vector<uint8_t> z = encode(dir, p, 2, 1152, 44100, "-m -5");
    const size_t frames_end = z.size();
    // What follows the audio in a CD hunk (the subcode stream) must not be taken.
    z.insert(z.end(), {0x78, 0x9C, 0xFF, 0xFE, 0x00});
    std::vector<uint8_t> out(4704 * 4);
    // The result must be the frames' length, not the length including the appended bytes.
    EXPECT_EQ(vell_flac_decode(z.data(), z.size(), out.data(), 4704), int64_t(frames_end));
    EXPECT_TRUE(out == expected(p));
}

TEST(FlacOracle, FewerFramesThanWantedFails) {
    temp_dir dir;
    pcm p = make_pcm(STRUCTURED, 16, 3000, 3);
    std::vector<uint8_t> z = encode(dir, p, 2, 1152, 44100, "-5");
    std::vector<uint8_t> out(3001 * 4);
    // One sample more than the stream holds must fail, as must each prefix, including an empty one
    // and one that lacks only the last byte.
    EXPECT_EQ(vell_flac_decode(z.data(), z.size(), out.data(), 3001), -1);
    for (size_t keep : {size_t(0), size_t(3), z.size() / 2, z.size() - 1})
        EXPECT_EQ(vell_flac_decode(z.data(), keep, out.data(), 3000), -1) << keep;
}

TEST(FlacOracle, MonoStreamFails) {
    temp_dir dir;
    pcm p = make_pcm(STRUCTURED, 16, 2000, 4);
    // The stream is encoded with one channel, so the decoder must refuse it even though it holds
    // enough samples for the request.
    std::vector<uint8_t> z = encode(dir, p, 1, 576, 44100, "-5");
    std::vector<uint8_t> out(2000 * 4);
    EXPECT_EQ(vell_flac_decode(z.data(), z.size(), out.data(), 1000), -1);
}

TEST(FlacOracle, MissingSyncCodeFails) {
    std::vector<uint8_t> z = {0xFF, 0xF9, 0x69, 0x18, 0x00, 0x00};
    std::vector<uint8_t> out(64);
    EXPECT_EQ(vell_flac_decode(z.data(), z.size(), out.data(), 1), -1);
}

TEST(FlacOracle, CorruptFramesNeverReadOutsideTheirBuffers) {
    temp_dir dir;
    pcm p = make_pcm(MID_SIDE, 24, 5000, 9);
    std::vector<uint8_t> z = encode(dir, p, 2, 1152, 44100, "-m -8");
    std::vector<uint8_t> out(5000 * 4);
    // Flips bits at about 41 positions spread evenly over the stream.
    for (size_t at = 0; at < z.size(); at += z.size() / 41 + 1) {
        std::vector<uint8_t> bad = z;
        bad[at] ^= 0xA5;
        int64_t r = vell_flac_decode(bad.data(), bad.size(), out.data(), 5000);
        // A damaged frame may still decode, so only the bound on the returned count is checked.
        EXPECT_LE(r, int64_t(bad.size()));
    }
}

// A Rice code of 63 zero bits and a one that fills the whole bit buffer, with the
// input ending right after it: the decoder must skip all 64 bits without shifting
// by 64 (undefined behaviour, found by fuzzing).
TEST(FlacDamaged, RiceCodeFillingTheWholeBitBufferAtTheEnd) {
    const std::vector<uint8_t> in = {
        0xff, 0xf8, 0x60, 0x10, 0x00, 0x08, 0x00, 0x10, 0x00, 0x00, 0x20, 0x00,
        0x00, 0x20, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x10, 0x00, 0x00, 0x00,
        0x22, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::vector<uint8_t> out(9 * 4);
    EXPECT_EQ(vell_flac_decode(in.data(), in.size(), out.data(), 9), -1) << "no right channel";
}

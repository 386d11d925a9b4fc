// LZMA decoder against raw LZMA1 streams written by Python's lzma module.
#include "disc/lzma.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testkit;

namespace {

std::vector<uint8_t> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// For each input kind, property set and preset: "name.in" and "name.lz" (the raw
// stream, properties in the name), listed in list.txt as "name lc lp pb".
const char *ORACLE = R"PY(
import lzma, os, random, sys
out = sys.argv[1]
rnd = random.Random(6)
def structured(n):
    b = bytearray()
    while len(b) < n:
        k = rnd.randrange(4)
        if k == 0: b += rnd.randbytes(rnd.randrange(1, 200))
        elif k == 1: b += bytes([rnd.randrange(256)]) * rnd.randrange(1, 3000)
        elif k == 2 and len(b) > 1000: s = rnd.randrange(len(b) - 500); b += b[s:s + rnd.randrange(2, 500)]
        else: b += b"sector %d of track %d\n" % (rnd.randrange(99999), rnd.randrange(99))
    return bytes(b[:n])
def sector_like(n):
    # 2352-byte sectors: sync, header, text-ish user data, zeroed parity, like a CD hunk
    b = bytearray()
    i = 0
    while len(b) < n:
        s = bytearray(2352)
        s[1:11] = b"\xff" * 10
        s[12:16] = bytes([0, 2, i % 75, 1])
        s[16:2064] = structured(2048)
        b += s
        i += 1
    return bytes(b[:n])
inputs = {"one": b"z", "random": rnd.randbytes(50000), "silent": bytes(80000),
          "structured": structured(120000), "sectors": sector_like(8 * 2352)}
# liblzma accepts lc + lp <= 4 only
props = [(3, 0, 2), (0, 0, 0), (4, 0, 0), (0, 4, 4), (1, 3, 1), (4, 0, 4), (2, 2, 3)]
lines = []
for iname, data in inputs.items():
    for (lc, lp, pb) in props:
        for preset in (0, 6, 9 | lzma.PRESET_EXTREME):
            f = {"id": lzma.FILTER_LZMA1, "preset": preset, "lc": lc, "lp": lp, "pb": pb,
                 "dict_size": 1 << 16}
            z = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[f])
            name = "%s_%d%d%d_p%d" % (iname, lc, lp, pb, preset & 15)
            open(os.path.join(out, name + ".in"), "wb").write(data)
            open(os.path.join(out, name + ".lz"), "wb").write(z)
            lines.append("%s %d %d %d" % (name, lc, lp, pb))
open(os.path.join(out, "list.txt"), "w").write("\n".join(lines) + "\n")
)PY";

// One oracle case: its name, the lc, lp and pb given to the decoder, the original input and the
// raw compressed stream.
struct stream {
    std::string name;
    int lc, lp, pb;
    std::vector<uint8_t> in, lz;
};

// The oracle's streams, made once for all tests of this file.
const std::vector<stream> &streams() {
    // A function-local static runs the Python script only on the first call; the temp folder lives
    // only inside the lambda, so every file is read before it goes.
    static std::vector<stream> all = [] {
        std::vector<stream> v;
        temp_dir dir;
        write_file(dir / "oracle.py", ORACLE);
        int status = -1;
        std::string out = shell("python3 " + dir / "oracle.py" + " " + dir.path, &status);
        // A failing script is reported but not fatal; an empty list then fails the size check in
        // the first test.
        EXPECT_EQ(status, 0) << out;
        std::string list = read_file(dir / "list.txt");
        char name[128];
        int lc, lp, pb, used = 0;
        const char *p = list.c_str();
        // %n records how many characters were used, so p advances one line at a time; the loop
        // ends when fewer than four fields parse, as at the end of the list.
        while (sscanf(p, "%127s %d %d %d\n%n", name, &lc, &lp, &pb, &used) == 4) {
            p += used;
            v.push_back({name, lc, lp, pb, bytes(read_file(dir / (std::string(name) + ".in"))),
                         bytes(read_file(dir / (std::string(name) + ".lz")))});
        }
        return v;
    }();
    return all;
}

// Only the first src_len bytes of the stream are given, and dst's size is exactly the output
// length asked for; the tests expect 0 on success and -1 on failure.
int decode(const stream &s, std::vector<uint8_t> &dst, size_t src_len) {
    return vell_lzma_decode(s.lz.data(), src_len, dst.data(), dst.size(), s.lc, s.lp, s.pb);
}

} // namespace

TEST(LzmaOracle, EveryPropertySetAndPresetDecodesToTheInput) {
    // 5 inputs × 7 property sets × 3 presets gives 105 streams.
    ASSERT_GT(streams().size(), 100u);
    for (const stream &s : streams()) {
        // Filled with 0x5A so any byte the decoder never wrote differs from the input.
        std::vector<uint8_t> out(s.in.size(), 0x5A);
        ASSERT_EQ(decode(s, out, s.lz.size()), 0) << s.name;
        ASSERT_TRUE(out == s.in) << s.name;
    }
}

TEST(LzmaOracle, SameStreamDecodesAlikeWhateverTheDestinationHeld) {
    for (const stream &s : streams()) {
        // rfind at position 0 tests for a prefix: the structured input with lc 3, lp 0, pb 2, at
        // all three presets.
        if (s.name.rfind("structured_302", 0) != 0) continue;
        std::vector<uint8_t> a(s.in.size(), 0x00), b(s.in.size(), 0xFF);
        ASSERT_EQ(decode(s, a, s.lz.size()), 0);
        ASSERT_EQ(decode(s, b, s.lz.size()), 0);
        EXPECT_TRUE(a == b) << s.name;
    }
}

TEST(LzmaOracle, DestinationLargerThanTheStreamFails) {
    for (const stream &s : streams()) {
        if (s.name.find("_302_") == std::string::npos) continue;
        // Asking for one byte more than the stream holds returns -1.
        std::vector<uint8_t> out(s.in.size() + 1);
        EXPECT_EQ(decode(s, out, s.lz.size()), -1) << s.name;
    }
}

TEST(LzmaOracle, ShortDestinationTakesThePrefix) {
    for (const stream &s : streams()) {
        if (s.name.rfind("structured_302", 0) != 0) continue;
        // A third of the output: decoding stops once dst is full and returns 0 although input
        // remains.
        std::vector<uint8_t> out(s.in.size() / 3);
        ASSERT_EQ(decode(s, out, s.lz.size()), 0) << s.name;
        EXPECT_EQ(0, std::memcmp(out.data(), s.in.data(), out.size())) << s.name;
    }
}

TEST(LzmaOracle, SourceCutShortFails) {
    for (const stream &s : streams()) {
        if (s.in.size() < 10000 || s.name.find("_302_") == std::string::npos) continue;
        std::vector<uint8_t> out(s.in.size());
        // Cuts inside the first five bytes, at half the stream and 12 bytes short of the end all
        // fail.
        for (size_t keep : {size_t(4), size_t(5), s.lz.size() / 2, s.lz.size() - 12})
            EXPECT_EQ(decode(s, out, keep), -1) << s.name << " keep " << keep;
    }
}

TEST(LzmaOracle, FirstByteOtherThanZeroFails) {
    ASSERT_FALSE(streams().empty());
    const stream &s = streams().front();
    std::vector<uint8_t> lz = s.lz;
    // A raw LZMA stream starts with a range-coder byte of 0.
    lz[0] = 1;
    std::vector<uint8_t> out(s.in.size());
    EXPECT_EQ(vell_lzma_decode(lz.data(), lz.size(), out.data(), out.size(), s.lc, s.lp, s.pb), -1);
}

TEST(LzmaOracle, OutOfRangePropertiesFailWithoutReadingTheData) {
    uint8_t out[4];
    struct {
        int lc, lp, pb;
    } bad[] = {{9, 0, 0}, {0, 5, 0}, {0, 0, 5}, {-1, 0, 0}};
    for (auto b : bad) EXPECT_EQ(vell_lzma_decode(nullptr, 0, out, 4, b.lc, b.lp, b.pb), -1);
}

TEST(LzmaOracle, CorruptStreamsNeverReadOutsideTheirBuffers) {
    // Flipped bytes give wrong data or a failure; under the sanitizers they must
    // never give an out-of-bounds access.
    for (const stream &s : streams()) {
        if (s.name.find("_302_p6") == std::string::npos) continue;
        // Starts past the first five bytes and flips about seven evenly spaced bytes.
        for (size_t at = 5; at < s.lz.size(); at += s.lz.size() / 7 + 1) {
            std::vector<uint8_t> lz = s.lz;
            lz[at] ^= 0x5A;
            std::vector<uint8_t> out(s.in.size());
            int r = vell_lzma_decode(lz.data(), lz.size(), out.data(), out.size(), 3, 0, 2);
            EXPECT_TRUE(r == 0 || r == -1);
        }
    }
}

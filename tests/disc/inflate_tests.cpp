// Deflate decoder against raw streams written by zlib (Python's zlib module).
#include "disc/inflate.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testkit;

namespace {

// Copies a string's characters into a byte vector.
std::vector<uint8_t> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// Decodes into the whole of dst; the tests read the result as the number of bytes written, or -1
// on failure.
int64_t inflate(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst) {
    return vell_inflate(src.data(), src.size(), dst.data(), dst.size());
}

// Writes inputs and raw deflate streams for every zlib level and strategy and a few
// window sizes into dir, one "name.in" / "name.z" pair each, and lists the names.
const char *ORACLE = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rnd = random.Random(5)
def text(n):
    words = [b"disc", b"track", b"sector", b"hunk", b"frame", b"Saturn", b"\n", b"  "]
    b = bytearray()
    while len(b) < n: b += rnd.choice(words) + bytes([32 + rnd.randrange(90)])
    return bytes(b[:n])
def mixed(n):
    b = bytearray()
    while len(b) < n:
        k = rnd.randrange(4)
        if k == 0: b += bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 300)))
        elif k == 1: b += bytes([rnd.randrange(256)]) * rnd.randrange(1, 2000)
        elif k == 2 and len(b) > 40000: s = rnd.randrange(len(b) - 40000); b += b[s:s + rnd.randrange(3, 400)]
        else: b += text(rnd.randrange(10, 500))
    return bytes(b[:n])
inputs = {
    "empty": b"",
    "one": b"x",
    "random": rnd.randbytes(70000),
    "silent": bytes(100000),
    "text": text(120000),
    "mixed": mixed(150000),
}
strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
names = []
for iname, data in inputs.items():
    for level in range(10):
        for st in strategies:
            for wbits in ([-15, -9] if level in (1, 9) else [-15]):
                c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, st)
                z = c.compress(data) + c.flush()
                name = "%s_l%d_s%d_w%d" % (iname, level, st, -wbits)
                open(os.path.join(out, name + ".in"), "wb").write(data)
                open(os.path.join(out, name + ".z"), "wb").write(z)
                names.append(name)
open(os.path.join(out, "list.txt"), "w").write("\n".join(names))
)PY";

// Runs a script with the temp dir path as its first argument and expects exit status 0; the output
// is returned for failure messages.
std::string python(const temp_dir &dir, const char *script, const std::string &args = "") {
    write_file(dir / "script.py", script);
    int status = -1;
    std::string out = shell("python3 " + dir / "script.py" + " " + dir.path + " " + args, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// zlib output of a short Python expression, as bytes (the expression writes stdout).
std::vector<uint8_t> zlib_bytes(const temp_dir &dir, const std::string &expr) {
    // The expression's bytes are written raw to stdout, so the shell output is the stream itself.
    std::string script = "import sys, zlib\nsys.stdout.buffer.write(" + expr + ")\n";
    write_file(dir / "expr.py", script);
    int status = -1;
    std::string out = shell("python3 " + dir / "expr.py", &status);
    EXPECT_EQ(status, 0);
    return bytes(out);
}

// LSB-first bit writer for hand-made streams.
struct bit_writer {
    // used == 8 means the last byte is full or there is none, so the next bit starts a new byte;
    // put(5, 3) on an empty writer gives 0x05.
    std::vector<uint8_t> out;
    int used = 8;
    void put(unsigned v, int n) {
        for (int i = 0; i < n; i++) {
            if (used == 8) out.push_back(0), used = 0;
            out.back() |= uint8_t(((v >> i) & 1) << used++);
        }
    }
    // Huffman codes go most significant bit first.
    void code(unsigned c, int n) {
        // Deflate packs Huffman codes from their top bit, while all other fields go from their low
        // bit as put writes them.
        for (int i = n - 1; i >= 0; i--) put((c >> i) & 1, 1);
    }
};

// Fixed block: literal 'a', then a match of 258 at distance code `dist`, then the
// end of the block.
std::vector<uint8_t> literal_then_match(unsigned dist) {
    bit_writer w;
    // Final-block bit, then block type 1 (fixed Huffman codes).
    w.put(1, 1), w.put(1, 2);
    // Fixed codes give literals 0 to 143 eight bits starting at 0x30, and length symbols 280 to
    // 287 eight bits starting at 0xC0.
    w.code(0x30 + 'a', 8);
    w.code(0xC0 + (285 - 280), 8); // length symbol 285: 258 bytes
    // A five-bit fixed distance code: code 0 is distance 1, code 1 is distance 2.
    w.code(dist, 5);
    // Seven zero bits are the end-of-block symbol 256.
    w.code(0, 7);
    return w.out;
}

} // namespace

TEST(InflateOracle, EveryZlibLevelStrategyAndWindowDecodesToTheInput) {
    temp_dir dir;
    // 6 inputs, each at 10 levels and 5 strategies, with an extra window for levels 1 and 9: 6 ×
    // 60 = 360 streams.
    python(dir, ORACLE);
    std::string list = read_file(dir / "list.txt");
    size_t start = 0, count = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        auto in = bytes(read_file(dir / (name + ".in")));
        auto z = bytes(read_file(dir / (name + ".z")));
        // 16 spare bytes of 0xAA give room past the input, so the count must come from the end of
        // the stream, not from the capacity.
        std::vector<uint8_t> out(in.size() + 16, 0xAA);
        int64_t n = inflate(z, out);
        ASSERT_EQ(n, int64_t(in.size())) << name;
        // memcmp is skipped for empty inputs, whose data() may be null.
        if (!in.empty()) {
            ASSERT_EQ(0, std::memcmp(out.data(), in.data(), in.size())) << name;
        }
        count++;
    }
    EXPECT_GT(count, 300u);
}

TEST(InflateOracle, OutputBeyondTheCapacityStopsThereAndReturnsIt) {
    temp_dir dir;
    auto z = zlib_bytes(dir, "zlib.compress(bytes(range(256)) * 200, 6, wbits=-15)");
    std::string expect;
    for (int i = 0; i < 200; i++)
        for (int b = 0; b < 256; b++) expect.push_back(char(b));
    // The whole output is 51200 bytes; each capacity, up to one byte short of it, must be filled
    // and returned.
    for (size_t cap : {1u, 255u, 256u, 1000u, 51199u}) {
        std::vector<uint8_t> out(cap);
        ASSERT_EQ(inflate(z, out), int64_t(cap)) << cap;
        EXPECT_EQ(0, std::memcmp(out.data(), expect.data(), cap)) << cap;
    }
}

TEST(InflateOracle, StoredBlockLongerThanTheCapacityReturnsTheCapacity) {
    temp_dir dir;
    // Level 0 writes stored blocks, here 800 bytes against a 10-byte buffer.
    auto z = zlib_bytes(dir, "zlib.compress(b'abcdefgh' * 100, 0, wbits=-15)");
    std::vector<uint8_t> out(10);
    EXPECT_EQ(inflate(z, out), 10);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcdefghab");
}

TEST(InflateOracle, NonFinalBlockEndingExactlyAtTheCapacitySucceeds) {
    temp_dir dir;
    // A sync flush ends the stream without a final block.
    auto z =
        zlib_bytes(dir, "(lambda c: c.compress(b'hello hello hello!' * 50) + "
                        "c.flush(zlib.Z_SYNC_FLUSH))(zlib.compressobj(6, zlib.DEFLATED, -15))");
    std::vector<uint8_t> out(18 * 50);
    // The flushed data is exactly 900 bytes; filling the buffer counts as success even without a
    // final block, but asking for one more byte must fail.
    EXPECT_EQ(inflate(z, out), int64_t(out.size()));
    std::vector<uint8_t> larger(out.size() + 1);
    EXPECT_EQ(inflate(z, larger), -1) << "the stream ends without its final block";
}

TEST(InflateOracle, EmptyStoredFinalBlockReturnsZero) {
    std::vector<uint8_t> z = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    std::vector<uint8_t> out(16);
    EXPECT_EQ(inflate(z, out), 0);
}

TEST(InflateOracle, StreamCutShortInsideABlockFails) {
    temp_dir dir;
    for (const char *level : {"0", "1", "6", "9"}) {
        auto z =
            zlib_bytes(dir, std::string("zlib.compress(bytes(range(200)) * 50 + b'tail' * 999, ") +
                                level + ", wbits=-15)");
        std::vector<uint8_t> out(200 * 50 + 4 * 999);
        // The whole stream must decode before its prefixes are tried.
        ASSERT_EQ(inflate(z, out), int64_t(out.size()));
        // Cuts at a third, at a half and three bytes before the end.
        for (size_t keep : {z.size() / 3, z.size() / 2, z.size() - 3}) {
            std::vector<uint8_t> cut(z.begin(), z.begin() + long(keep));
            EXPECT_EQ(inflate(cut, out), -1) << "level " << level << " keep " << keep;
        }
    }
}

struct bad_stream {
    const char *what;
    std::vector<uint8_t> z;
};

std::vector<bad_stream> bad_streams() {
    std::vector<bad_stream> v;
    v.push_back({"block type 3", {0x07, 0x00}});
    v.push_back({"stored length without its complement", {0x01, 0x05, 0x00, 0x00, 0x00, 'a'}});
    v.push_back({"stored block longer than the source", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}});
    // Distance code 1 means distance 2 while only one byte has been written.
    v.push_back({"distance before the start of the output", literal_then_match(1)});
    {
        bit_writer w; // dynamic block whose code-length code is over-subscribed
        // Final bit, block type 2 (dynamic), 257 literal/length codes and 1 distance code, and 15
        // + 4 = 19 code-length lengths of 1 each, while only two codes of length 1 fit.
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(15, 4);
        for (int i = 0; i < 19; i++) w.put(1, 3);
        v.push_back({"over-subscribed code-length code", w.out});
    }
    {
        bit_writer w; // one code of length 2: incomplete
        // Four code-length lengths in the order 16, 17, 18, 0: only symbol 0 gets a code, of
        // length 2, which leaves the code incomplete.
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(0, 4);
        w.put(0, 3), w.put(0, 3), w.put(0, 3), w.put(2, 3);
        v.push_back({"incomplete code-length code", w.out});
    }
    {
        bit_writer w; // repeat code 16 with no previous length
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(0, 4);
        // lengths for 16, 17, 18, 0: symbol 16 and 0 get length 1
        w.put(1, 3), w.put(0, 3), w.put(0, 3), w.put(1, 3);
        // With length 1 for symbols 0 and 16 the canonical codes are 0 for symbol 0 and 1 for
        // symbol 16, so the first symbol read repeats a length that was never given.
        w.put(1, 1); // symbol 16 (code 1)
        // The repeat's two extra bits.
        w.put(0, 2);
        v.push_back({"repeat before any length", w.out});
    }
    {
        bit_writer w; // fixed block with the invalid length symbol 286
        w.put(1, 1), w.put(1, 2);
        // 0xC0 plus 6 is symbol 286, which has a fixed code but must not occur in a valid stream.
        w.code(0xC6, 8); // 11000110: symbol 286
        // Padding, so that the symbol itself must be rejected rather than the input running out.
        w.put(0, 16);
        v.push_back({"length symbol 286", w.out});
    }
    return v;
}

TEST(InflateOracle, MalformedStreamsFail) {
    for (const bad_stream &b : bad_streams()) {
        std::vector<uint8_t> out(1024);
        EXPECT_EQ(inflate(b.z, out), -1) << b.what;
    }
}

TEST(InflateOracle, MatchAtDistanceOneAfterOneLiteralRepeatsIt) {
    std::vector<uint8_t> out(300);
    // Distance code 0 is distance 1, so the 258-byte match copies the single 'a' over and over,
    // 259 bytes in all.
    ASSERT_EQ(vell_inflate(literal_then_match(0).data(), literal_then_match(0).size(), out.data(),
                           out.size()),
              259);
    for (int i = 0; i < 259; i++) ASSERT_EQ(out[i], 'a') << i;
}

TEST(InflateOracle, ReferenceIntoAPresetDictionaryFails) {
    temp_dir dir;
    auto z =
        zlib_bytes(dir, "(lambda c: c.compress(b'0123456789abcdef' * 4) + c.flush())"
                        "(zlib.compressobj(9, zlib.DEFLATED, -15, zdict=b'0123456789abcdef'))");
    std::vector<uint8_t> out(64);
    EXPECT_EQ(inflate(z, out), -1);
}

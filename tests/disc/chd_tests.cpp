// CHD reader: images made by chdman from synthetic cue/bin discs, and hand-built
// images for the map and metadata cases chdman never writes.
#include "disc/chd.h"
#include "chd_fixture.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace testkit;
using namespace chd_fixture;

namespace {

// Copies a string's bytes into a byte vector, e.g. a file read by read_file.
std::vector<uint8_t> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// Track 1 data, track 2 audio with a stored pregap, track 3 audio of a length that
// is not a multiple of 4 frames, track 4 data again.
const std::vector<track_spec> LAYOUT = {
    {false, 260, 0}, {true, 120, 75}, {true, 101, 0}, {false, 40, 0}};

// One temporary folder with the LAYOUT disc made from seed 1, so every image built from it has the
// same source sectors.
struct fixture {
    temp_dir dir;
    disc_files disc;
    fixture() { disc = make_disc(dir.path, "Kit Disc", LAYOUT); }
};

// A function-local static, made on the first call and kept until the program exits, so the
// temporary folder and the CHDs made in it serve every test of the run.
fixture &shared() {
    static fixture f;
    return f;
}

// The CHD for a codec list and hunk size, made once per run.
const std::vector<uint8_t> &image(const std::string &codecs, int hunk_bytes,
                                  std::string *path_out = nullptr) {
    // Keyed by codec list and hunk size, e.g. "cdlz_19584", with the CHD written as
    // "cdlz_19584.chd" in the shared folder; a std::map keeps references to its values valid when
    // later keys are added, so the returned reference stays usable.
    static std::map<std::string, std::vector<uint8_t>> made;
    std::string key = codecs + "_" + std::to_string(hunk_bytes);
    std::string path = shared().dir / (key + ".chd");
    if (path_out) *path_out = path;
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    std::string log;
    std::string out = chdman(shared().disc, path, codecs, hunk_bytes, &log);
    EXPECT_FALSE(out.empty()) << log;
    return made[key] = bytes(read_file(path));
}

// An image opened from memory; the handle keeps its own copy of the bytes.
struct handle {
    // The reader works on this buffer, not a copy: the cache test alters h.img after opening and
    // the reader sees it on its next decode. img is declared before c, so it exists before
    // chd_open_memory is called.
    std::vector<uint8_t> img;
    chd_file *c = nullptr;
    char err[256] = "";
    explicit handle(std::vector<uint8_t> bytes) : img(std::move(bytes)) {
        c = chd_open_memory(img.data(), img.size(), err, sizeof err);
    }
    ~handle() { chd_close(c); }
};

// Returns "(opened)" when the image opens, else the reader's message, so each damage case compares
// one string.
std::string open_error(const std::vector<uint8_t> &img) {
    handle h(img);
    return h.c ? "(opened)" : h.err;
}

// Swaps each byte pair; full frames of audio tracks come back with every 16-bit sample in the
// opposite byte order to the bin, so they are swapped before comparing.
void swap16(uint8_t *p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// Hunk sizes of 8, 1 and 30 frames of 2448 bytes each.
const int HUNK_SIZES[] = {2448 * 8, 2448, 2448 * 30};
const char *CODECS[] = {"cdlz", "cdzl", "cdfl", "cdlz,cdzl,cdfl", "none"};

} // namespace

// Track 2 has 195 frames (75 pregap + 120) and track 3 has 101. Start frames are padded to
// multiples of 4: 260 stays 260, 195 rounds to 196 and 101 to 104, giving 0, 260, 456 and 560.
TEST(ChdmanImages, TracksMatchTheCueSheetWithStoredPregapAndPaddingToFourFrames) {
    handle h(image("cdlz,cdzl,cdfl", 2448 * 8));
    ASSERT_TRUE(h.c) << h.err;
    ASSERT_EQ(chd_track_count(h.c), 4);
    const chd_track *t[4];
    for (int i = 0; i < 4; i++) t[i] = chd_get_track(h.c, i);
    EXPECT_EQ(chd_get_track(h.c, 4), nullptr);
    EXPECT_EQ(chd_get_track(h.c, -1), nullptr);
    EXPECT_EQ(t[0]->type, CHD_TRACK_MODE1_RAW);
    EXPECT_EQ(t[1]->type, CHD_TRACK_AUDIO);
    EXPECT_EQ(t[3]->type, CHD_TRACK_MODE1_RAW);
    EXPECT_EQ(t[0]->frames, 260);
    EXPECT_EQ(t[1]->frames, 195);
    EXPECT_EQ(t[1]->pregap, 75);
    EXPECT_TRUE(t[1]->pregap_stored);
    EXPECT_EQ(t[2]->frames, 101);
    EXPECT_EQ(t[0]->first_frame, 0u);
    EXPECT_EQ(t[1]->first_frame, 260u);
    EXPECT_EQ(t[2]->first_frame, 260u + 196u);
    EXPECT_EQ(t[3]->first_frame, 260u + 196u + 104u);
}

// Every codec and hunk size: full frames equal the source sectors byte for byte
// (chdman drops the ECC of our Mode 1 sectors, so this checks its rebuild), lean
// frames keep the user data, and every hunk's CRC checks out.
TEST(ChdmanImages, EveryCodecAndHunkSizeGivesBackTheSourceSectors) {
    for (const char *codecs : CODECS) {
        for (int hunk : HUNK_SIZES) {
            std::string what = std::string(codecs) + " hunk " + std::to_string(hunk);
            handle h(image(codecs, hunk));
            ASSERT_TRUE(h.c) << what << ": " << h.err;
            ASSERT_EQ(chd_track_count(h.c), 4) << what;
            EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 0) << what;
            // Counts data sectors whose sync is missing from the lean read, i.e. sectors chdman
            // stored without sync and parity.
            int stripped = 0;
            uint8_t full[CHD_FRAME_BYTES], lean[CHD_FRAME_BYTES];
            for (int t = 0; t < 4; t++) {
                const chd_track *tr = chd_get_track(h.c, t);
                const std::string &src = shared().disc.data[size_t(t)];
                // A track's frame count excludes the padding to 4 frames, so it matches the bin's
                // sector count.
                ASSERT_EQ(size_t(tr->frames) * 2352, src.size()) << what;
                for (int f = 0; f < tr->frames; f++) {
                    uint32_t frame = tr->first_frame + uint32_t(f);
                    ASSERT_TRUE(chd_read_frame(h.c, frame, lean, false)) << what << " " << frame;
                    ASSERT_TRUE(chd_read_frame(h.c, frame, full, true)) << what << " " << frame;
                    // Only full frames are swapped; the lean frame is checked below for its user
                    // data and zeroed tail.
                    if (LAYOUT[size_t(t)].audio) swap16(full, 2352);
                    ASSERT_EQ(0, std::memcmp(full, src.data() + size_t(f) * 2352, 2352))
                        << what << " track " << t + 1 << " frame " << f;
                    // Beyond the 2352-byte sector the lean frame is all zero for this disc.
                    for (int i = 2352; i < CHD_FRAME_BYTES; i++) ASSERT_EQ(lean[i], 0);
                    if (!LAYOUT[size_t(t)].audio) {
                        // Data sectors keep their 2048 bytes of user data, at offset 16, in the
                        // lean read.
                        ASSERT_EQ(0,
                                  std::memcmp(lean + 16, src.data() + size_t(f) * 2352 + 16, 2048))
                            << what;
                        if (lean[1] == 0) stripped++;
                    }
                }
            }
            // cdfl and the uncompressed "none" images are not required to strip any sector; the
            // other codec lists must strip at least one.
            if (std::string(codecs) != "none" && std::string(codecs) != "cdfl") {
                EXPECT_GT(stripped, 0) << what << ": chdman kept the ECC of every sector";
            }
        }
    }
}

TEST(ChdmanImages, LeanModeLeavesDroppedSyncAndParityZero) {
    handle h(image("cdzl", 2448 * 8));
    ASSERT_TRUE(h.c) << h.err;
    const std::string &src = shared().disc.data[0];
    uint8_t lean[CHD_FRAME_BYTES], full[CHD_FRAME_BYTES];
    ASSERT_TRUE(chd_read_frame(h.c, 0, lean, false));
    ASSERT_TRUE(chd_read_frame(h.c, 0, full, true));
    // Bytes 0 to 11 (sync) and 2076 to 2351 (the two parity blocks) stay zero in a lean read; the
    // full read rebuilds them to match the source.
    for (int i = 0; i < 12; i++) EXPECT_EQ(lean[i], 0) << i;
    for (int i = 2076; i < 2352; i++) EXPECT_EQ(lean[i], 0) << i;
    EXPECT_EQ(0, std::memcmp(full, src.data(), 2352)) << "sync and ECMA-130 parity rebuilt";
}

TEST(ChdmanImages, ReadingTheSameHunkAgainUsesTheCacheUntilAFullReadIsAsked) {
    // In memory, so the test can change the hunk's bytes behind the reader.
    handle h(image("none", 2448 * 8));
    ASSERT_TRUE(h.c) << h.err;
    uint8_t a[CHD_FRAME_BYTES], b[CHD_FRAME_BYTES];
    // With 8 frames per hunk, frame 1 is in hunk 0, which this read decodes and caches.
    ASSERT_TRUE(chd_read_frame(h.c, 1, a, false));
    // The image is uncompressed, so hunk 0 is stored raw and this is byte 100 of frame 1.
    uint64_t at = h.c->map[0].offset + CHD_FRAME_BYTES + 100;
    h.img[at] ^= 0xFF;
    // Frame 2 is in the same hunk and frame 1 is read again; neither decodes, so both come from
    // the cache made before the byte changed.
    ASSERT_TRUE(chd_read_frame(h.c, 2, b, false));
    ASSERT_TRUE(chd_read_frame(h.c, 1, b, false));
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "a lean read of the cached hunk decodes nothing";
    EXPECT_EQ(h.c->hunk_decodes, 1u);
    // A full read of a hunk cached by a lean read decodes it again and so sees the changed byte.
    ASSERT_TRUE(chd_read_frame(h.c, 1, b, true));
    EXPECT_NE(a[100], b[100]) << "a full read after a lean one decodes the hunk again";
    EXPECT_EQ(h.c->hunk_decodes, 2u);
    // After the full decode, a lean read of the same hunk uses the cached full data and decodes
    // nothing.
    ASSERT_TRUE(chd_read_frame(h.c, 1, a, false));
    EXPECT_EQ(a[100], b[100]) << "a lean read is served by the full hunk";
}

TEST(ChdmanImages, CorruptingOneHunkMakesVerifyCountExactlyThatHunk) {
    for (const char *codecs : {"cdlz", "cdzl", "cdfl"}) {
        std::vector<uint8_t> img = image(codecs, 2448 * 8);
        uint32_t victim = 0;
        uint64_t offset = 0;
        uint32_t length = 0;
        {
            handle h(img);
            ASSERT_TRUE(h.c) << h.err;
            // Counts, for each hunk, the copy entries (type 5) whose offset names it as their
            // source.
            std::vector<int> referenced(h.c->hunk_count);
            for (uint32_t i = 0; i < h.c->hunk_count; i++)
                if (h.c->map[i].hunk_type == 5) referenced[h.c->map[i].offset]++;
            // Picks the first compressed hunk from hunk 3 on that no copy points at, so damaging
            // it can make only that one hunk fail; a victim of 0 means none was found.
            for (uint32_t i = 3; i < h.c->hunk_count; i++)
                if (h.c->map[i].hunk_type < 4 && !referenced[i]) {
                    victim = i, offset = h.c->map[i].offset, length = h.c->map[i].length;
                    break;
                }
            ASSERT_NE(victim, 0u) << codecs;
        }
        // Flips a bit at a quarter, half and three quarters of the hunk's stored bytes, each on a
        // fresh copy of the image.
        for (uint32_t where : {length / 4, length / 2, length * 3 / 4}) {
            std::vector<uint8_t> bad = img;
            bad[offset + where] ^= 0x10;
            handle h(bad);
            ASSERT_TRUE(h.c) << h.err;
            EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 1)
                << codecs << " hunk " << victim << " byte " << where << " of " << length << " at "
                << offset;
            // After verify no hunk is left in the cache.
            EXPECT_EQ(h.c->cached_hunk, -1);
        }
    }
}

TEST(ChdmanImages, VerifyReportsProgressEvery256Hunks) {
    handle h(image("cdzl", 2448));
    ASSERT_TRUE(h.c) << h.err;
    std::vector<float> calls;
    auto cb = [](void *user, float f) {
        static_cast<std::vector<float> *>(user)->push_back(f);
        return true;
    };
    // The callback records each fraction and returns true.
    EXPECT_EQ(chd_verify(h.c, cb, &calls), 0);
    // One call per started block of 256 hunks: with one frame per hunk, the four tracks span 600
    // frames (560 + 40), giving 3 calls at 0, 256/600 and 512/600.
    ASSERT_EQ(calls.size(), size_t((h.c->hunk_count + 255) / 256));
    EXPECT_EQ(calls[0], 0.0f);
    EXPECT_FLOAT_EQ(calls[1], 256.0f / float(h.c->hunk_count));
}

// ---- messages -------------------------------------------------------------

namespace {

// Writes the low n bytes of x big-endian: put_be(v, 12, 5, 4) stores 00 00 00 05. get_be reads
// them back.
void put_be(std::vector<uint8_t> &v, size_t at, uint64_t x, int n) {
    for (int i = 0; i < n; i++) v[at + size_t(i)] = uint8_t(x >> (8 * (n - 1 - i)));
}
uint64_t get_be(const std::vector<uint8_t> &v, size_t at, int n) {
    uint64_t x = 0;
    for (int i = 0; i < n; i++) x = x << 8 | v[at + size_t(i)];
    return x;
}
// Overwrites each match in place and keeps the vector's size; from and to must be the same length.
void replace_all(std::vector<uint8_t> &v, const std::string &from, const std::string &to) {
    for (size_t i = 0; i + from.size() <= v.size(); i++)
        if (std::memcmp(v.data() + i, from.data(), from.size()) == 0)
            std::memcpy(v.data() + i, to.data(), to.size());
}

} // namespace

TEST(ChdMessages, EachDamageGivesItsMessage) {
    const std::vector<uint8_t> &good = image("cdlz,cdzl,cdfl", 2448 * 8);
    ASSERT_EQ(open_error(good), "(opened)");
    struct damage {
        const char *what;
        void (*apply)(std::vector<uint8_t> &);
        const char *message;
    } cases[] = {
        {"short header", [](std::vector<uint8_t> &v) { v.resize(100); }, "not a CHD file"},
        {"wrong magic", [](std::vector<uint8_t> &v) { v[0] = 'm'; }, "not a CHD file"},
        {"version 4", [](std::vector<uint8_t> &v) { put_be(v, 12, 4, 4); },
         "only CHD version 5 is supported (convert with chdman)"},
        {"zstd codec", [](std::vector<uint8_t> &v) { std::memcpy(&v[20], "cdzs", 4); },
         "this CHD uses a codec VELL can't read (only cdlz, cdzl, cdfl)"},
        {"parent", [](std::vector<uint8_t> &v) { v[123] = 1; },
         "this CHD needs a parent CHD; VELL reads standalone CHDs only"},
        {"hunk bytes 0", [](std::vector<uint8_t> &v) { put_be(v, 56, 0, 4); }, "not a CD CHD"},
        {"hunk bytes not frames", [](std::vector<uint8_t> &v) { put_be(v, 56, 4096, 4); },
         "not a CD CHD"},
        {"hunk bytes over 1 MiB", [](std::vector<uint8_t> &v) { put_be(v, 56, 2448 * 429, 4); },
         "not a CD CHD"},
        {"unit bytes 2352", [](std::vector<uint8_t> &v) { put_be(v, 60, 2352, 4); },
         "not a CD CHD"},
        {"metadata outside the file",
         [](std::vector<uint8_t> &v) { put_be(v, 48, v.size() - 8, 8); },
         "can't read the CHD metadata"},
        {"tracks 1, 2, 4", [](std::vector<uint8_t> &v) { replace_all(v, "TRACK:3 ", "TRACK:4 "); },
         "CHD tracks out of order"},
        {"no metadata", [](std::vector<uint8_t> &v) { put_be(v, 48, 0, 8); },
         "not a CD image (no track metadata)"},
        {"other tags only", [](std::vector<uint8_t> &v) { replace_all(v, "CHT2", "CHXX"); },
         "not a CD image (no track metadata)"},
        {"map outside the file", [](std::vector<uint8_t> &v) { put_be(v, 40, v.size() - 4, 8); },
         "can't read the CHD map"},
        {"map longer than the file",
         [](std::vector<uint8_t> &v) { put_be(v, get_be(v, 40, 8), 0xFFFFFF00u, 4); },
         "can't read the CHD map"},
        {"code length 15", [](std::vector<uint8_t> &v) { v[get_be(v, 40, 8) + 16] = 0xF0; },
         "bad CHD map"},
    };
    for (const damage &d : cases) {
        std::vector<uint8_t> img = good;
        d.apply(img);
        EXPECT_EQ(open_error(img), d.message) << d.what;
    }
    char err[256] = "";
    EXPECT_EQ(chd_open((shared().dir / "missing.chd").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "can't open the CHD file");
    // A null message buffer of size 0 still gives nullptr for a missing file.
    EXPECT_EQ(chd_open((shared().dir / "missing.chd").c_str(), nullptr, 0), nullptr);
}

// ---- hand-built images ----------------------------------------------------

namespace {

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, most significant bit first and no final
// XOR; build stores it for each stored hunk.
uint16_t crc16_bitwise(const uint8_t *p, size_t n) {
    uint16_t c = 0xFFFF;
    for (size_t i = 0; i < n; i++) {
        c ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; b++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    }
    return c;
}

// Packs bits most significant first; used starts at 8 so the first bit pushes a new byte. From
// empty, put(5, 3) gives the byte 0xA0.
struct bit_out {
    std::vector<uint8_t> v;
    int used = 8;
    void put(uint64_t x, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (used == 8) v.push_back(0), used = 0;
            v.back() |= uint8_t(((x >> i) & 1) << (7 - used++));
        }
    }
};

// One map symbol with what the second pass reads for it: a stored hunk (4) with
// its data, a copy (5) with its target, a parent unit (6), RLE counts (7, 8) or
// the argument-less types 9-15.
struct sym {
    // First-pass symbol type; value is what the second pass writes for it: a compressed length for
    // types below 4, a hunk or unit for 5 and 6, or the count for 7 and 8.
    int type;
    uint64_t value = 0;
    int fill = 0; // stored hunks: byte value of the hunk's data
};

struct meta {
    std::string tag, text;
    // The index may point back, making a loop in the chain.
    int64_t next = -1; // -1: the following entry (or the end); else an entry index
};

// Two 2448-byte frames per hunk, so hunk h starts at frame h * 2.
constexpr uint32_t SYN_HUNK = 2448 * 2;

// A compressed-map CHD with slot 0 = cdzl and a code table of 16 four-bit codes
// (symbol s is coded as s). `hunks` sets the logical size.
// `second` lists the hunks as the second pass sees them when run-length symbols
// make it differ from `syms`.
std::vector<uint8_t> build(const std::vector<meta> &metas, const std::vector<sym> &syms,
                           uint32_t hunks, int length_bits = 24, bool uncompressed = false,
                           const std::vector<sym> *second = nullptr,
                           const std::vector<int> *code_lengths = nullptr) {
    // A 124-byte version 5 header; without uncompressed, slot 0 is cdzl and the other slots stay
    // zero.
    std::vector<uint8_t> img(124);
    std::memcpy(img.data(), "MComprHD", 8);
    put_be(img, 8, 124, 4);
    put_be(img, 12, 5, 4);
    if (!uncompressed) std::memcpy(&img[16], "cdzl", 4);
    // Logical size is hunks * SYN_HUNK, e.g. 6 hunks give 29,376 bytes.
    put_be(img, 32, uint64_t(hunks) * SYN_HUNK, 8);
    put_be(img, 56, SYN_HUNK, 4);
    put_be(img, 60, 2448, 4);
    // Metadata entries, chained.
    std::vector<size_t> at;
    // Each entry is a 16-byte header (tag, a zero flag byte, 3-byte length counting the NUL,
    // 8-byte next offset) followed by the NUL-terminated text.
    for (const meta &m : metas) {
        at.push_back(img.size());
        img.resize(img.size() + 16 + m.text.size() + 1);
        std::memcpy(&img[at.back()], m.tag.data(), 4);
        put_be(img, at.back() + 5, m.text.size() + 1, 3);
        std::memcpy(&img[at.back() + 16], m.text.c_str(), m.text.size() + 1);
    }
    // next is the named entry's offset, else the following entry's, else 0, which ends the chain.
    for (size_t i = 0; i < metas.size(); i++) {
        uint64_t next = metas[i].next >= 0     ? at[size_t(metas[i].next)]
                        : i + 1 < metas.size() ? at[i + 1]
                                               : 0;
        put_be(img, at[i] + 8, next, 8);
    }
    // With no metadata the offset stays 0.
    if (!metas.empty()) put_be(img, 48, at[0], 8);
    std::vector<uint8_t> data;
    if (uncompressed) {
        // Map of hunk indexes, data hunk-aligned after it.
        size_t map_at = img.size();
        put_be(img, 40, map_at, 8);
        img.resize(map_at + size_t(hunks) * 4);
        // Data starts at the first hunk-aligned offset after the map, and each map entry holds a
        // stored hunk's offset divided by the hunk size; entries of other types stay 0 and read as
        // zeros.
        size_t first = (img.size() + SYN_HUNK - 1) / SYN_HUNK;
        img.resize(first * SYN_HUNK);
        uint32_t n = 0;
        for (uint32_t i = 0; i < hunks && i < syms.size(); i++) {
            if (syms[i].type != 4) continue; // zero entry
            put_be(img, map_at + size_t(i) * 4, first + n++, 4);
            img.resize(img.size() + SYN_HUNK, uint8_t(syms[i].fill));
        }
        return img;
    }
    bit_out b;
    // Code table: 4-bit lengths (a 1 is written twice), canonical codes assigned
    // from the longest length down.
    std::vector<int> lens = code_lengths ? *code_lengths : std::vector<int>(16, 4);
    // Each length takes 4 bits; a length of 1 is followed by another 1 so the pair stands for one
    // length of 1.
    for (int l : lens) {
        b.put(uint64_t(l), 4);
        if (l == 1) b.put(1, 4);
    }
    uint32_t codes[16] = {}, start[33] = {}, hist[33] = {}, next = 0;
    for (int l : lens) hist[l]++;
    // Canonical codes from the longest length down: with sixteen lengths of 4, start[4] is 0 and
    // symbols 0 to 15 get codes 0 to 15. Length 0 gets no code.
    for (int l = 32; l > 0; l--) start[l] = next, next = (next + hist[l]) >> 1;
    for (int i = 0; i < 16; i++)
        if (lens[size_t(i)]) codes[i] = start[lens[size_t(i)]]++;
    auto symbol = [&](int v) { b.put(codes[v], lens[size_t(v)]); };
    // First pass: one symbol per entry; type 7 is followed by one 4-bit count and type 8 by its
    // count's high and low nibbles.
    for (const sym &s : syms) {
        symbol(s.type);
        if (s.type == 7) symbol(int(s.value));
        if (s.type == 8) symbol(int(s.value >> 4)), symbol(int(s.value & 15));
    }
    // Second pass: stored hunks get the CRC of their data and add it to the data area, compressed
    // ones a length of length_bits bits and a zero CRC, and types 5 and 6 a 16-bit hunk or unit.
    for (const sym &s : second ? *second : syms) {
        if (s.type == 4) {
            std::vector<uint8_t> h(SYN_HUNK, uint8_t(s.fill));
            b.put(crc16_bitwise(h.data(), h.size()), 16);
            data.insert(data.end(), h.begin(), h.end());
        } else if (s.type < 4) {
            b.put(s.value, length_bits); // compressed length
            b.put(0, 16);
        } else if (s.type == 5 || s.type == 6) {
            b.put(s.value, 16);
        }
    }
    // Map header: 4-byte map length, 6-byte offset of the first hunk data right after the map
    // bits, then the bit widths of lengths, self references and parent references at 12, 13 and
    // 14.
    size_t map_at = img.size();
    put_be(img, 40, map_at, 8);
    img.resize(map_at + 16);
    put_be(img, map_at, b.v.size(), 4);
    put_be(img, map_at + 4, map_at + 16 + b.v.size(), 6);
    img[map_at + 12] = uint8_t(length_bits);
    img[map_at + 13] = 16;
    img[map_at + 14] = 16;
    img.insert(img.end(), b.v.begin(), b.v.end());
    img.insert(img.end(), data.begin(), data.end());
    return img;
}

// One Mode 1 raw track of the given frames with no pregap or postgap.
std::vector<meta> one_track(int frames) {
    return {{"CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                         " PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0"}};
}

// A lean read of the hunk's first frame; its first byte is the hunk's fill value, or 0 for a zero
// hunk.
bool read_fill(chd_file *c, uint32_t hunk, int *fill) {
    uint8_t f[CHD_FRAME_BYTES];
    if (!chd_read_frame(c, hunk * 2, f, false)) return false;
    *fill = f[0];
    return true;
}

} // namespace

TEST(ChdHandBuilt, CopiesOfCopiesAreFollowedUpToFourReferences) {
    // Hunk 0 stored; 1 -> 0; 2 -> 1; 3 -> 2; 4 -> 3 (four references); 5 -> 4 (five).
    std::vector<sym> s = {{4, 0, 0x11}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}};
    auto img = build(one_track(12), s, 6);
    handle h(img);
    ASSERT_TRUE(h.c) << h.err;
    int fill = 0;
    for (uint32_t i = 0; i < 5; i++) {
        ASSERT_TRUE(read_fill(h.c, i, &fill)) << i;
        EXPECT_EQ(fill, 0x11) << i;
    }
    // Hunk 5 needs a fifth reference, one more than the reader follows.
    EXPECT_FALSE(read_fill(h.c, 5, &fill)) << "a chain of five references fails";
    // The failed read leaves nothing cached, and verify counts that one hunk as bad.
    EXPECT_EQ(h.c->cached_hunk, -1);
    EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 1);
}

TEST(ChdHandBuilt, CopyLoopAndCopyOutsideTheImageFail) {
    // Hunks 0 and 1 point at each other and hunk 2 at a hunk past the last one; all three fail to
    // read.
    std::vector<sym> s = {{5, 1}, {5, 0}, {5, 99}};
    handle h(build(one_track(6), s, 3));
    ASSERT_TRUE(h.c) << h.err;
    int fill;
    for (uint32_t i = 0; i < 3; i++) EXPECT_FALSE(read_fill(h.c, i, &fill)) << i;
    EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 3);
}

TEST(ChdHandBuilt, RunLengthAndSelfReferenceCodesExpandToTheirHunks) {
    // First pass: 4, 4, RLE small (7, 0: this hunk and 2 more of type 4), self (9),
    // self + 1 (10), RLE large (8, 0, 0: this hunk and 18 more of type 10).
    std::vector<sym> first = {{4}, {4}, {7, 0}, {9}, {10}, {8, 0}};
    std::vector<sym> second;
    for (int i = 0; i < 5; i++) second.push_back({4, 0, 0x21 + i});
    second.push_back({9});
    for (int i = 6; i < 24; i++) second.push_back({10});
    handle h(build(one_track(48), first, 24, 24, false, &second));
    ASSERT_TRUE(h.c) << h.err;
    // The small run expands to hunks 2 to 4, so hunks 0 to 4 are stored.
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(h.c->map[i].hunk_type, 4) << i;
    // Self references: hunk 5 -> 0, then each type 10 adds one: hunk i -> i - 5.
    for (uint32_t i = 5; i < 24; i++) {
        EXPECT_EQ(h.c->map[i].hunk_type, 5) << i;
        EXPECT_EQ(h.c->map[i].offset, uint64_t(i - 5)) << i;
    }
    int fill = 0;
    for (uint32_t i = 0; i < 24; i++) {
        ASSERT_TRUE(read_fill(h.c, i, &fill)) << i;
        // Each copy leads back to one of the five stored hunks, so fills cycle 0x21 to 0x25.
        EXPECT_EQ(fill, 0x21 + int(i % 5)) << i;
    }
    EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 0);
}

TEST(ChdHandBuilt, ImpossibleHunkTypesAndParentHunks) {
    // Types 14 and 15 are refused when the map is read, before any hunk is read.
    for (int type : {14, 15}) {
        std::vector<sym> s = {{4, 0, 1}, {type}};
        EXPECT_EQ(open_error(build(one_track(4), s, 2)), "bad CHD map entry") << type;
    }
    // Parent references (6, 11, 12, 13) open but cannot be read.
    std::vector<sym> s = {{6, 7}, {11}, {12}, {13}};
    handle h(build(one_track(8), s, 4));
    ASSERT_TRUE(h.c) << h.err;
    // Types 11 to 13 are kept as type 6 with the unit offsets listed; reading any parent hunk
    // fails since there is no parent.
    const uint64_t units[] = {7, 2, 2, 4}; // two units per hunk
    int fill;
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(h.c->map[i].hunk_type, 6) << i;
        EXPECT_EQ(h.c->map[i].offset, units[i]) << i;
        EXPECT_FALSE(read_fill(h.c, i, &fill)) << i;
    }
}

TEST(ChdHandBuilt, CompressedLengthOverTwoHunksOrOutsideTheFileFails) {
    // Hunk 0 claims one byte more than two hunks, hunk 1 has no data in the file, and hunk 2 names
    // codec slot 1, which build leaves empty.
    std::vector<sym> s = {{0, 2 * SYN_HUNK + 1}, {0, 100}, {1, 10}};
    handle h(build(one_track(6), s, 3));
    ASSERT_TRUE(h.c) << h.err;
    int fill;
    EXPECT_FALSE(read_fill(h.c, 0, &fill)) << "over twice the hunk size";
    EXPECT_FALSE(read_fill(h.c, 1, &fill)) << "data past the end of the file";
    EXPECT_FALSE(read_fill(h.c, 2, &fill)) << "slot 1 has no codec";
}

TEST(ChdHandBuilt, UncompressedImageReadsHunksDirectlyAndZeroEntriesAsZeros) {
    std::vector<sym> s = {{4, 0, 0x31}, {0}, {4, 0, 0x33}};
    auto img = build(one_track(6), s, 3, 24, true);
    handle h(img);
    ASSERT_TRUE(h.c) << h.err;
    // With all codec slots zero, slot 0 is read as no codec.
    EXPECT_EQ(h.c->codecs[0], CHD_CODEC_NONE);
    int fill = -1;
    ASSERT_TRUE(read_fill(h.c, 0, &fill));
    EXPECT_EQ(fill, 0x31);
    ASSERT_TRUE(read_fill(h.c, 1, &fill));
    EXPECT_EQ(fill, 0);
    ASSERT_TRUE(read_fill(h.c, 2, &fill));
    EXPECT_EQ(fill, 0x33);
    uint8_t f[CHD_FRAME_BYTES];
    // Three hunks hold frames 0 to 5, so frame 6 is past the end.
    EXPECT_FALSE(chd_read_frame(h.c, 6, f, false)) << "past the last hunk";
    EXPECT_EQ(chd_verify(h.c, nullptr, nullptr), 0);
    // Cutting 10 bytes shortens the last stored hunk, which must then fail instead of reading past
    // the data.
    img.resize(img.size() - 10);
    handle cut(img);
    ASSERT_TRUE(cut.c) << cut.err;
    EXPECT_FALSE(read_fill(cut.c, 2, &fill)) << "a stored hunk cut short";
}

TEST(ChdHandBuilt, TrackMetadataRules) {
    auto track = [](int n, const char *type, int frames) {
        return meta{"CHT2", "TRACK:" + std::to_string(n) + " TYPE:" + type +
                                " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                                " PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0"};
    };
    // Track 1 has 10 frames (padded to 12), track 2 1001 (padded to 1004), the CHTR entry 5
    // (padded to 8); the 300-character entry and the "XXXX" entry do not add a track.
    std::vector<meta> m = {track(1, "MODE1_RAW", 10),
                           track(2, "AUDIO", 1001),
                           {"CHTR", "TRACK:3 TYPE:MODE2_RAW SUBTYPE:RW FRAMES:5"},
                           {"CHT2", "TRACK:4 TYPE:AUDIO " + std::string(300, 'x')},
                           {"XXXX", "skipped"},
                           track(4, "MODE2_FORM_MIX", 7)};
    handle h(build(m, {{4, 0, 1}}, 1));
    ASSERT_TRUE(h.c) << h.err;
    ASSERT_EQ(chd_track_count(h.c), 4) << "the 300-byte entry is passed over";
    EXPECT_EQ(chd_get_track(h.c, 1)->first_frame, 12u);
    EXPECT_EQ(chd_get_track(h.c, 2)->first_frame, 12u + 1004u);
    // The CHTR entry gives a Mode 2 raw track with no pregap field, read as pregap 0.
    EXPECT_EQ(chd_get_track(h.c, 2)->type, CHD_TRACK_MODE2_RAW);
    EXPECT_EQ(chd_get_track(h.c, 2)->pregap, 0);
    // MODE2_FORM_MIX is kept as a track of the catch-all type.
    EXPECT_EQ(chd_get_track(h.c, 3)->type, CHD_TRACK_OTHER);
    EXPECT_EQ(chd_get_track(h.c, 3)->first_frame, 12u + 1004u + 8u);

    std::vector<meta> many;
    for (int i = 1; i <= 100; i++) many.push_back(track(i, "AUDIO", 4));
    handle h100(build(many, {{4, 0, 1}}, 1));
    ASSERT_TRUE(h100.c) << h100.err;
    // One hundred track entries keep only tracks 1 to 99.
    EXPECT_EQ(chd_track_count(h100.c), 99) << "a 100th track is ignored";
}

TEST(ChdHandBuilt, MetadataChainThatLoopsEnds) {
    std::vector<meta> m = one_track(4);
    // The second entry's next points at itself; the reader stops walking the chain, and the one
    // track is kept.
    m.push_back({"XXXX", "loop", 1}); // points at itself
    handle h(build(m, {{4, 0, 1}}, 1));
    ASSERT_TRUE(h.c) << h.err;
    EXPECT_EQ(chd_track_count(h.c), 1);

    std::vector<meta> loop_tracks = one_track(4);
    loop_tracks[0].next = 0;
    // The track entry pointing at itself would be read as TRACK:1 again, which is refused as out
    // of order.
    EXPECT_EQ(open_error(build(loop_tracks, {{4, 0, 1}}, 1)), "CHD tracks out of order");
}

TEST(ChdHandBuilt, ImageTooLargeForACdIsRefusedBeforeAllocating) {
    std::vector<uint8_t> img = build(one_track(4), {{4, 0, 1}}, 1);
    // A logical size of 2^48 - 1 bytes is refused from the header alone.
    put_be(img, 32, 0xFFFFFFFFFFFFull, 8);
    EXPECT_EQ(open_error(img), "not a CD CHD");
}

TEST(ChdHandBuilt, MetadataTextCutOffByTheEndOfTheFile) {
    std::vector<uint8_t> img = build(one_track(4), {{4, 0, 1}}, 1);
    // Keeps the header, the first entry's 16-byte header and 5 bytes of its text, so the text runs
    // past the end.
    img.resize(124 + 16 + 5);
    EXPECT_EQ(open_error(img), "can't read the CHD metadata");
}

TEST(ChdmanImages, TruncatedImagesFailCleanly) {
    const std::vector<uint8_t> &good = image("cdlz,cdzl,cdfl", 2448 * 8);
    uint8_t f[CHD_FRAME_BYTES];
    // About 38 lengths from 0 up, each step size / 37 + 1 bytes.
    for (size_t keep = 0; keep < good.size(); keep += good.size() / 37 + 1) {
        handle h(std::vector<uint8_t>(good.begin(), good.begin() + long(keep)));
        if (!h.c) {
            // An image that does not open must explain why.
            EXPECT_NE(std::string(h.err), "") << keep;
            continue;
        }
        // The map sits at the end: an image that still opens lost none of it.
        for (uint32_t fr = 0; fr < 600; fr += 13) chd_read_frame(h.c, fr, f, fr & 1);
        chd_verify(h.c, nullptr, nullptr);
    }
}

TEST(ChdHandBuilt, OverSubscribedLengthOneCodesAreReadLikeChdmanWritesThem) {
    // Three codes of length 1 pass the parity rule; the third can never be read.
    std::vector<int> lens(16, 0);
    // Three symbols of length 1 get codes 0, 1 and 2; put writes only the low bit, so symbol 14's
    // code 2 comes out as 0, the same as symbol 4, and is never decoded as 14.
    lens[4] = lens[5] = lens[14] = 1;
    std::vector<sym> s = {{4, 0, 0x41}, {5, 0}, {4, 0, 0x43}};
    handle h(build(one_track(6), s, 3, 24, false, nullptr, &lens));
    ASSERT_TRUE(h.c) << h.err;
    int fill = 0;
    const int expect[] = {0x41, 0x41, 0x43};
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_TRUE(read_fill(h.c, i, &fill)) << i;
        EXPECT_EQ(fill, expect[i]) << i;
    }
    // Two lengths of 1 and one of 2 leave an odd count at length 2, which the reader refuses.
    lens[5] = 2; // 1 + 1 + 2: an odd count at length 2
    EXPECT_EQ(open_error(build(one_track(6), s, 3, 24, false, nullptr, &lens)), "bad CHD map");
}

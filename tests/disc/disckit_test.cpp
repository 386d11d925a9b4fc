// The disc kit itself: sector encoding checked from the code definitions, the IP
// in the system area, the tool's command line and the edition-like disc.
#include "disc/identify.h"
#include "disc/iso.h"
#include "kit_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using testkit::temp_dir;

namespace {

// GF(2^8) with x^8+x^4+x^3+x^2+1, multiplication by shifting (no tables).
uint8_t gmul(uint8_t a, uint8_t b) {
    // r collects a·b as the XOR of a shifted once for each set bit of b; the loop stops when b has
    // no bits left, so it makes at most eight passes.
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        // Multiplies a by x: when the top bit falls out, x^8 is replaced by x^4+x^3+x^2+1, which
        // is 0x1D, so 0x80·2 gives 0x1D.
        a = (uint8_t)((a << 1) ^ (a & 0x80 ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Checks the two syndromes of one codeword: sum v_i and sum a^(n-1-i) v_i (Horner).
bool codeword_ok(const std::vector<uint8_t> &v) {
    // s0 tests the root 1 and s1 the root 2; a codeword of this two-parity Reed-Solomon code has
    // both syndromes zero.
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t x : v) {
        s0 ^= x;
        // Horner step s1 = s1·2 + x, so after bytes v0, v1, v2 s1 is 4·v0 + 2·v1 + v2, matching
        // the exponent n-1-i.
        s1 = (uint8_t)(gmul(s1, 2) ^ x);
    }
    return s0 == 0 && s1 == 0;
}

// Every P column and Q diagonal of a sector, over the bytes from 12 on.
int bad_codewords(const uint8_t *s) {
    // Offsets below are taken from the header at byte 12, so b[2064] is sector byte 2076, where
    // the P parity starts.
    const uint8_t *b = s + 12;
    int bad = 0;
    // P codewords: 86 columns of 26 bytes, 24 data rows then two parity rows, so column c takes
    // b[c], b[86+c] up to b[2150+c], covering all 2236 bytes before the Q parity.
    for (int c = 0; c < 86; c++) {
        std::vector<uint8_t> v;
        for (int r = 0; r < 26; r++) v.push_back(b[86 * r + c]);
        bad += !codeword_ok(v);
    }
    // Q codewords: 52 diagonals of 43 bytes, each step moving one row and one column (88) modulo
    // 2236, plus the two Q parity bytes at 2236+d and 2288+d; the last of these is sector byte
    // 2351.
    for (int d = 0; d < 52; d++) {
        std::vector<uint8_t> v;
        // Diagonal d starts in row d/2 at column d%2; for d = 3 the first bytes are b[87], b[175]
        // and b[263].
        for (int k = 0; k < 43; k++) v.push_back(b[(86 * (d / 2) + d % 2 + 88 * k) % 2236]);
        v.push_back(b[2236 + d]);
        v.push_back(b[2288 + d]);
        bad += !codeword_ok(v);
    }
    return bad;
}

// CRC bit by bit with the EDC polynomial written out (x^32 term implied).
uint32_t edc_bitwise(const uint8_t *p, size_t n) {
    // The product of the two factors, multiplied out here; its bit-reversed form
    // drives an LSB-first CRC.
    uint64_t f1 = (1ull << 16) | (1ull << 15) | (1ull << 2) | 1,
             f2 = (1ull << 16) | (1ull << 2) | 2 | 1;
    // Carry-less multiplication of the two degree-16 factors; the product has degree 32.
    uint64_t poly = 0;
    for (int i = 0; i < 17; i++)
        if (f1 >> i & 1) poly ^= f2 << i;
    // Bit i of poly becomes bit 31-i; the x^32 bit lies outside this loop, which is how it stays
    // implied.
    uint32_t reversed = 0;
    for (int i = 0; i < 32; i++)
        if (poly >> i & 1) reversed |= 1u << (31 - i);
    // Starts from 0 with no final inversion, and XORs each byte into the low bits because the
    // register shifts right.
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ reversed : crc >> 1;
    }
    return crc;
}

uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

TEST(disckit_sectors, mode1_sync_header_edc_and_parity) {
    // A fixed seed, so every run encodes the same user bytes.
    std::mt19937 rng(3);
    uint8_t user[2048], s[2352];
    // The address is used as the header time directly: 150 gives 00:02:00, 4499 gives 00:59:74 and
    // 4500 01:00:00 in minutes, seconds and frames, and 333000 gives 74:00:00.
    for (uint32_t fad : {150u, 151u, 4499u, 4500u, 333000u}) {
        for (auto &c : user) c = (uint8_t)rng();
        disckit::encode_mode1(fad, user, s);
        const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        EXPECT_EQ(memcmp(s, sync, 12), 0);
        // Packs two decimal digits into one byte, the tens in the upper nibble: 59 becomes 0x59.
        auto bcd = [](int v) { return (uint8_t)((v / 10) * 16 + v % 10); };
        EXPECT_EQ(s[12], bcd(fad / 4500));
        EXPECT_EQ(s[13], bcd(fad / 75 % 60));
        EXPECT_EQ(s[14], bcd(fad % 75));
        EXPECT_EQ(s[15], 1);
        EXPECT_EQ(memcmp(s + 16, user, 2048), 0);
        // The EDC covers sync, header and user data, bytes 0 to 2063, and is stored little-endian
        // right after them.
        EXPECT_EQ(le32(s + 2064), edc_bitwise(s, 2064));
        // Eight zero bytes at 2068 to 2075 separate the EDC from the P parity at 2076.
        EXPECT_EQ(std::string((char *)s + 2068, 8), std::string(8, '\0'));
        EXPECT_EQ(bad_codewords(s), 0) << "fad " << fad;
        // Byte 500 is b[488], row 5 and column 58 of the P matrix, so at least that column must
        // fail; the next address encodes s afresh.
        s[500] ^= 1;
        EXPECT_GT(bad_codewords(s), 0) << "a flipped bit must show";
    }
}

TEST(disckit_sectors, mode2_form1_parity_is_computed_without_the_header) {
    uint8_t user[2048], s[2352];
    // i*7 modulo 256 gives a known, non-constant pattern.
    for (int i = 0; i < 2048; i++) user[i] = (uint8_t)(i * 7);
    disckit::encode_mode2_form1(200, user, s);
    EXPECT_EQ(s[15], 2);
    // The subheader is stored twice, at bytes 16 to 19 and 20 to 23, so byte 22 repeats byte 18.
    EXPECT_EQ(s[18], 0x08);
    EXPECT_EQ(s[22], 0x08);
    EXPECT_EQ(memcmp(s + 24, user, 2048), 0);
    // In this mode the EDC covers the subheader and user data, bytes 16 to 2071, and sits at 2072.
    EXPECT_EQ(le32(s + 2072), edc_bitwise(s + 16, 2056));
    uint8_t zeroed[2352];
    memcpy(zeroed, s, sizeof s);
    // With header bytes 12 to 15 cleared the parity checks pass and with the real header they
    // fail, which shows the parity was computed as if the header were zero.
    memset(zeroed + 12, 0, 4);
    EXPECT_EQ(bad_codewords(zeroed), 0);
    EXPECT_GT(bad_codewords(s), 0);
}

TEST(disckit_sectors, chdman_finds_the_ecc_correct) {
    // chdman drops sync and ECC it can rebuild; a disc with the parity damaged in
    // every sector keeps them and compresses far worse.
    if (testkit::shell("command -v chdman").empty()) GTEST_SKIP() << "chdman is not installed";
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path, 400 * 1024);
    disckit::result r = kit::make(s, dir / "good");
    std::string bin = testkit::read_file(r.files[0]);
    // Byte 2300 of each raw sector lies in the Q parity (2248 to 2351), so sync, headers and user
    // data stay intact and only parity breaks.
    for (size_t at = 2300; at < bin.size(); at += 2352) bin[at] ^= 0x55;
    testkit::make_dirs(dir / "bad");
    testkit::write_file(dir / "bad/disc (Track 01).bin", bin);
    testkit::write_file(dir / "bad/disc.cue", testkit::read_file(r.cue));
    int st1 = 0, st2 = 0;
    // Both images use the same cdzl compression, so the size gap comes from the parity alone.
    testkit::shell("chdman createcd -c cdzl -i '" + r.cue + "' -o '" + dir.path + "/good.chd' 2>&1",
                   &st1);
    testkit::shell("chdman createcd -c cdzl -i '" + dir.path + "/bad/disc.cue' -o '" + dir.path +
                       "/bad.chd' 2>&1",
                   &st2);
    ASSERT_EQ(st1, 0);
    ASSERT_EQ(st2, 0);
    size_t good = testkit::read_file(dir / "good.chd").size(),
           bad = testkit::read_file(dir / "bad.chd").size();
    EXPECT_LT(good * 2, bad) << good << " vs " << bad;
}

TEST(disckit_disc, the_ip_fills_the_system_area_and_the_header_reads_back) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    s.hdr.title = "KIT TITLE";
    // 0x1800 is 6144 bytes, three 2048-byte sectors at the start of the image.
    s.hdr.ip_size = 0x1800;
    s.hdr.aip = {0xAA, 0xBB};
    disckit::result r = kit::make(s, dir / "d");
    std::string iso = testkit::read_file(r.iso);
    disckit::header expected = s.hdr;
    expected.first_read_size = 15; // filled in from /0, the first root file
    std::vector<uint8_t> ip = disckit::make_ip(expected);
    ASSERT_EQ(ip.size(), 0x1800u);
    // The system area must begin with exactly the IP that make_ip builds from the same header
    // values.
    EXPECT_TRUE(iso.compare(0, ip.size(), std::string(ip.begin(), ip.end())) == 0);
    // Area code blocks are 32 bytes each from 0xE00, so the first AIP byte is at 0xE80.
    EXPECT_EQ((uint8_t)iso[0xE00 + 4 * 32], 0xAA) << "AIP after four area code blocks";
    kit::open_disc d(r.cue);
    uint8_t sec[2048];
    // Reads the user bytes of sector 0 of track 0 back through the disc model and parses the
    // header from them.
    ASSERT_TRUE(disc_read_user(d.get(), 0, 0, sec));
    saturn_header h;
    ASSERT_TRUE(saturn_header_parse(sec, &h));
    EXPECT_STREQ(h.title, "KIT TITLE");
    EXPECT_EQ(h.first_read_size, 15u) << "the size of /0, the first root file";
}

TEST(disckit_disc, the_same_tree_gives_the_same_image) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    std::string e;
    // Two builds from one spec must be equal byte for byte.
    ASSERT_TRUE(disckit::make_iso(s, dir / "a.iso", &e)) << e;
    ASSERT_TRUE(disckit::make_iso(s, dir / "b.iso", &e)) << e;
    EXPECT_EQ(testkit::read_file(dir / "a.iso"), testkit::read_file(dir / "b.iso"));
}

TEST(disckit_disc, refuses_what_it_cannot_write) {
    temp_dir dir;
    disckit::spec s;
    disckit::result r;
    std::string e;
    s.root = dir / "missing";
    // Each later case keeps the fields set before it, so only the newly changed field causes the
    // refusal.
    EXPECT_FALSE(disckit::make_disc(s, dir / "out", &r, &e));
    EXPECT_EQ(e, "no folder " + s.root);
    s.root = kit::small_tree(dir.path);
    s.format = disckit::data_format::mode1_2048;
    s.single_bin = true;
    s.audio = {{10}};
    EXPECT_FALSE(disckit::make_disc(s, dir / "out", &r, &e));
    EXPECT_EQ(e, "MODE1/2048 data cannot share one file with audio tracks");
    s.single_bin = false;
    s.xorriso_args = {"-no-such-option"};
    EXPECT_FALSE(disckit::make_disc(s, dir / "out", &r, &e));
    // rfind at position 0 checks that the message starts with the prefix; the xorriso text after
    // it may vary.
    EXPECT_EQ(e.rfind("xorriso failed: ", 0), 0u) << e;
}

TEST(disckit_tool, the_edition_disc_from_the_command_line) {
    temp_dir dir;
    testkit::write_file(dir / "kernel.bin", std::string(10000, 'K'));
    testkit::write_file(dir / "boot.bin", "BOOT");
    testkit::run_opts o;
    o.exe = std::string(VELL_BUILD_DIR) + "/vell-disckit";
    o.args = {"edition",
              "--out",
              dir / "ed",
              "--name",
              "Saturn Kravelton (USA)",
              "--first-read",
              dir / "boot.bin",
              "--kernel",
              dir / "kernel.bin",
              "--product",
              "T-1H",
              "--version",
              "V1.003",
              "--areas",
              "U",
              "--first-read-addr",
              "0x06004000",
              "--audio-sectors",
              "3"};
    testkit::run_result res = testkit::run(o);
    ASSERT_EQ(res.code, 0) << res.err;
    // On success the tool prints only the cue path and a newline on standard output.
    EXPECT_EQ(res.out, dir / "ed/Saturn Kravelton (USA).cue\n");
    kit::open_disc d(dir / "ed/Saturn Kravelton (USA).cue");
    EXPECT_EQ(d->track_count, 30);
    iso t;
    char err[256];
    ASSERT_TRUE(iso_open(&t, d.get(), 0, err, sizeof err)) << err;
    const iso_file *first = iso_first_root_file(&t);
    ASSERT_NE(first, nullptr);
    // The first root file is /0, which holds the file given with --first-read.
    EXPECT_STREQ(first->path, "/0");
    const iso_file *kernel = iso_find(&t, "/TALUN/0KRNL.BIN");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->size, 10000u);
    EXPECT_NE(iso_find(&t, "/FLD_KNL.BIN"), nullptr);
    iso_close(&t);
    uint8_t sec[2048];
    ASSERT_TRUE(disc_read_user(d.get(), 0, 0, sec));
    saturn_header h;
    ASSERT_TRUE(saturn_header_parse(sec, &h));
    // The header title is the given name upper-cased, without the region in parentheses.
    EXPECT_STREQ(h.title, "SATURN KRAVELTON");
    EXPECT_STREQ(h.product, "T-1H");
    EXPECT_EQ(h.first_read_addr, 0x06004000u);
    // 4 is the length of "BOOT", the first-read file.
    EXPECT_EQ(h.first_read_size, 4u);

    // The disc command with only --out must exit with code 2 and print the usage on standard
    // error.
    o.args = {"disc", "--out", dir / "x"};
    res = testkit::run(o);
    EXPECT_EQ(res.code, 2);
    EXPECT_NE(res.err.find("usage: vell-disckit"), std::string::npos);
}

} // namespace

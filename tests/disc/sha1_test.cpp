// SHA-1 against sha1sum, through both compression functions.
#include "disc/sha1.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using testkit::temp_dir;

namespace {

// Runs the system's sha1sum on the file and keeps the first 40 characters of its output, the hex
// digest before the file name. A nonzero exit status fails the test.
std::string sha1sum_of(const std::string &path) {
    int status = 0;
    std::string out = testkit::shell("sha1sum '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, 40);
}

// Hands the data to sha1_update in pieces of at most piece bytes, with a shorter last piece. For
// example, 65 bytes in pieces of 63 go in as 63 then 2, so each split point reaches the
// compression function differently.
std::string digest(const std::string &data, size_t piece) {
    sha1_ctx c;
    sha1_init(&c);
    for (size_t at = 0; at < data.size(); at += piece)
        sha1_update(&c, data.data() + at, std::min(piece, data.size() - at));
    uint8_t out[20];
    sha1_final(&c, out);
    char hex[41];
    sha1_hex(out, hex);
    return hex;
}

struct impl {
    const char *name;
    bool hw;
};

TEST(sha1, matches_sha1sum_around_block_and_padding_edges) {
    temp_dir dir;
    std::mt19937 rng(7);
    // The sizes sit around the 64-byte block and the padding edge. After 55 bytes, the 0x80 byte
    // and the 8-byte length still fit one block; at 56 they need a second block.
    const size_t sizes[] = {
        0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 3 * 1024 * 1024 + 17};
    // The hardware path is tested only where sha1_hw_available reports it.
    std::vector<impl> impls = {{"portable", false}};
    if (sha1_hw_available()) impls.push_back({"SHA extensions", true});
    for (size_t size : sizes) {
        std::string data(size, 0);
        for (char &c : data) c = (char)rng();
        std::string path = dir / "data";
        testkit::write_file(path, data);
        const std::string expected = sha1sum_of(path);
        for (const impl &m : impls) {
            sha1_use_hw(m.hw);
            for (size_t piece :
                 {size_t(1) << 30, size_t(1), size_t(63), size_t(64), size_t(4099)}) {
                if (size > 100000 && piece < 64) continue; // slow and adds nothing
                EXPECT_EQ(digest(data, piece), expected)
                    << m.name << ", " << size << " bytes in pieces of " << piece;
            }
        }
    }
    // Leaves hardware use switched on for later tests, whichever implementation ran last.
    sha1_use_hw(true);
}

TEST(sha1, known_digests_of_short_texts) {
    EXPECT_EQ(digest("", 1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digest("abc", 1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(sha1, hex_is_lower_case) {
    uint8_t d[20];
    // The bytes wrap as uint8_t, so i = 8 gives 264 - 256 = 0x08. The digest covers the letters a
    // to f, which sha1_hex must write in lower case.
    for (int i = 0; i < 20; i++) d[i] = (uint8_t)(i * 13 + 0xA0);
    char hex[41];
    sha1_hex(d, hex);
    EXPECT_STREQ(hex, "a0adbac7d4e1eefb0815222f3c495663707d8a97");
}

} // namespace

// The PNG writer, checked by an independent reader (Python's zlib and binascii).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/bytes.h"
#include "frontend/png.h"
#include "saturn/saturn.h"
#include "testkit.h"

namespace {

// Result of reading a PNG back through the Python reader. ok is set only when the reader exits
// with status 0. w, h and blocks are parsed from its printed line, rgb holds the pixel bytes it
// wrote out, and why keeps the reader's output when it failed.
struct decoded {
    bool ok = false;
    int w = 0, h = 0, blocks = 0;
    std::string rgb;
    std::string why;
};

// Runs PNG_READER on path and has it write the decoded RGB bytes to out.rgb inside dir, so each
// test's output stays in its own temporary folder.
decoded read_back(const std::string &path, const testkit::temp_dir &dir) {
    decoded d;
    int status = -1;
    std::string out = testkit::shell(std::string("python3 ") + PNG_READER + " '" + path + "' '" +
                                         (dir / "out.rgb") + "'",
                                     &status);
    // A nonzero status leaves ok false and keeps the reader's output in why, so the failed
    // assertion can print it.
    if (status != 0) {
        d.why = out;
        return d;
    }
    // The reader prints width, height and block count on stdout, and they are read in that order.
    std::istringstream in(out);
    in >> d.w >> d.h >> d.blocks;
    d.rgb = testkit::read_file(dir / "out.rgb");
    d.ok = true;
    return d;
}

// Turns each pixel into three bytes: red from bits 16–23, green from bits 8–15 and blue from bits
// 0–7. The top byte is dropped, so random alpha never affects a comparison; for example,
// 0x00112233 gives 11 22 33.
std::string rgb_of(const std::vector<uint32_t> &px) {
    std::string s;
    for (uint32_t p : px) {
        s.push_back(char(p >> 16));
        s.push_back(char(p >> 8));
        s.push_back(char(p));
    }
    return s;
}

// Predicts the length of a PNG written with stored (uncompressed) blocks. Each row is one filter
// byte plus three bytes a pixel, and each block adds 5 bytes. Adding the 8-byte signature, the
// 25-byte IHDR chunk, IDAT framing with the 2-byte zlib header and 4-byte checksum, and the
// 12-byte IEND chunk, a 1x1 picture gives 8 + 25 + (12 + 2 + 5 + 4 + 4) + 12 = 72.
size_t expected_size(int w, int h) {
    size_t image = (3 * size_t(w) + 1) * size_t(h);
    // Rounds up to whole blocks: 1456x15 gives (4368 + 1) x 15 = 65535 bytes and one block, while
    // 21845x1 gives 65536 bytes and two.
    size_t blocks = (image + 65534) / 65535;
    return 8 + 25 + (12 + 2 + 5 * blocks + image + 4) + 12;
}

TEST(Png, CrcAndAdlerMatchTheirStandardCheckValues) {
    const char *digits = "123456789";
    EXPECT_EQ(png_crc32(0, reinterpret_cast<const uint8_t *>(digits), 9), 0xCBF43926u);
    // Continued over two pieces gives the same as one piece.
    uint32_t c = png_crc32(0, reinterpret_cast<const uint8_t *>(digits), 4);
    // The CRC's first argument is the running value, so the result over the first four digits
    // seeds the remaining five.
    EXPECT_EQ(png_crc32(c, reinterpret_cast<const uint8_t *>(digits) + 4, 5), 0xCBF43926u);
    EXPECT_EQ(png_adler32(reinterpret_cast<const uint8_t *>("Wikipedia"), 9), 0x11E60398u);
    // Long runs of 0xFF exercise the deferred modulo.
    std::vector<uint8_t> ff(100000, 0xFF);
    std::string py =
        testkit::shell("python3 -c \"import zlib; print(zlib.adler32(b'\\xff' * 100000))\"");
    // Python's print adds a newline, hence the "\n" appended before comparing.
    EXPECT_EQ(std::to_string(png_adler32(ff.data(), ff.size())) + "\n", py);
}

TEST(Png, OnePixelFileIsExactlyAsLaidOut) {
    testkit::temp_dir dir;
    const uint32_t px = 0x00112233;
    ASSERT_TRUE(png_write((dir / "a.png").c_str(), &px, 1, 1));
    std::string f = testkit::read_file(dir / "a.png");
    ASSERT_EQ(f.size(), 72u);
    // The IDAT chunk: length 15, then the zlib stream.
    const unsigned char idat[] = {0,    0,    0,    15,   'I',  'D',  'A',  'T',
                                  0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00,
                                  0x11, 0x22, 0x33, 0x00, 0xAE, 0x00, 0x67};
    // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk, where the IDAT chunk
    // begins.
    EXPECT_EQ(f.substr(33, sizeof idat),
              std::string(reinterpret_cast<const char *>(idat), sizeof idat));
    // After a successful write, no a.png.tmp may be left beside the picture.
    EXPECT_FALSE(testkit::exists(dir / "a.png.tmp"));
    decoded d = read_back(dir / "a.png", dir);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.rgb, std::string("\x11\x22\x33", 3));
}

// A picture size and the block count the reader must report for it.
struct size_case {
    int w, h, blocks;
};

TEST(Png, PicturesOfEverySizeReadBackEqual) {
    const size_case cases[] = {
        {1, 1, 1},      {1, 300, 1},   {300, 1, 1},
        {704, 512, 17}, {1456, 15, 1}, // exactly 65535 filtered bytes: one final block
        {21845, 1, 2},                 // 65536 bytes: a second block of one byte
    };
    // The fixed seed gives the same pixels on every run.
    std::mt19937 rng(17);
    for (const size_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        testkit::temp_dir dir;
        std::vector<uint32_t> px(size_t(c.w) * c.h);
        for (uint32_t &p : px) p = rng(); // alpha bits set at random too
        ASSERT_TRUE(png_write((dir / "p.png").c_str(), px.data(), c.w, c.h));
        // The exact size pins the writer to the stored-block layout that expected_size describes.
        EXPECT_EQ(testkit::read_file(dir / "p.png").size(), expected_size(c.w, c.h));
        decoded d = read_back(dir / "p.png", dir);
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.blocks, c.blocks);
        // EXPECT_TRUE on == keeps a failure from printing the whole pixel strings.
        EXPECT_TRUE(d.rgb == rgb_of(px));
    }
}

TEST(Png, FailedWritesLeaveNothingBehind) {
    testkit::temp_dir dir;
    const uint32_t px[4] = {1, 2, 3, 4};
    // A folder that does not exist.
    EXPECT_FALSE(png_write((dir / "none/a.png").c_str(), px, 2, 2));
    // Sizes that make no picture.
    EXPECT_FALSE(png_write((dir / "a.png").c_str(), px, 0, 2));
    // A negative height is refused just like a zero width.
    EXPECT_FALSE(png_write((dir / "a.png").c_str(), px, 2, -1));
    // Neither the target nor a temporary file may be left by a refused write.
    EXPECT_FALSE(testkit::exists(dir / "a.png"));
    EXPECT_FALSE(testkit::exists(dir / "a.png.tmp"));

    // A full disk: the file-size limit makes writes past 1000 bytes fail.
    ASSERT_TRUE(testkit::write_file(dir / "old.png", "older picture"));
    std::vector<uint32_t> big(200 * 200, 0x123456);
    // The current limits are saved so they can be put back right after the write.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it
    // makes the write return an error instead.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Only the soft limit is lowered, so it can be raised back to the saved value.
    lim.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = png_write((dir / "old.png").c_str(), big.data(), 200, 200);
    // The limit and handler are restored before any check runs.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(testkit::exists(dir / "old.png.tmp"));
    // A failed write must leave the existing file's contents in place.
    EXPECT_EQ(testkit::read_file(dir / "old.png"), "older picture");
}

} // namespace

namespace {

// The screen helper writes the machine's current picture, margin included.
TEST(Png, ScreenHelperWritesTheComposedPicture) {
    testkit::temp_dir dir;
    saturn *m = saturn_create();
    ASSERT_NE(m, nullptr);
    put_be16(m->vdp2.vdp2_regs + VDP2_TVMD, 0x8001);  // 352 x 224
    put_be16(m->vdp2.vdp2_regs + VDP2_BKTAU, 0x8000); // a back colour per line at 0
    for (int y = 0; y < 224; y++) put_be16(m->vdp2_vram + 2 * y, uint16_t(y * 0x21));
    // A wide offset of 24 makes the picture 48 columns wider than 352, which is 24 on each side,
    // as checked below.
    m->vdp1.wide_offset = 24;
    for (int i = 0; i < 4; i++) put_be16(m->vdp2.vdp2_regs + VDP2_PRISA + 2 * i, 0x0101);
    put_be16(m->vdp2_cram + 2 * 5, 0x7C00);
    for (int y = 0; y < 224; y++) put_be16(vdp1_display_fb(m) + (y * 512 + 3 * y / 2) * 2, 5);
    int w = 0, h = 0;
    ASSERT_TRUE(png_write_screen(m, (dir / "s.png").c_str(), &w, &h));
    EXPECT_EQ(w, 352 + 48);
    EXPECT_EQ(h, 224);
    // px is sized for the largest picture and then trimmed to the size that saturn_render reports.
    std::vector<uint32_t> px(VDP2_PICTURE_PIXELS);
    int w2 = 0, h2 = 0;
    saturn_render(m, px.data(), &w2, &h2);
    px.resize(size_t(w2) * h2);
    decoded d = read_back(dir / "s.png", dir);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.w, w);
    // The PNG must equal saturn_render's own output, margin included.
    EXPECT_TRUE(d.rgb == rgb_of(px));
    // The framebuffer was drawn without the margin: its column 0 is game column 0,
    // 24 columns into the picture.
    EXPECT_EQ(px[24], 0xFF0000FFu);
    // Pixel 0 lies in the left margin, so it does not show the framebuffer's marked column.
    EXPECT_EQ(px[0], 0xFF000000u);
    saturn_destroy(m);
}

} // namespace

/*
 * Turns screenshots into plain RGB dots and builds the shell text that runs the program under a
 * fresh X server. PNGs are decoded by an external Python script that writes raw RGB beside the
 * file, while BMPs are parsed here; both fill a shot top row first, three bytes a dot. When
 * VELL_TEST_SHOTS names a folder, each file read is first copied there. Every reader reports a
 * failure through ADD_FAILURE and returns false, so the caller decides whether to stop.
 */
#include "window_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace wkit {

std::ostream &operator<<(std::ostream &os, const rgb &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

rgb widen(int r5, int g5, int b5) {
    // Repeating the top bits in the low bits maps 0 to 0 and 31 to 255 (31 << 3 | 31 >> 2 = 248 |
    // 7); 16 gives 128 | 4 = 132.
    auto w = [](int v) { return v << 3 | v >> 2; };
    return {w(r5), w(g5), w(b5)};
}

// The box must lie inside the shot, because at() indexes the byte vector without checking bounds.
int shot::count(int x, int y, int w_, int h_, rgb c) const {
    int n = 0;
    for (int j = y; j < y + h_; j++)
        for (int i = x; i < x + w_; i++) n += at(i, j) == c;
    return n;
}

namespace {

// Copies the file only when VELL_TEST_SHOTS is set. The name is "Suite.Test" plus the tag, or
// "shot" outside a running test.
void keep(const std::string &path, const std::string &tag, const char *ext) {
    const char *folder = getenv("VELL_TEST_SHOTS");
    if (!folder) return;
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "shot";
    name += tag;
    // Parameterised test names contain '/', and a name may contain spaces; both become '_' so the
    // name stays a single file in the folder.
    for (char &c : name)
        if (c == '/' || c == ' ') c = '_';
    testkit::write_file(std::string(folder) + "/" + name + ext, testkit::read_file(path));
}

// Reads n bytes at offset `at` as a little-endian number, most significant byte first in the loop:
// bytes 36 00 00 00 give 54.
uint32_t le(const std::string &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | (unsigned char)b[at + size_t(i)];
    return v;
}

} // namespace

bool read_png(const std::string &path, shot *s, const std::string &tag) {
    keep(path, tag, ".png");
    // The script writes the decoded dots to path.rgb and prints "width height" on its output.
    std::string raw = path + ".rgb";
    int status = -1;
    std::string out = testkit::shell("python3 '" VELL_SOURCE_DIR "/tests/frontend/png_read.py' '" + path +
                                         "' '" + raw + "'",
                                     &status);
    if (status != 0) {
        ADD_FAILURE() << "png_read " << path << ": " << out;
        return false;
    }
    // Zeroing first means unparsable output leaves w at 0, which the size check below rejects.
    s->w = s->h = 0;
    sscanf(out.c_str(), "%d %d", &s->w, &s->h);
    std::string bytes = testkit::read_file(raw);
    // The raw file is deleted as soon as it is read, whether or not the check passes.
    remove(raw.c_str());
    s->bytes.assign(bytes.begin(), bytes.end());
    if (s->w <= 0 || s->bytes.size() != size_t(s->w) * size_t(s->h) * 3) {
        ADD_FAILURE() << "png_read " << path << ": " << out;
        return false;
    }
    return true;
}

// Uncompressed or bit-field BMPs of 24 or 32 bits per dot, either row order.
bool read_bmp(const std::string &path, shot *s, const std::string &tag) {
    keep(path, tag, ".bmp");
    std::string b = testkit::read_file(path);
    // 54 bytes is the 14-byte file header plus the 40-byte info header whose fields are read
    // below.
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) {
        ADD_FAILURE() << "not a BMP: " << path;
        return false;
    }
    uint32_t offset = le(b, 10, 4);
    // The height is signed: negative means the rows are stored top first.
    int w = int(le(b, 18, 4)), h = int(int32_t(le(b, 22, 4)));
    int bits = int(le(b, 28, 2));
    uint32_t compression = le(b, 30, 4);
    uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    // For bit-field compression (3 or 6) the red, green and blue masks follow the 40-byte info
    // header; otherwise the defaults describe 8-bit channels in 0x00RRGGBB order.
    if (compression == 3 || compression == 6) {
        for (int i = 0; i < 3; i++) masks[i] = le(b, 54 + size_t(4 * i), 4); // after the 40-byte header
    } else if (compression != 0) {
        ADD_FAILURE() << "compression " << compression;
        return false;
    }
    bool bottom_up = h > 0;
    h = h < 0 ? -h : h;
    // Rows are padded to a multiple of 4 bytes: a 3-dot 24-bit row holds 9 bytes and takes 12.
    size_t stride = (size_t(w) * size_t(bits) / 8 + 3) & ~size_t(3);
    if (w <= 0 || (bits != 24 && bits != 32) || offset + stride * size_t(h) > b.size()) {
        ADD_FAILURE() << "unexpected BMP " << w << "x" << h << " " << bits;
        return false;
    }
    // Shifts the value down by the mask's trailing zeros and keeps the masked bits: mask 0xFF00
    // gives shift 8. The result is not rescaled, so channels wider or narrower than 8 bits come
    // out unscaled.
    auto channel = [](uint32_t v, uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        return int((v >> shift) & mask);
    };
    s->w = w;
    s->h = h;
    s->bytes.assign(size_t(w) * size_t(h) * 3, 0);
    for (int y = 0; y < h; y++) {
        // Bottom-up files hold the top row last, so output row y reads stored row h - 1 - y.
        size_t row = offset + stride * size_t(bottom_up ? h - 1 - y : y);
        for (int x = 0; x < w; x++) {
            unsigned char *d = &s->bytes[(size_t(y) * size_t(w) + size_t(x)) * 3];
            if (bits == 24) {
                // 24-bit dots are stored blue, green, red, so the bytes are reversed into RGB.
                d[0] = (unsigned char)b[row + size_t(x) * 3 + 2];
                d[1] = (unsigned char)b[row + size_t(x) * 3 + 1];
                d[2] = (unsigned char)b[row + size_t(x) * 3];
            } else {
                uint32_t v = le(b, row + size_t(x) * 4, 4);
                for (int c = 0; c < 3; c++) d[c] = (unsigned char)channel(v, masks[c]);
            }
        }
    }
    return true;
}

std::string env_words(const env_list &env) {
    std::string s = "env";
    // Each value is single-quoted so the shell passes it as one word.
    for (const auto &[k, v] : env) s += " " + k + "='" + v + "'";
    return s;
}

testkit::run_result run_in_x(const std::string &script, const std::string &command,
                             const std::string &alongside) {
    // With a command to run alongside, the main command is backgrounded and its pid kept; `wait
    // $pid` then makes the main command's exit status the script's result rather than the
    // alongside part's.
    std::string cmd = alongside.empty() ? command : "(" + command + ") & pid=$!; " + alongside + "; wait $pid";
    // "set -m" turns on bash job control, so the background command runs as its own job.
    testkit::write_file(script, "set -m\n" + cmd + "\n");
    testkit::run_opts o;
    o.exe = "/usr/bin/xvfb-run";
    // "-a" lets xvfb-run choose a free display number, so parallel tests do not collide.
    o.args = {"-a", "-s", "-screen 0 1600x1200x24", "bash", script};
    return testkit::run(o);
}

std::string wait_for_window(const std::string &name_pattern) {
    // The loop polls 200 times at 0.1 s and keeps the first matching id. "windowfocus --sync"
    // returns only once the window has focus, so keys sent afterwards reach it.
    return "for i in $(seq 200); do w=$(xdotool search --name '" + name_pattern +
           "' 2>/dev/null | head -1); [ -n \"$w\" ] && break; sleep 0.1; done;"
           " xdotool windowfocus --sync $w;";
}

} // namespace wkit

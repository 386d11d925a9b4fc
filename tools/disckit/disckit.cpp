// Synthetic disc writer. The file system comes from xorriso so that the disc
// readers are tested against an independent ISO 9660 writer; everything around it
// (IP, sector encoding, audio, cue sheets) is written here.
#include "disckit.h"
#include "app/bytes.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace disckit {
namespace fsys = std::filesystem;

// ---- ECMA-130 sector encoding ----------------------------------------------------
//
// Mode 1 sector (2352 bytes):
//   0    sync 00 FF*10 00          12  header: minute, second, frame (BCD), mode 1
//   16   user data (2048)          2064 EDC over bytes 0..2063 (little-endian)
//   2068 zero (8)                  2076 P parity (172)   2248 Q parity (104)
// Mode 2 Form 1 sector:
//   12   header with mode 2        16  subheader (file, channel, submode, coding) x 2
//   24   user data (2048)          2072 EDC over bytes 16..2071
//   2076 P parity, 2248 Q parity, computed with the header taken as zeros
//
// EDC: CRC-32, polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1), bit-reversed, initial 0.
// P and Q: Reed-Solomon over GF(2^8) (x^8+x^4+x^3+x^2+1) on the bytes from 12 on.
// P: 86 columns of 24 bytes, byte r of column c at 12 + 86r + c, parity bytes at
//    12 + 2064 + c and 12 + 2150 + c; a (26,24) code.
// Q: 52 diagonals of 43 bytes, byte k of diagonal d at 12 + (86(d/2) + d%2 + 88k) mod 2236,
//    parity bytes at 12 + 2236 + d and 12 + 2288 + d; a (45,43) code.
// Each codeword v0..v(n-1) satisfies sum v_i = 0 and sum a^(n-1-i) v_i = 0.

namespace {
// CRC and Galois-field tables, built once by T(). 0xD8018001 is the bit-reversed form of the EDC
// polynomial, so the CRC shifts right. exp repeats its 255 entries twice, so an exponent up to 509
// can index it without reduction. log[0] is never set and never read, because gf_div returns early
// for 0.
struct tables {
    std::array<uint32_t, 256> crc{};
    std::array<uint8_t, 512> exp{};
    std::array<int, 256> log{};
    tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (c & 1 ? 0xD8018001u : 0);
            crc[i] = c;
        }
        uint32_t x = 1;
        for (int i = 0; i < 255; i++) {
            exp[i] = exp[i + 255] = (uint8_t)x;
            log[x] = i;
            x <<= 1;
            // Multiplying by a and reducing by 0x11D, which is x^8+x^4+x^3+x^2+1, walks through
            // all 255 nonzero field elements.
            if (x & 0x100) x ^= 0x11D;
        }
    }
};
const tables &T() {
    static const tables t;
    return t;
}

uint8_t gf_div(uint8_t a, uint8_t b) { // b != 0
    if (!a) return 0;
    // Adding 255 before the modulo keeps the log difference non-negative.
    return T().exp[(T().log[a] - T().log[b] + 255) % 255];
}

// Multiplies by a = 2 in the field: a shift, reduced by the low byte of 0x11D when bit 7 falls
// out.
uint8_t times_a(uint8_t x) {
    return (uint8_t)((x << 1) ^ (x & 0x80 ? 0x1D : 0));
}

// Two parity bytes for data d0..d(n-3) of an (n, n-2) code as described above.
// With s0 = sum d_i and s1 = sum a^(n-1-i) d_i (by Horner's rule, which leaves it
// short of the last factor a^2): p0 + p1 = s0 and a*p0 + p1 = s1.
void rs_parity(const uint8_t *data, int count, uint8_t *p0, uint8_t *p1) {
    uint8_t s0 = 0, h = 0;
    for (int i = 0; i < count; i++) {
        s0 ^= data[i];
        h = (uint8_t)(times_a(h) ^ data[i]);
    }
    // With p0 weighted a and p1 weighted 1, subtracting the two equations gives (a + 1) p0 = s0 +
    // s1, where a + 1 is 2 ^ 1 = 3; p1 then follows from p0 + p1 = s0.
    const uint8_t s1 = times_a(times_a(h));
    *p0 = gf_div(s0 ^ s1, 2 ^ 1);
    *p1 = s0 ^ *p0;
}

// P must come before Q: the Q diagonals run through bytes up to 2235 from offset 12, and these
// include the P parity bytes at 2064 to 2235. The same buffer v serves both codes.
void ecc(uint8_t *s) {
    uint8_t *b = s + 12;
    uint8_t v[43];
    for (int c = 0; c < 86; c++) {
        for (int r = 0; r < 24; r++) v[r] = b[86 * r + c];
        rs_parity(v, 24, &b[2064 + c], &b[2150 + c]);
    }
    for (int d = 0; d < 52; d++) {
        // Diagonal d starts in row d/2 at column d%2 and steps 88 bytes (one row plus two
        // columns), wrapping at 2236.
        int at = 86 * (d / 2) + d % 2;
        for (int k = 0; k < 43; k++) {
            v[k] = b[at];
            at = (at + 88) % 2236;
        }
        rs_parity(v, 43, &b[2236 + d], &b[2288 + d]);
    }
}

uint8_t bcd(uint32_t v) {
    // Valid only for v below 100, which holds for minutes, seconds and frames here.
    return (uint8_t)((v / 10) << 4 | (v % 10));
}

void sync_header(uint32_t fad, uint8_t mode, uint8_t *s) {
    s[0] = 0;
    memset(s + 1, 0xFF, 10);
    s[11] = 0;
    // FAD counts sectors at 75 a second: FAD 150 gives 00:02:00.
    s[12] = bcd(fad / 75 / 60);
    s[13] = bcd(fad / 75 % 60);
    s[14] = bcd(fad % 75);
    s[15] = mode;
}

} // namespace

// A byte-at-a-time reflected CRC with initial value 0 and no final inversion.
uint32_t edc(const uint8_t *data, size_t len) {
    uint32_t c = 0;
    for (size_t i = 0; i < len; i++) c = (c >> 8) ^ T().crc[(c ^ data[i]) & 0xFF];
    return c;
}

void encode_mode1(uint32_t fad, const uint8_t user[2048], uint8_t out[2352]) {
    sync_header(fad, 1, out);
    memcpy(out + 16, user, 2048);
    // The EDC covers the sync and header as well as the user data, so the header must be written
    // first.
    put_le32(out + 2064, edc(out, 2064));
    memset(out + 2068, 0, 8);
    ecc(out);
}

// The subheader sits twice (bytes 16-19 and 20-23); submode 0x08 marks data.
void encode_mode2_form1(uint32_t fad, const uint8_t user[2048], uint8_t out[2352]) {
    sync_header(fad, 2, out);
    static const uint8_t SUBHEADER[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0}; // data, Form 1
    memcpy(out + 16, SUBHEADER, 8);
    memcpy(out + 24, user, 2048);
    put_le32(out + 2072, edc(out + 16, 2056));
    // For Mode 2 the parity is computed with a zero header, so the four header bytes are cleared
    // for ecc and put back afterwards; the EDC, computed earlier, starts after the header.
    uint8_t saved[4];
    memcpy(saved, out + 12, 4);
    memset(out + 12, 0, 4);
    ecc(out);
    memcpy(out + 12, saved, 4);
}

// ---- IP and file system ----------------------------------------------------------

static void put_text(std::vector<uint8_t> &ip, size_t at, size_t len, const std::string &s) {
    // Text is cut to len, and a short string is padded with spaces, so the empty string fills the
    // field with spaces.
    for (size_t i = 0; i < len; i++) ip[at + i] = i < s.size() ? (uint8_t)s[i] : ' ';
}

std::vector<uint8_t> make_ip(const header &h) {
    // The IP buffer is clamped to 256..32768 bytes: an ip_size of 0 still gives 256.
    size_t size = h.ip_size < 256 ? 256 : h.ip_size > 32768 ? 32768 : h.ip_size;
    std::vector<uint8_t> ip(size, 0);
    put_text(ip, 0x00, 16, h.saturn ? "SEGA SEGASATURN " : "NOT A SATURN IP ");
    put_text(ip, 0x10, 16, h.maker_id);
    put_text(ip, 0x20, 10, h.product);
    put_text(ip, 0x2A, 6, h.version);
    put_text(ip, 0x30, 8, h.release_date);
    put_text(ip, 0x38, 8, h.device_info);
    put_text(ip, 0x40, 10, h.areas);
    put_text(ip, 0x4A, 6, "");
    put_text(ip, 0x50, 16, h.peripherals);
    put_text(ip, 0x60, 112, h.title);
    put_be32(&ip[0xE0], h.ip_size);
    put_be32(&ip[0xE8], h.stack_master);
    put_be32(&ip[0xEC], h.stack_slave);
    put_be32(&ip[0xF0], h.first_read_addr);
    put_be32(&ip[0xF4], h.first_read_size);
    if (!h.aip.empty()) {
        size_t at = h.aip_offset;
        // With no offset given, the extra IP data goes after 32 bytes per area: the non-space
        // characters among the first 10 of areas are counted, so four area letters put it at
        // 0xE80.
        if (at == 0) {
            size_t areas = 0;
            for (size_t i = 0; i < h.areas.size() && i < 10; i++) areas += h.areas[i] != ' ';
            at = 0xE00 + 32 * areas;
        }
        // The buffer grows to fit, but never beyond 32768 bytes, and bytes past that are dropped
        // by the copy loop's bound.
        if (at + h.aip.size() > ip.size()) ip.resize(std::min<size_t>(at + h.aip.size(), 32768));
        for (size_t i = 0; i < h.aip.size() && at + i < ip.size(); i++) ip[at + i] = h.aip[i];
    }
    return ip;
}

static bool write_bytes(const std::string &path, const void *data, size_t size, std::string *err) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // A failed open or a failed write both leave the stream false and report the same error.
    if (f) f.write(static_cast<const char *>(data), (std::streamsize)size);
    if (!f) {
        if (err) *err = "cannot write " + path;
        return false;
    }
    return true;
}

static bool read_bytes(const std::string &path, std::vector<uint8_t> *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Runs a program (found on PATH) with its output into log_path; true on exit 0.
static bool run_tool(const std::vector<std::string> &args, const std::string &log_path) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdin reads /dev/null so the tool never waits for input; stderr is duplicated from stdout,
    // so both go to the log.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    // posix_spawnp looks the program up on PATH, and the child inherits this process's
    // environment.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first file of the root directory in ISO 9660 record order (names sorted).
static std::string first_root_file(const std::string &root) {
    std::string best, best_upper;
    std::error_code ec;
    for (const auto &e : fsys::directory_iterator(root, ec)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        std::string upper = name;
        // Names are compared in upper case, so case does not change the order; on equal keys the
        // first one seen is kept. A missing or unreadable folder yields an empty string.
        for (char &c : upper) c = (char)toupper((unsigned char)c);
        if (best.empty() || upper < best_upper) best_upper = upper, best = name;
    }
    return best.empty() ? best : root + "/" + best;
}

bool make_iso(const spec &s, const std::string &iso_path, std::string *err) {
    if (!fsys::is_directory(s.root)) {
        if (err) *err = "no folder " + s.root;
        return false;
    }
    header h = s.hdr;
    // With no size given, the first read covers the whole of the first root file. It is left at 0
    // when the folder has no files.
    if (h.first_read_size == 0) {
        std::string first = first_root_file(s.root);
        std::error_code ec;
        if (!first.empty()) h.first_read_size = (uint32_t)fsys::file_size(first, ec);
    }
    std::vector<uint8_t> ip = make_ip(h);
    std::string ip_path = iso_path + ".ip", log_path = iso_path + ".log";
    if (!write_bytes(ip_path, ip.data(), ip.size(), err)) return false;
    // "-G" puts the IP file in the image's system area.
    std::vector<std::string> args = {
        "xorriso", "-as", "mkisofs", "-quiet", "-G", ip_path, "-V", s.volume_id, "-o", iso_path,
        // Fixed dates: the same tree always gives the same image.
        "--modification-date=2000010100000000", "--set_all_file_dates", "2000010100000000"};
    args.insert(args.end(), s.xorriso_args.begin(), s.xorriso_args.end());
    args.push_back(s.root);
    bool ok = run_tool(args, log_path);
    if (!ok && err) {
        std::vector<uint8_t> log;
        // The log is read before the removal below, which happens whatever the result.
        read_bytes(log_path, &log);
        *err = "xorriso failed: " + std::string(log.begin(), log.end());
    }
    std::error_code ec;
    fsys::remove(ip_path, ec);
    fsys::remove(log_path, ec);
    return ok;
}

// ---- Audio -----------------------------------------------------------------------

std::vector<uint8_t> make_pcm(uint32_t seed, uint32_t sectors) {
    // A tone whose pitch depends on the seed, with a little noise so that no two
    // sectors are alike.
    std::vector<uint8_t> pcm((size_t)sectors * 2352);
    // The seed picks both the start of the noise and a period of 40 to 99 frames.
    uint32_t noise = seed * 2654435761u + 1;
    // 588 stereo 16-bit frames of 4 bytes make one 2352-byte sector.
    uint32_t period = 40 + seed % 60, frames = sectors * 588;
    for (uint32_t i = 0; i < frames; i++) {
        // A linear congruential step. Left takes bits 24-31 and right bits 16-23, each centred by
        // subtracting 128.
        noise = noise * 1664525u + 1013904223u;
        // A sawtooth from -10000 rising toward 10000 over each period; the right channel is its
        // negation.
        int wave = (int)(i % period) * 20000 / (int)period - 10000;
        int16_t left = (int16_t)(wave + (int)(noise >> 24) - 128);
        int16_t right = (int16_t)(-wave + (int)((noise >> 16) & 0xFF) - 128);
        uint8_t *p = &pcm[(size_t)i * 4];
        p[0] = (uint8_t)left, p[1] = (uint8_t)((uint16_t)left >> 8);
        p[2] = (uint8_t)right, p[3] = (uint8_t)((uint16_t)right >> 8);
    }
    return pcm;
}

// A 44-byte PCM WAVE header: format 1, 2 channels, 44100 Hz, 176400 bytes a second (44100 x 4),
// 4-byte frames of 16 bits. The RIFF size is the data plus the 36 header bytes that follow the
// size field.
static std::vector<uint8_t> wave_header(uint32_t data_size) {
    std::vector<uint8_t> h(44);
    memcpy(&h[0], "RIFF", 4);
    put_le32(&h[4], data_size + 36);
    memcpy(&h[8], "WAVEfmt ", 8);
    put_le32(&h[16], 16);
    h[20] = 1, h[22] = 2;
    put_le32(&h[24], 44100);
    put_le32(&h[28], 176400);
    h[32] = 4, h[34] = 16;
    memcpy(&h[36], "data", 4);
    put_le32(&h[40], data_size);
    return h;
}

// ---- Disc ------------------------------------------------------------------------

static std::string msf(uint32_t sectors) {
    char buf[16];
    // For example, 150 sectors gives "00:02:00".
    snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / 75 / 60, sectors / 75 % 60, sectors % 75);
    return buf;
}

static std::string track_file_name(const spec &s, int n, const char *ext) {
    char buf[32];
    // For example, a name of "Disc" with track 2 gives "Disc (Track 02).wav".
    snprintf(buf, sizeof buf, " (Track %02d).%s", n, ext);
    return s.name + buf;
}

bool make_disc(const spec &s, const std::string &out_dir, result *out, std::string *err) {
    std::error_code ec;
    fsys::create_directories(out_dir, ec);
    if (!fsys::is_directory(out_dir)) {
        if (err) *err = "cannot create " + out_dir;
        return false;
    }
    // A 2048-byte data track holds no raw sectors, so it cannot share one binary file with
    // 2352-byte audio sectors.
    if (s.single_bin && s.format == data_format::mode1_2048 && !s.audio.empty()) {
        if (err) *err = "MODE1/2048 data cannot share one file with audio tracks";
        return false;
    }
    result r;
    r.iso = s.iso.empty() ? out_dir + "/" + s.name + ".data.iso" : s.iso;
    // A supplied image is used as is; otherwise one is built from the spec's folder into out_dir.
    if (s.iso.empty() && !make_iso(s, r.iso, err)) return false;
    std::error_code size_ec;
    const uint64_t iso_size = fsys::file_size(r.iso, size_ec);
    FILE *in = size_ec ? nullptr : fopen(r.iso.c_str(), "rb");
    // The image must be a whole number of 2048-byte sectors.
    if (!in || iso_size % 2048 != 0) {
        if (in) fclose(in);
        if (err) *err = "bad data image " + r.iso;
        return false;
    }
    const uint32_t data_sectors = (uint32_t)(iso_size / 2048);
    const bool raw = s.format != data_format::mode1_2048;
    const char *mode = s.format == data_format::mode1_2352   ? "MODE1/2352"
                       : s.format == data_format::mode2_2352 ? "MODE2/2352"
                                                             : "MODE1/2048";
    std::string cue;
    FILE *f = nullptr;
    // Closes any file already open before opening the next one. The path is recorded in r.files
    // even when fopen fails.
    auto open_file = [&](const std::string &name) {
        if (f) fclose(f);
        std::string path = out_dir + "/" + name;
        f = fopen(path.c_str(), "wb");
        r.files.push_back(path);
        return f != nullptr;
    };
    // Closes the open output file and stores the message. The caller must close the input image
    // itself.
    auto fail = [&](const std::string &what) {
        if (f) fclose(f);
        f = nullptr;
        if (err) *err = what;
        return false;
    };

    // Data track: its pregap and user data, each sector at its own FAD.
    std::string bin_name =
        s.single_bin ? s.name + ".bin" : track_file_name(s, 1, raw ? "bin" : "iso");
    if (!open_file(bin_name)) {
        fclose(in);
        return fail("cannot write " + bin_name);
    }
    cue += "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 " + mode + "\n";
    if (s.data_pregap) cue += "    INDEX 00 00:00:00\n";
    // The pregap is written into the data file itself, so INDEX 01 starts that many sectors in.
    cue += "    INDEX 01 " + msf(s.data_pregap) + "\n";
    {
        // Streamed a chunk at a time: discs of hundreds of megabytes stay cheap.
        constexpr uint32_t CHUNK = 1024;
        const size_t size = raw ? 2352 : 2048;
        const uint32_t total = s.data_pregap + data_sectors;
        std::vector<uint8_t> user(CHUNK * 2048), buf(CHUNK * size);
        for (uint32_t first = 0; first < total; first += CHUNK) {
            const uint32_t n = std::min(CHUNK, total - first);
            for (uint32_t i = 0; i < n; i++) {
                uint8_t *u = &user[(size_t)i * 2048];
                const uint32_t sector = first + i;
                // Pregap sectors are zero user data; the remaining sectors come from the image in
                // order.
                if (sector < s.data_pregap)
                    memset(u, 0, 2048);
                else if (fread(u, 1, 2048, in) != 2048) {
                    fclose(in);
                    return fail("cannot read " + r.iso);
                }
                // User data starts at FAD 150, and pregap sectors take the FADs just below it:
                // with a pregap of 150, the first sector gets FAD 0.
                const uint32_t fad = 150 + sector - s.data_pregap;
                uint8_t *o = &buf[(size_t)i * size];
                if (s.format == data_format::mode1_2352)
                    encode_mode1(fad, u, o);
                else if (s.format == data_format::mode2_2352)
                    encode_mode2_form1(fad, u, o);
                else
                    memcpy(o, u, 2048);
            }
            if (fwrite(buf.data(), 1, n * size, f) != n * size) {
                fclose(in);
                return fail("write error");
            }
        }
        fclose(in);
    }
    // Used only for single-bin cue lines, where every INDEX is an absolute sector position in that
    // one file.
    uint64_t position = s.data_pregap + data_sectors; // sectors into the single bin

    for (size_t i = 0; i < s.audio.size(); i++) {
        const audio_track &a = s.audio[i];
        const int n = (int)i + 2;
        std::vector<uint8_t> pcm = a.pcm;
        // Given samples are used as is; otherwise a tone is generated, seeded by the track's seed
        // or, when that is 0, by the track number.
        if (pcm.empty()) pcm = make_pcm(a.seed ? a.seed : (uint32_t)n, a.sectors);
        // Cuts or zero-pads the samples to exactly a.sectors sectors.
        pcm.resize((size_t)a.sectors * 2352);
        std::vector<uint8_t> silence((size_t)a.pregap * 2352, 0);
        char track_line[32];
        snprintf(track_line, sizeof track_line, "  TRACK %02d AUDIO\n", n);
        // In single-bin mode audio goes on into the data track's open file, with indexes counted
        // from that file's start. Otherwise each track gets its own file, with indexes counted
        // from zero.
        if (s.single_bin) {
            cue += track_line;
            if (a.pregap) cue += "    INDEX 00 " + msf((uint32_t)position) + "\n";
            cue += "    INDEX 01 " + msf((uint32_t)(position + a.pregap)) + "\n";
        } else {
            std::string name = track_file_name(s, n, s.wave ? "wav" : "bin");
            if (!open_file(name)) return fail("cannot write " + name);
            cue += "FILE \"" + name + "\" " + (s.wave ? "WAVE" : "BINARY") + "\n" + track_line;
            if (a.pregap) cue += "    INDEX 00 00:00:00\n";
            cue += "    INDEX 01 " + msf(a.pregap) + "\n";
            if (s.wave) {
                // The WAVE data size covers the pregap silence as well as the samples.
                std::vector<uint8_t> h = wave_header((uint32_t)(silence.size() + pcm.size()));
                if (fwrite(h.data(), 1, h.size(), f) != h.size()) return fail("write error");
            }
        }
        if ((!silence.empty() && fwrite(silence.data(), 1, silence.size(), f) != silence.size()) ||
            (!pcm.empty() && fwrite(pcm.data(), 1, pcm.size(), f) != pcm.size()))
            return fail("write error");
        position += a.pregap + a.sectors;
    }
    // A failing fclose is reported, because buffered writes can fail only at that point.
    if (f && fclose(f) != 0) {
        f = nullptr;
        return fail("write error");
    }
    f = nullptr;
    r.cue = out_dir + "/" + s.name + ".cue";
    if (!write_bytes(r.cue, cue.data(), cue.size(), err)) return false;
    r.files.push_back(r.cue);
    // out is filled only on success.
    if (out) *out = r;
    return true;
}

bool edition_spec(const edition_files &ef, const std::string &work_dir, spec *s, std::string *err) {
    const std::string root = work_dir + "/root";
    std::error_code ec;
    // The root is rebuilt from nothing each time, so files from an earlier call cannot end up in
    // the image.
    fsys::remove_all(root, ec);
    fsys::create_directories(root + "/TALUN", ec);
    auto filler = [](const std::vector<uint8_t> &v, uint8_t tag) {
        return v.empty() ? std::vector<uint8_t>{0x00, 0x09, 0x00, 0x0B, tag, tag} : v; // nop; rts
    };
    std::vector<uint8_t> first = filler(ef.first_read, 1), kernel = filler(ef.kernel, 2),
                         fld = filler(ef.fld_knl, 3);
    if (!write_bytes(root + "/" + ef.first_read_name, first.data(), first.size(), err) ||
        !write_bytes(root + "/TALUN/0KRNL.BIN", kernel.data(), kernel.size(), err) ||
        !write_bytes(root + "/FLD_KNL.BIN", fld.data(), fld.size(), err))
        return false;
    // make_iso orders the root with first_root_file, so the first-read file must come first in
    // that order.
    if (first_root_file(root) != root + "/" + ef.first_read_name) {
        if (err)
            *err = "the 1st read file " + ef.first_read_name + " does not sort first in the root";
        return false;
    }
    s->root = root;
    // Setting the size here keeps make_iso from measuring the first root file itself.
    s->hdr.first_read_size = (uint32_t)first.size();
    s->audio.clear();
    for (int i = 0; i < ef.audio_tracks; i++) {
        audio_track a;
        // Each track keeps a seed of 0, so make_disc seeds its tone by track number and every
        // track sounds different.
        a.sectors = ef.audio_sectors;
        s->audio.push_back(a);
    }
    return true;
}

} // namespace disckit

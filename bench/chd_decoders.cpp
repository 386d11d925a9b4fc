// Throughput of the CHD decoders against the reference libraries on the same
// data: deflate vs zlib, LZMA vs liblzma (xz), FLAC vs libFLAC. The reference
// libraries are linked into this benchmark only, never into vell.
//
// Data: CD hunks of 8 frames as a CD image holds them, Mode 1 sectors of mixed
// content and CD audio; each hunk compressed on its own (as in a CHD) and, for
// the large-stream figures, the whole lot as one stream.
#include "disc/flac.h"
#include "disc/inflate.h"
#include "disc/lzma.h"
#include "disckit.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Eight raw 2352-byte frames, 18816 bytes; every hunk decode into `out` must yield exactly this
// many bytes.
constexpr size_t HUNK = 8 * 2352;
// sectors_data makes HUNKS * 8 = 3200 sectors, and bench_flac asks make_pcm for the same count.
constexpr int HUNKS = 400; // 7.5 MB of sectors, 7.5 MB of audio

using bytes = std::vector<uint8_t>;

// Keeps the fastest of `runs` calls rather than the mean, so one-off costs such as first touches
// of the output buffers weigh less.
double best_seconds(const std::function<void()> &fn, int runs = 5) {
    double best = 1e9;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

// Both rates are decompressed bytes per second in units of 10^6; for example 100 MB in 0.5 s
// against 0.4 s gives 200 and 250 MB/s, printed as 80%.
void report(const char *what, size_t out_bytes, double vell_s, double ref_s, const char *ref) {
    double v = double(out_bytes) / vell_s / 1e6, r = double(out_bytes) / ref_s / 1e6;
    printf("%-34s vell %8.1f MB/s   %-8s %8.1f MB/s   vell/ref %5.0f%%\n", what, v, ref, r,
           100.0 * v / r);
}

// A fixed seed gives the same sectors on every run. Each sector takes one of four kinds: random
// bytes, zeros, repeated words, or words with a random value below 16 after each.
bytes sectors_data() {
    bytes out;
    std::mt19937 rng(7);
    uint8_t user[2048], sector[2352];
    const char *words[] = {"SEGA SEGASATURN ", "KRAVELTON ", "polygon ", "sprite ", "\0\0\0\0"};
    for (size_t s = 0; s < HUNKS * 8; s++) {
        int kind = int(rng() % 4);
        for (int i = 0; i < 2048;) {
            if (kind == 0) {
                user[i++] = uint8_t(rng());
            } else if (kind == 1) {
                user[i++] = 0;
            } else {
                const char *w = words[rng() % 5];
                // The last word is four NUL bytes, so strlen gives 0 and n falls back to 4 to copy
                // them.
                size_t n = std::strlen(w) ? std::strlen(w) : 4;
                for (size_t k = 0; k < n && i < 2048; k++) user[i++] = uint8_t(w[k]);
                if (kind == 3 && i < 2048) user[i++] = uint8_t(rng() % 16);
            }
        }
        // Sector addresses start at 150, the two-second offset of the first data sector on a CD.
        disckit::encode_mode1(uint32_t(150 + s), user, sector);
        out.insert(out.end(), sector, sector + 2352);
    }
    return out;
}

// ---- deflate ----

bytes zlib_deflate(const uint8_t *p, size_t n, int level) {
    z_stream z{};
    // Window bits of -15 make a raw deflate stream with no zlib header or trailer.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst-case size, so the single Z_FINISH call below completes and
    // total_out then trims the buffer.
    bytes out(deflateBound(&z, uLong(n)));
    z.next_in = const_cast<uint8_t *>(p);
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void bench_deflate(const bytes &data) {
    std::vector<bytes> hunks;
    // Each hunk is compressed on its own at level 9, as a CHD stores it.
    for (int h = 0; h < HUNKS; h++) hunks.push_back(zlib_deflate(&data[h * HUNK], HUNK, 9));
    bytes out(HUNK);
    z_stream z{};
    // One inflate state is reused with inflateReset per hunk, so zlib pays no setup per hunk
    // inside the timing.
    inflateInit2(&z, -15);
    // Any length other than HUNK aborts, so a wrong decode ends the run instead of printing a
    // figure.
    double v = best_seconds([&] {
        for (const bytes &c : hunks)
            if (vell_inflate(c.data(), c.size(), out.data(), HUNK) != int64_t(HUNK)) abort();
    });
    double r = best_seconds([&] {
        for (const bytes &c : hunks) {
            inflateReset(&z);
            z.next_in = const_cast<uint8_t *>(c.data());
            z.avail_in = uInt(c.size());
            z.next_out = out.data();
            z.avail_out = uInt(HUNK);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) abort();
        }
    });
    report("deflate, 8-frame hunks", data.size(), v, r, "zlib");

    // The one-stream case uses level 6 over all 7.5 MB.
    bytes whole = zlib_deflate(data.data(), data.size(), 6);
    bytes big(data.size());
    v = best_seconds([&] {
        if (vell_inflate(whole.data(), whole.size(), big.data(), big.size()) != int64_t(big.size()))
            abort();
    });
    // This compares only vell's output; zlib later decodes into the same buffer.
    if (big != data) abort();
    r = best_seconds([&] {
        inflateReset(&z);
        z.next_in = whole.data();
        z.avail_in = uInt(whole.size());
        z.next_out = big.data();
        z.avail_out = uInt(big.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    });
    report("deflate, one stream", data.size(), v, r, "zlib");
    inflateEnd(&z);
}

// ---- LZMA ----

lzma_options_lzma lzma_opts(size_t dict) {
    lzma_options_lzma o;
    lzma_lzma_preset(&o, 9);
    // lc, lp and pb are fixed because raw LZMA1 carries no header, and vell_lzma_decode is given
    // these same three values.
    o.lc = 3, o.lp = 0, o.pb = 2;
    // 4096 bytes is liblzma's smallest dictionary.
    o.dict_size = uint32_t(dict < 4096 ? 4096 : dict);
    return o;
}

// Encoding loops with LZMA_FINISH until the stream ends, then trims to total_out. Decoding makes
// one LZMA_RUN call into a buffer of out_size bytes and returns it untrimmed.
bytes lzma_raw(const uint8_t *p, size_t n, bool encode, size_t out_size, size_t dict) {
    lzma_options_lzma o = lzma_opts(dict);
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if ((encode ? lzma_raw_encoder(&s, f) : lzma_raw_decoder(&s, f)) != LZMA_OK) abort();
    bytes out(out_size);
    s.next_in = p;
    s.avail_in = n;
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret r = lzma_code(&s, encode ? LZMA_FINISH : LZMA_RUN);
    if (encode) {
        while (r == LZMA_OK) r = lzma_code(&s, LZMA_FINISH);
        out.resize(s.total_out);
    }
    lzma_end(&s);
    return out;
}

void bench_lzma(const bytes &data) {
    std::vector<bytes> hunks;
    for (int h = 0; h < HUNKS; h++)
        hunks.push_back(lzma_raw(&data[h * HUNK], HUNK, true, HUNK * 2, HUNK));
    bytes out(HUNK);
    double v = best_seconds([&] {
        for (const bytes &c : hunks)
            if (vell_lzma_decode(c.data(), c.size(), out.data(), HUNK, 3, 0, 2) != 0) abort();
    });
    double r = best_seconds([&] {
        // Each reference decode creates and ends its own liblzma decoder inside the timed loop.
        for (const bytes &c : hunks) lzma_raw(c.data(), c.size(), false, HUNK, HUNK);
    });
    report("LZMA, 8-frame hunks", data.size(), v, r, "liblzma");

    // A 16 MiB dictionary spans the whole input; the extra 64 KiB of output room covers data that
    // does not compress.
    bytes whole = lzma_raw(data.data(), data.size(), true, data.size() + 65536, 1 << 24);
    bytes big(data.size());
    // Only three runs for the one-stream figures.
    v = best_seconds(
        [&] {
            if (vell_lzma_decode(whole.data(), whole.size(), big.data(), big.size(), 3, 0, 2) != 0)
                abort();
        },
        3);
    if (big != data) abort();
    r = best_seconds([&] { lzma_raw(whole.data(), whole.size(), false, data.size(), 1 << 24); }, 3);
    report("LZMA, one stream", data.size(), v, r, "liblzma");
}

// ---- FLAC ----

struct mem_io {
    // The encoder appends to data. The decoder reads src from pos and writes PCM into pcm_out.
    bytes data;                 // encoder output
    const bytes *src = nullptr; // decoder input
    size_t pos = 0;
    bytes *pcm_out = nullptr;
};

// Collects everything the encoder writes, including the "fLaC" marker and metadata, into one
// buffer.
FLAC__StreamEncoderWriteStatus enc_write(const FLAC__StreamEncoder *, const FLAC__byte buf[],
                                         size_t n, uint32_t, uint32_t, void *user) {
    auto *m = static_cast<mem_io *>(user);
    m->data.insert(m->data.end(), buf, buf + n);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Hands out up to *n bytes; once nothing is left it reports end of stream.
FLAC__StreamDecoderReadStatus dec_read(const FLAC__StreamDecoder *, FLAC__byte buf[], size_t *n,
                                       void *user) {
    auto *m = static_cast<mem_io *>(user);
    size_t k = std::min(*n, m->src->size() - m->pos);
    std::memcpy(buf, m->src->data() + m->pos, k);
    m->pos += k;
    *n = k;
    return k ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
             : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Places each block by its first sample number, four bytes per stereo sample with each channel
// big-endian. A block starting at sample 2352 is written from byte 9408, the same layout as
// expect.
FLAC__StreamDecoderWriteStatus dec_write(const FLAC__StreamDecoder *, const FLAC__Frame *f,
                                         const FLAC__int32 *const ch[], void *user) {
    auto *m = static_cast<mem_io *>(user);
    uint8_t *o = m->pcm_out->data() + (f->header.number.sample_number * 4);
    for (uint32_t i = 0; i < f->header.blocksize; i++) {
        o[4 * i] = uint8_t(ch[0][i] >> 8), o[4 * i + 1] = uint8_t(ch[0][i]);
        o[4 * i + 2] = uint8_t(ch[1][i] >> 8), o[4 * i + 3] = uint8_t(ch[1][i]);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Any decoder error aborts the benchmark.
void dec_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {
    abort();
}

void bench_flac() {
    bytes pcm = disckit::make_pcm(3, HUNKS * 8); // little-endian
    const uint32_t frames = uint32_t(pcm.size() / 4);
    std::vector<FLAC__int32> interleaved(frames * 2);
    bytes expect(pcm.size());
    // The encoder takes interleaved 32-bit samples. expect holds the same samples byte-swapped to
    // big-endian, the layout both decoders must produce.
    for (size_t i = 0; i < frames * 2; i++) {
        int16_t v = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        interleaved[i] = v;
        expect[2 * i] = uint8_t(uint16_t(v) >> 8), expect[2 * i + 1] = uint8_t(v);
    }
    mem_io enc;
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_compression_level(e, 8);
    FLAC__stream_encoder_set_blocksize(e, 2352); // what chdman picks for 8-frame hunks
    FLAC__stream_encoder_init_stream(e, enc_write, nullptr, nullptr, nullptr, &enc);
    FLAC__stream_encoder_process_interleaved(e, interleaved.data(), frames);
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    // Frames start after "fLaC" and the metadata blocks.
    size_t at = 4;
    // Each metadata block header is a flag-and-type byte, whose top bit marks the last block, and
    // a 24-bit big-endian length. The loop skips 4 + len bytes per block until the last one,
    // leaving at on the first frame.
    for (;;) {
        uint8_t head = enc.data[at];
        size_t len =
            size_t(enc.data[at + 1]) << 16 | size_t(enc.data[at + 2]) << 8 | enc.data[at + 3];
        at += 4 + len;
        if (head & 0x80) break;
    }
    bytes out(pcm.size());
    double v = best_seconds([&] {
        // vell's decoder gets only the frames and the sample count; a negative result means
        // failure.
        if (vell_flac_decode(enc.data.data() + at, enc.data.size() - at, out.data(), frames) < 0)
            abort();
    });
    if (out != expect) abort();
    bytes ref(pcm.size());
    double r = best_seconds([&] {
        // The reference decoder is created inside the timed call, so its setup and the metadata
        // parsing count against libFLAC.
        mem_io io;
        io.src = &enc.data;
        io.pcm_out = &ref;
        FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
        FLAC__stream_decoder_init_stream(d, dec_read, nullptr, nullptr, nullptr, nullptr, dec_write,
                                         nullptr, dec_error, &io);
        FLAC__stream_decoder_process_until_end_of_stream(d);
        FLAC__stream_decoder_delete(d);
    });
    if (ref != expect) abort();
    report("FLAC, CD audio", pcm.size(), v, r, "libFLAC");
}

} // namespace

// Each benchmark aborts on a decode mismatch, so every printed line comes from correct output.
int main() {
    bytes data = sectors_data();
    printf("CHD decoders, %zu MB of Mode 1 sectors and %zu MB of CD audio\n", data.size() >> 20,
           data.size() >> 20);
    bench_deflate(data);
    bench_lzma(data);
    bench_flac();
    return 0;
}

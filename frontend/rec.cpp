#include "frontend/rec.h"

#include <cstring>

#include "app/bytes.h"
#include "app/fs.h"

static const char REC_MAGIC[8] = {'V', 'E', 'L', 'L', 'R', 'E', 'C', '1'};
// A crash loses at most this many frames of a recording.
constexpr uint64_t REC_FLUSH_EVERY = 256;

void rec_encode(const rec_frame &f, uint8_t out[REC_RECORD_SIZE]) {
    out[0] = f.players;
    out[1] = f.ports;
    for (int i = 0; i < REC_PADS; i++) put_be16(out + 2 + 2 * i, f.pads[i]);
}

rec_frame rec_decode(const uint8_t in[REC_RECORD_SIZE]) {
    rec_frame f{};
    f.players = in[0];
    f.ports = in[1];
    for (int i = 0; i < REC_PADS; i++) f.pads[i] = be16(in + 2 + 2 * i);
    return f;
}

bool rec_header_ok(const uint8_t *data, size_t size, uint64_t *clock_base) {
    if (size < REC_HEADER_SIZE || memcmp(data, REC_MAGIC, sizeof REC_MAGIC) != 0) return false;
    *clock_base = be64(data + 8);
    return true;
}

bool rec_create(recorder *r, const char *path, uint64_t clock_base) {
    rec_close(r);
    r->count = 0;
    FILE *f = fs_open(path, "wb");
    if (!f) return false;
    uint8_t head[REC_HEADER_SIZE];
    memcpy(head, REC_MAGIC, sizeof REC_MAGIC);
    put_be64(head + 8, clock_base);
    if (fwrite(head, 1, sizeof head, f) != sizeof head || fflush(f) != 0) {
        fclose(f);
        return false;
    }
    r->file = f;
    return true;
}

bool rec_write(recorder *r, const rec_frame &fr) {
    if (!r->file) return false;
    uint8_t b[REC_RECORD_SIZE];
    rec_encode(fr, b);
    if (fwrite(b, 1, sizeof b, r->file) != sizeof b) return false;
    r->count++;
    if (r->count % REC_FLUSH_EVERY == 0) fflush(r->file);
    return true;
}

bool rec_open(recorder *r, const char *path, uint64_t *clock_base) {
    rec_close(r);
    r->count = 0;
    FILE *f = fs_open(path, "rb");
    if (!f) return false;
    uint8_t head[REC_HEADER_SIZE];
    if (fread(head, 1, sizeof head, f) != sizeof head || !rec_header_ok(head, sizeof head, clock_base)) {
        fclose(f);
        return false;
    }
    r->file = f;
    return true;
}

bool rec_read(recorder *r, rec_frame *out) {
    if (!r->file) return false;
    uint8_t b[REC_RECORD_SIZE];
    if (fread(b, 1, sizeof b, r->file) != sizeof b) return false;
    *out = rec_decode(b);
    r->count++;
    return true;
}

void rec_close(recorder *r) {
    if (r->file) fclose(r->file);
    r->file = nullptr;
}

// Machine records of any content (a state file is outside input). The first byte
// chooses whether the CRCs are made right before loading, so that the values inside
// the sections are reached too; a record that loads then runs a frame, which must
// end.
#include <cstring>
#include <vector>

#include "saturn/saturn.h"
#include "saturn/state.h"

namespace {

uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Gives the header and every whole section its right CRC.
void seal(std::vector<uint8_t> *d) {
    if (d->size() < STATE_HEADER_SIZE) return;
    put32(d->data() + 84, state_crc32(0, d->data(), 84));
    size_t pos = STATE_HEADER_SIZE;
    while (d->size() - pos >= 12) {
        const size_t len = get32(d->data() + pos + 4);
        if (len > d->size() - pos - 12) break;
        put32(d->data() + pos + 8 + len, state_crc32(0, d->data() + pos + 8, len));
        pos += 12 + len;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static saturn *m = saturn_create();
    if (size == 0 || !m) return 0;
    std::vector<uint8_t> record(data + 1, data + size);
    if (data[0] & 1) seal(&record);
    // The record's own identity, so that a record is not refused for its disc alone.
    static state_info info;
    char err[256];
    if (!saturn_state_peek(record.data(), record.size(), &info, err, sizeof err)) return 0;
    if (saturn_state_read(m, &info.ident, record.data(), record.size(), err, sizeof err))
        saturn_run_frame(m);
    return 0;
}

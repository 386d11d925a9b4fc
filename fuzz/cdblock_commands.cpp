// Register writes, commands, data-port reads and drive steps in any order must keep
// the CD block inside its buffers, and the data port must read 0 outside a transfer.
//
// Input: a sequence of operations, each a kind byte and its operands:
//   kind % 4 = 0  command: CR1-CR4, 8 bytes big-endian
//              1  register write: offset selector, value (3 bytes)
//              2  data-port reads: count / 16 (1 byte)
//              3  drive step (also switches between 50 and 60 Hz by the kind's bit 2)
#include "saturn/saturn.h"

#include <cstdlib>
#include <cstring>

#include "app/bytes.h"
#include "app/log.h"

static saturn *machine() {
    static saturn *m = [] {
        log_set_level(LOG_ERROR); // guest mistakes are expected here
        return saturn_create();
    }();
    return m;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    saturn *m = machine();
    if (!m) return 0;
    memset(&m->cd, 0, sizeof m->cd);
    cdb_init(m);
    size_t i = 0;
    while (i < size) {
        uint8_t kind = data[i++];
        switch (kind % 4) {
        case 0:
            if (size - i < 8) return 0;
            for (int k = 0; k < 4; k++) cdb_write(m, CD_REG_CR1 + 4 * k, be16(data + i + 2 * k));
            i += 8;
            break;
        case 1:
            if (size - i < 3) return 0;
            cdb_write(m, 0x90000 | (data[i] & 0x3C), be16(data + i + 1));
            i += 3;
            break;
        case 2: {
            if (size - i < 1) return 0;
            for (int k = 0; k < data[i] * 16; k++) {
                bool inside = m->cd.cd_xfer_active && m->cd.cd_xfer_pos + 1 < m->cd.cd_xfer_size;
                if (cdb_read(m, CD_REG_DATA) != 0 && !inside) abort();
            }
            i++;
            break;
        }
        default:
            m->pal = kind & 4;
            cdb_tick(m);
            break;
        }
        if (m->cd.cd_xfer_pos > m->cd.cd_xfer_size || m->cd.cd_xfer_size > sizeof m->cd.cd_xfer_buf)
            abort();
    }
    return 0;
}

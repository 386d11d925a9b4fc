// A sound RAM image plus register writes, then lines of sound with the sound CPU
// running whatever the image holds: everything must stay inside sound RAM and the
// machine record, each line must end, and the output ring's indexes stay consistent.
//
// Input: [count n][n x (offset hi, offset lo, value hi, value lo)] then the image.
// The lines run grow with the input (a frame's worth for 16 KB), so that small
// inputs, most of what the fuzzer tries, cost little.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "saturn/saturn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static saturn *m = saturn_create();
    if (!m) return 0;
    scsp_init(m);
    std::memset(m->sound_ram, 0, SOUND_RAM_SIZE);
    size_t pos = 0;
    size_t writes = size > 0 ? data[pos++] : 0;
    for (size_t i = 0; i < writes && pos + 4 <= size; i++, pos += 4) {
        uint32_t raw = static_cast<uint32_t>(data[pos] << 8 | data[pos + 1]);
        uint16_t v = static_cast<uint16_t>(data[pos + 2] << 8 | data[pos + 3]);
        scsp_write16(m, raw & 0xFFE, v, (raw & 0x8000) ? 0x00FF : 0xFFFF);
    }
    size_t image = size - pos < SOUND_RAM_SIZE ? size - pos : SOUND_RAM_SIZE;
    std::memcpy(m->sound_ram, data + pos, image);
    scsp_sound_cpu(m, true);
    const size_t lines = 1 + std::min<size_t>(262, size / 64);
    static int16_t frames[2 * AUDIO_RING_FRAMES];
    for (size_t line = 0; line < lines; line++) scsp_run_line(m, 60.0 * 263);
    if (scsp_audio_take(m, frames, AUDIO_RING_FRAMES + 1) > AUDIO_RING_FRAMES) std::abort();
    scsp_sound_cpu(m, false);
    return 0;
}

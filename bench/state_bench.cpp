// Machine records on the sample disc (interpreted), after it has loaded its files and
// while it plays: the size of a record, the time to write and read one in memory and
// through a file, the rewind ring (a moment every 2 frames over a minute of play
// with the pad moving: bytes kept, push and pop times), and run-ahead's cost per
// shown frame (save, one frame ahead, picture, load).
//
//   state_bench [seconds of play for the ring, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "disc/disc.h"
#include "disc/iso.h"
#include "saturn/saturn.h"
#include "saturn/state.h"

namespace {

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

uint16_t pad_of(uint64_t f) {
    switch ((f / 90) % 4) {
    case 0: return 0x7FFF;  // right
    case 1: return 0xDFFF;  // down
    case 2: return 0xBFFF;  // left
    default: return 0xEFFF; // up
    }
}

void run(saturn *m, int frames) {
    for (int i = 0; i < frames; i++) {
        m->smpc.pads[0] = pad_of(m->frame);
        saturn_run_frame(m);
    }
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    disc d{};
    iso t{};
    char err[512] = "";
    saturn *m = saturn_create();
    if (!disc_open(&d, SAMPLE_CUE, err, sizeof err) ||
        !iso_open(&t, &d, disc_first_data_track(&d), err, sizeof err) ||
        !saturn_boot(m, &t, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    int map[12];
    smpc_layout(m, 1, 0, map);
    run(m, 300);
    state_ident id;
    state_ident_set(&id, "sample", "bench");

    std::vector<uint8_t> rec;
    const int rounds = 50;
    double t0 = now_ms();
    for (int i = 0; i < rounds; i++) saturn_state_write(m, &id, nullptr, 0, &rec);
    const double write_ms = (now_ms() - t0) / rounds;
    t0 = now_ms();
    for (int i = 0; i < rounds; i++)
        saturn_state_read(m, &id, rec.data(), rec.size(), err, sizeof err);
    const double read_ms = (now_ms() - t0) / rounds;
    const char *path = "/tmp/vell_state_bench.state";
    t0 = now_ms();
    for (int i = 0; i < 10; i++) saturn_state_save(m, &id, nullptr, 0, path, err, sizeof err);
    const double save_ms = (now_ms() - t0) / 10;
    t0 = now_ms();
    for (int i = 0; i < 10; i++) saturn_state_load(m, &id, path, err, sizeof err);
    const double load_ms = (now_ms() - t0) / 10;
    remove(path);
    printf("record: %zu bytes\n", rec.size());
    printf("in memory: write %.2f ms, read %.2f ms\n", write_ms, read_ms);
    printf("file: save %.2f ms (through .tmp, synced), load %.2f ms\n", save_ms, load_ms);

    // A frame alone, for the run-ahead figure.
    t0 = now_ms();
    run(m, 120);
    const double frame_ms = (now_ms() - t0) / 120;
    std::vector<uint32_t> pixels(VDP2_PICTURE_PIXELS);
    int w, h;
    t0 = now_ms();
    for (int i = 0; i < 120; i++) {
        run(m, 1);
        saturn_state_copy(m, &rec);
        run(m, 1);
        saturn_render(m, pixels.data(), &w, &h);
        saturn_state_restore(m, rec);
    }
    const double ahead_ms = (now_ms() - t0) / 120;
    t0 = now_ms();
    for (int i = 0; i < 120; i++) {
        run(m, 1);
        saturn_render(m, pixels.data(), &w, &h);
    }
    const double plain_ms = (now_ms() - t0) / 120;
    printf("frame and its picture: %.2f ms (the frame alone %.2f ms); with one frame of "
           "run-ahead: %.2f ms (+%.2f ms)\n",
           plain_ms, frame_ms, ahead_ms, ahead_ms - plain_ms);

    state_ring ring;
    state_ring_init(&ring, size_t(1) << 40);
    const int frames = seconds * 60;
    double push_ms = 0;
    for (int f = 0; f < frames; f += 2) {
        run(m, 2);
        t0 = now_ms();
        state_ring_push(&ring, m);
        push_ms += now_ms() - t0;
    }
    const size_t pushes = size_t(frames / 2);
    printf("rewind ring over %d s of play (a moment every 2 frames): %.1f MB, %.1f MB a minute, "
           "largest difference %zu bytes\n",
           seconds, ring.used / 1e6, ring.used / 1e6 * 60.0 / seconds, [&] {
               size_t most = 0;
               for (const auto &b : ring.back) most = std::max(most, b.size());
               return most;
           }());
    printf("push %.2f ms a moment", push_ms / double(pushes));
    t0 = now_ms();
    int pops = 0;
    while (pops < 300 && state_ring_pop(&ring, m)) pops++;
    printf(", pop %.2f ms a moment\n", pops ? (now_ms() - t0) / pops : 0.0);
    saturn_destroy(m);
    iso_close(&t);
    disc_close(&d);
    return 0;
}

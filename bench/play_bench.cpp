// The play loop's work per frame in a real SDL window (run it under xvfb-run, or on
// a desktop): both processors busy (saturn_programs/dual.c), four VDP2 cell layers
// of random tiles, the audio ring handed to an audio device. Prints the time split
// into emulation, composition, texture upload and present, the share of one core at
// 60 frames a second, and the heap allocations made per frame in each step.
//
//   xvfb-run -a play_bench [frames]     default 600 frames per run
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "recomp/analysis.h"
#include "recomp/img.h"
#include "saturn/bios.h"
#include "alloc_count.h"
#include "dual_program.h"
#include "saturn/saturn.h"
#include "sound/scsp.h"
#include "tools/sh2kit/recompile.h"
#include "tools/sh2kit/sh2kit.h"
#include "video/vdp2.h"

namespace {

sh2kit_image g_prog;

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// A busy screen: NBG0-3 as 16-colour cell layers over random names, characters and
// colours.
void busy_screen(saturn *m) {
    uint32_t x = 12345;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return uint8_t(x >> 16);
    };
    for (uint32_t i = 0; i < VDP2_VRAM_SIZE; i++) m->vdp2_vram[i] = rnd();
    for (uint32_t i = 0; i < VDP2_CRAM_SIZE; i++) m->vdp2_cram[i] = rnd();
    uint8_t *r = m->vdp2.vdp2_regs;
    put16(r + 0x000, 0x8000); // TVMD: display on, 320x224
    put16(r + 0x020, 0x000F); // BGON: NBG0-3
    put16(r + 0x0F8, 0x0304); // PRINA
    put16(r + 0x0FA, 0x0102); // PRINB
}

struct split {
    double emu = 0, comp = 0, upload = 0, present = 0;
    long long a_emu = 0, a_comp = 0, a_upload = 0, a_present = 0;
};

void run(SDL_Renderer *ren, SDL_Texture *tex, SDL_AudioDeviceID audio, int frames, bool recompiled,
         const std::string &dir) {
    saturn *m = saturn_create();
    if (!m) std::exit(1);
    cg_stats st;
    if (recompiled && !dual_build_module(&m->dispatch, g_prog, dir, &st)) std::exit(1);
    dual_start(m, g_prog);
    busy_screen(m);
    std::vector<uint32_t> pixels(VDP2_PICTURE_PIXELS);
    int tex_w = 0, tex_h = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tex_w, &tex_h);
    std::vector<int16_t> sound(AUDIO_RING_FRAMES * 2);
    saturn_run_frame(m);
    split s;
    for (int f = 0; f < frames; f++) {
        double t0 = cpu_seconds();
        long long a0 = alloc_count();
        saturn_run_frame(m);
        // The audio hand-over belongs to emulation's share.
        const uint32_t n = scsp_audio_take(m, sound.data(), AUDIO_RING_FRAMES);
        if (audio && SDL_GetQueuedAudioSize(audio) < 17640) SDL_QueueAudio(audio, sound.data(), n * 4);
        double t1 = cpu_seconds();
        long long a1 = alloc_count();
        int w = 0, h = 0;
        saturn_render(m, pixels.data(), &w, &h);
        double t2 = cpu_seconds();
        long long a2 = alloc_count();
        if (w != tex_w || h != tex_h) {
            std::fprintf(stderr, "picture %dx%d, texture %dx%d\n", w, h, tex_w, tex_h);
            std::exit(1);
        }
        SDL_UpdateTexture(tex, nullptr, pixels.data(), w * 4);
        double t3 = cpu_seconds();
        long long a3 = alloc_count();
        // The play window blacks out only what the picture leaves uncovered, and a
        // 320 x 224 picture at 4:3 fills this 960 x 720 window.
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        double t4 = cpu_seconds();
        s.emu += t1 - t0;
        s.comp += t2 - t1;
        s.upload += t3 - t2;
        s.present += t4 - t3;
        s.a_emu += a1 - a0;
        s.a_comp += a2 - a1;
        s.a_upload += a3 - a2;
        s.a_present += alloc_count() - a3;
    }
    const double ms = 1000.0 / frames;
    const double total = (s.emu + s.comp + s.upload + s.present) * ms;
    std::printf("%-11s emulation %6.2f ms  composition %5.2f ms  upload %5.2f ms  present %5.2f ms"
                "  = %6.2f ms/frame, %5.1f%% of one core at 60 fps\n",
                recompiled ? "recompiled" : "interpreted", s.emu * ms, s.comp * ms, s.upload * ms,
                s.present * ms, total, total / (1000.0 / 60.0) * 100.0);
    std::printf("%-11s heap allocations per frame: emulation %.2f, composition %.2f, upload %.2f,"
                " present and events %.2f\n",
                "", double(s.a_emu) / frames, double(s.a_comp) / frames, double(s.a_upload) / frames,
                double(s.a_present) / frames);
    saturn_destroy(m);
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    char err[256];
    if (!sh2kit_load_from(PLAY_BENCH_DIR, "dual", &g_prog, err, sizeof err)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *win = SDL_CreateWindow("vell play bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       960, 720, 0);
    SDL_Renderer *ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr; // no vsync: measure work
    // As the play window makes it: the picture's own size (busy_screen's 320 x 224).
    SDL_Texture *tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888,
                                               SDL_TEXTUREACCESS_STREAMING, 320, 224)
                           : nullptr;
    if (!tex) {
        std::fprintf(stderr, "window failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(ren, &info);
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioDeviceID audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio) SDL_PauseAudioDevice(audio, 0);
    std::printf("play loop, %d frames, renderer %s, video %s, audio %s; processor time of the process\n",
                frames, info.name, SDL_GetCurrentVideoDriver(),
                audio ? SDL_GetCurrentAudioDriver() : "none");
    char tmpl[] = "/tmp/vell-play-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    run(ren, tex, audio, frames, false, tmpl);
    run(ren, tex, audio, frames, true, tmpl);
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
    if (audio) SDL_CloseAudioDevice(audio);
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}

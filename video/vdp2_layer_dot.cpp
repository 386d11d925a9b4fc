// One normal background on its own: the composition's register set-up, colour RAM
// widening and map reads, without the picture around them.
#include "saturn/saturn.h"
#include "video/vdp2.h"
#include "video/vdp2_scene.h"

using namespace vdp2_draw;

namespace {

// The layers and the widened colour RAM as a picture sets them up. False when k
// is no normal background or RBG1 takes NBG0's place.
bool layer_scene(const saturn *m, int k, scene &s) {
    if (k < 0 || k >= NBG_COUNT) return false;
    // The set-up only reads the machine; the composition's record holds it writable.
    s.m = const_cast<saturn *>(m);
    s.vram = m->vdp2_vram;
    s.cram = m->vdp2_cram;
    s.cram_mode = vdp2_cram_mode(m);
    widen_cram(s);
    build_layers(s);
    return s.L[k].rot < 0;
}

} // namespace

bool vdp2_layer_form_of(const saturn *m, int k, vdp2_layer_form *form) {
    scene s{};
    if (!layer_scene(m, k, s)) return false;
    const layer &l = s.L[k];
    *form = {l.on, l.bitmap, l.two_word, l.big_chars, l.colours, l.pw, l.ph};
    return true;
}

bool vdp2_layer_dots(const saturn *m, int k, uint32_t x0, uint32_t y0, int w, int h,
                     uint32_t *out) {
    scene s{};
    if (!layer_scene(m, k, s)) return false;
    const layer &l = s.L[k];
    name_cache nc;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const dot d = nbg_map_dot(s, l, x0 + uint32_t(i), y0 + uint32_t(j), nc);
            out[size_t(j) * size_t(w) + size_t(i)] = d.opaque ? d.color : d.color & 0xFFFFFFu;
        }
    return true;
}

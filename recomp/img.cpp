// Code image regions and their marks.
#include "recomp/img.h"

#include <cstdlib>
#include <cstring>

// Addresses below 0x40000000 keep only their low 29 bits, and others pass unchanged: 0x26002000
// becomes 0x06002000, while 0xFFFFFE00 stays as it is.
uint32_t img_phys(uint32_t address) {
    return address < 0x40000000u ? address & 0x1FFFFFFFu : address;
}

void img_init(img *im) {
    memset(im, 0, sizeof *im);
}

void img_free(img *im) {
    for (int i = 0; i < im->count; i++) {
        free(im->regions[i].data);
        free(im->regions[i].marks);
    }
    // Clearing after the frees sets count to 0, so a second img_free frees nothing and the image
    // can take new regions.
    img_init(im);
}

bool img_add(img *im, const char *name, uint32_t base, const void *bytes, uint32_t size) {
    if (im->count >= IMG_MAX_REGIONS || size == 0) return false;
    base = img_phys(base);
    // Summed in 64 bits so the end cannot wrap: base 0xFFFFFF00 with size 0x200 gives 0x100000100
    // and is refused, while a region ending exactly at 0x100000000 is allowed.
    uint64_t end = uint64_t(base) + size; // one past the last byte
    if (end > 0x100000000ull) return false;
    for (int i = 0; i < im->count; i++) {
        const img_region &r = im->regions[i];
        // Half-open ranges overlap when each starts before the other ends, so a region that begins
        // exactly where another ends is accepted.
        if (base < uint64_t(r.base) + r.size && r.base < end) return false;
    }
    auto *data = static_cast<uint8_t *>(malloc(size));
    auto *marks = static_cast<uint8_t *>(calloc(size, 1));
    // Either allocation failing releases both and returns before count changes, keeping the image
    // as it was.
    if (!data || !marks) {
        free(data);
        free(marks);
        return false;
    }
    memcpy(data, bytes, size);
    img_region &r = im->regions[im->count++];
    memset(r.name, 0, sizeof r.name);
    // The memset leaves the bytes after the copy zero, so a name cut to 31 characters still ends
    // in a terminator.
    if (name) strncpy(r.name, name, sizeof r.name - 1);
    r.base = base;
    r.size = size;
    r.data = data;
    r.marks = marks;
    return true;
}

const img_region *img_find(const img *im, uint32_t address, uint32_t length) {
    address = img_phys(address);
    for (int i = 0; i < im->count; i++) {
        const img_region &r = im->regions[i];
        uint32_t off = address - r.base; // wraps to a huge value below the base
        // A range must lie in one region: with base 0x06004000 and size 0x100, address 0x060040FE
        // and length 4 give off 0xFE, but 4 > 0x100 - 0xFE, so it is refused even if another
        // region follows.
        if (address >= r.base && off < r.size && length <= r.size - off) return &r;
    }
    return nullptr;
}

img_region *img_find(img *im, uint32_t address, uint32_t length) {
    return const_cast<img_region *>(img_find(static_cast<const img *>(im), address, length));
}

bool img_read8(const img *im, uint32_t address, uint8_t *out) {
    const img_region *r = img_find(im, address, 1);
    if (!r) return false;
    *out = r->data[img_phys(address) - r->base];
    return true;
}

bool img_read16(const img *im, uint32_t address, uint16_t *out) {
    const img_region *r = img_find(im, address, 2);
    if (!r) return false;
    const uint8_t *p = r->data + (img_phys(address) - r->base);
    *out = uint16_t(p[0] << 8 | p[1]);
    return true;
}

bool img_read32(const img *im, uint32_t address, uint32_t *out) {
    const img_region *r = img_find(im, address, 4);
    if (!r) return false;
    const uint8_t *p = r->data + (img_phys(address) - r->base);
    *out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return true;
}

uint8_t img_kind(const img *im, uint32_t address) {
    const img_region *r = img_find(im, address, 1);
    return r ? r->marks[img_phys(address) - r->base] : uint8_t(MARK_NONE);
}

void img_mark(img *im, uint32_t address, uint32_t length, uint8_t value) {
    img_region *r = img_find(im, address, length);
    if (r) memset(r->marks + (img_phys(address) - r->base), value, length);
}

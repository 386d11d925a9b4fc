// Code image: up to eight regions of SH-2 memory, each a copy of bytes from the
// disc placed at the address the game expects them, with one mark byte per byte
// that code discovery fills in.
//
// Addresses below 0x40000000 are reduced to their low 29 bits before they are
// compared with regions (img_phys), so the cache-through view 0x2xxxxxxx and the
// cached view fall onto the same bytes. Every function here reduces the addresses
// it is given.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int IMG_MAX_REGIONS = 8;
constexpr int IMG_NAME_MAX = 32;

// Marks, one per byte.
//   0    MARK_NONE   not yet explored
//   1    MARK_INSN   first byte of an explored instruction
//   2    MARK_INSN2  second byte of an explored instruction
//   3    MARK_DATA   a PC-relative literal or a switch table
//   255  MARK_GAP    set only while the summary report runs, cleared before it returns
enum : uint8_t {
    MARK_NONE = 0,
    MARK_INSN = 1,
    MARK_INSN2 = 2,
    MARK_DATA = 3,
    MARK_GAP = 255,
};

struct img_region {
    char name[IMG_NAME_MAX]; // "IP", the loaded file's base name, or a module name
    uint32_t base;           // first (reduced) address
    uint32_t size;           // bytes, at least 1
    uint8_t *data;           // size bytes, big-endian as on the SH-2; owned
    uint8_t *marks;          // size marks, all MARK_NONE when added; owned
};

struct img {
    int32_t count; // regions in use
    img_region regions[IMG_MAX_REGIONS];
};

uint32_t img_phys(uint32_t address);

void img_init(img *im);
void img_free(img *im);

// Copies size bytes into a new region at the reduced base. False with the image
// unchanged when it is full, size is 0, the range wraps past 0xFFFFFFFF, it
// overlaps a region, or memory runs out. The name is cut to 31 characters.
bool img_add(img *im, const char *name, uint32_t base, const void *bytes, uint32_t size);

// The region that holds all of [address, address + length), or null.
img_region *img_find(img *im, uint32_t address, uint32_t length);
const img_region *img_find(const img *im, uint32_t address, uint32_t length);

// Big-endian reads of bytes that lie in one region; no alignment needed.
bool img_read8(const img *im, uint32_t address, uint8_t *out);
bool img_read16(const img *im, uint32_t address, uint16_t *out);
bool img_read32(const img *im, uint32_t address, uint32_t *out);

// The mark of one byte, MARK_NONE outside every region.
uint8_t img_kind(const img *im, uint32_t address);
// Sets the marks of the range when all of it lies in one region, else does nothing.
void img_mark(img *im, uint32_t address, uint32_t length, uint8_t value);

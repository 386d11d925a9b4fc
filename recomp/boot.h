// Boot loader: fills a code image the way the Saturn's boot ROM places a game,
// with the boot program (the IP, which starts with the disc header) at 0x06002000
// and the 1st read file (the first file of the root directory) at the address the
// header gives. Also places the modules of an edition's module table.
#pragma once
#include "disc/identify.h"
#include "disc/iso.h"
#include "recomp/img.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t BOOT_IP_ADDR = 0x06002000;
// The IP's code after its 256-byte header. The BIOS jumps here to boot; the game
// treats it as data, so it is never a function, and the emulated BIOS takes over
// the boot when a processor reaches it.
constexpr uint32_t BOOT_IP_CODE = BOOT_IP_ADDR + 0x100;
constexpr uint32_t BOOT_IP_MIN = 0xE20;
constexpr uint32_t BOOT_IP_MAX = 0x8000;
constexpr uint32_t BOOT_AIP_BASE = 0x06002E00; // + 32 per area symbol
constexpr uint32_t BOOT_FIRST_READ_MAX = 0x100000;

struct boot_info {
    saturn_header header;         // as parsed from sector 0
    char boot_path[ISO_PATH_MAX]; // the 1st read file as the file table names it
    uint32_t boot_addr;           // its reduced load address
    uint32_t boot_size;           // bytes of it placed in the image
    uint32_t boot_ip_size;        // bytes of the IP placed in the image
    uint32_t aip_addr;            // the IP's application initial program
};

// Reads the header, the IP and the 1st read file through the file table (and the
// disc and track behind it) into the image. False with a one-line message; regions
// added before the failure stay in the image.
bool boot_load(const iso *t, img *im, boot_info *b, char *msg, size_t msg_size);

// Places one module's code in the image: a file module from its path at its load
// address, or the boot module through boot_load. Reports on the standard streams
// (success on standard output, failure on standard error). Returns the entry
// address, or 0 on failure.
uint32_t load_module(const iso *t, const module_spec *row, img *im, boot_info *b);

// Boot loader.
#include "recomp/boot.h"

#include "app/fs.h"
#include "app/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The format attribute lets the compiler check each fail call's arguments against its format
// string.
bool fail(char *msg, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Writes the message only when a buffer of nonzero size is given, and always returns false so
// callers can end with `return fail(...)`.
bool fail(char *msg, size_t size, const char *fmt, ...) {
    if (msg && size) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(msg, size, fmt, ap);
        va_end(ap);
    }
    return false;
}

} // namespace

// Fills b in order: header, IP, AIP address, then the first file of the root directory, mapping
// the IP and that file into im; on failure b keeps whatever was filled before the failing step.
bool boot_load(const iso *t, img *im, boot_info *b, char *msg, size_t msg_size) {
    memset(b, 0, sizeof *b);
    uint8_t sector[DISC_USER_BYTES];
    if (!disc_read_user(t->disc, t->track_index, 0, sector) ||
        !saturn_header_parse(sector, &b->header))
        return fail(msg, msg_size, "no Saturn header in sector 0");

    const uint32_t ip_size = b->header.ip_size;
    if (ip_size < BOOT_IP_MIN || ip_size > BOOT_IP_MAX)
        return fail(msg, msg_size, "unexpected IP size 0x%X", ip_size);
    std::unique_ptr<uint8_t[]> ip(new (std::nothrow) uint8_t[ip_size]);
    if (!ip) return fail(msg, msg_size, "out of memory");
    // Reads whole sectors from sector 0 until ip_size is covered and copies only the remainder
    // from the last one; an IP of two and a half sectors reads three and copies half of the third.
    for (uint32_t s = 0; s * DISC_USER_BYTES < ip_size; s++) {
        if (!disc_read_user(t->disc, t->track_index, s, sector))
            return fail(msg, msg_size, "cannot read IP sector %u", s);
        const uint32_t at = s * DISC_USER_BYTES;
        const uint32_t n =
            ip_size - at < uint32_t(DISC_USER_BYTES) ? ip_size - at : DISC_USER_BYTES;
        memcpy(ip.get() + at, sector, n);
    }
    if (!img_add(im, "IP", BOOT_IP_ADDR, ip.get(), ip_size))
        return fail(msg, msg_size, "cannot map IP");
    ip.reset();

    // The area code blocks (32 bytes per area symbol) sit between the IP's own
    // code and the AIP.
    uint32_t areas = 0;
    // Each non-space symbol counts as one area, so "JTU " gives 3 and puts the AIP 96 bytes past
    // BOOT_AIP_BASE.
    for (const char *p = b->header.areas; *p; p++) areas += *p != ' ';
    b->aip_addr = BOOT_AIP_BASE + 32 * areas;
    b->boot_ip_size = ip_size;

    const iso_file *f = iso_first_root_file(t);
    if (!f) return fail(msg, msg_size, "no files in the root directory");
    const uint32_t want = b->header.first_read_size;
    // A zero first-read size, or one not smaller than the file, loads the whole file.
    const uint32_t size = want != 0 && want < f->size ? want : f->size;
    snprintf(b->boot_path, sizeof b->boot_path, "%s", f->path);
    b->boot_addr = img_phys(b->header.first_read_addr);
    b->boot_size = size;
    // Checked after b is filled so the message can name the path and size.
    if (size == 0 || size > BOOT_FIRST_READ_MAX)
        return fail(msg, msg_size, "1st read file %s has an unexpected size (%u)", b->boot_path,
                    size);

    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[size]);
    if (!file) return fail(msg, msg_size, "out of memory");
    if (!iso_read(t, f, 0, file.get(), size))
        return fail(msg, msg_size, "cannot read %s", b->boot_path);
    if (!img_add(im, fs_basename(b->boot_path), b->boot_addr, file.get(), size))
        return fail(msg, msg_size, "cannot map %s at %08X", b->boot_path, b->boot_addr);

    log_msg(LOG_INFO, SUB_DISC, "boot: IP %u bytes, AIP at %08X, %s (%u bytes) at %08X", ip_size,
            b->aip_addr, b->boot_path, size, b->boot_addr);
    return true;
}

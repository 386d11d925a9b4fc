/* Device access for the kit's SH-2 programs.
 *
 * GCC 12's SH back end drops the load when it tests a volatile location against
 * zero (while (flag == 0), while (reg & 1)): poll such locations through these
 * out-of-line reads. */
#ifndef SH2KIT_KIT_IO_H
#define SH2KIT_KIT_IO_H

#include <stdint.h>

static __attribute__((noinline, unused)) uint32_t kit_peek32(const volatile uint32_t *p) {
    return *p;
}
static __attribute__((noinline, unused)) uint32_t kit_peek16(const volatile uint16_t *p) {
    return *p;
}
static __attribute__((noinline, unused)) uint32_t kit_peek8(const volatile uint8_t *p) {
    return *p;
}

#endif

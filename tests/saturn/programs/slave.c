/* Both processors share a job: the master starts the slave with SSHON (the slave
 * enters at the word at 0x06000250), each sums half of a table, the slave reports
 * with a write to SINIT, which the master takes as its input-capture interrupt.
 * Then the master posts a second job and kicks the slave with MINIT: as on the
 * hardware, that is the slave's own input-capture interrupt, which its first job
 * enabled (level 15, vector 0x65, the same entry). The host build sums the table
 * directly. results: [0] sum of squares, [1] weighted sum, [2] the slave's job
 * count, [3] SINIT interrupts taken by the master. */
#include "kit.h"
#include "hw.h"

#define N 512
static uint32_t data[N];
volatile uint32_t job;          /* 1: sums of squares, 2: weighted sums */
volatile uint32_t slave_part[3]; /* [job] the slave's half; [0] jobs done */
static volatile uint32_t sinit_hits;

static uint32_t part(uint32_t which, int from, int to) {
    uint32_t s = 0;
    for (int i = from; i < to; i++) s += which == 1 ? data[i] * data[i] : data[i] * (uint32_t)(i + 1);
    return s;
}

#ifdef KIT_SH2
void slave_entry(void);

/* Runs on the slave at SSHON and at every MINIT. */
void slave_main(void) {
    FTCSR = 0;     /* this MINIT edge is taken */
    IPRB = 0x0F00; /* the slave's FRT at level 15 */
    VCRC = 0x6500; /* input capture through vector 0x65 */
    TIER = 0x80;
    uint32_t j = job;
    slave_part[j] = part(j, N / 2, N);
    slave_part[0]++;
    SINIT = 0;
}

void kit_irq(uint32_t v) {
    if (v == 0x64) {
        sinit_hits++;
        FTCSR = 0; /* clear ICF */
    }
}

static void wait_slave(uint32_t hits) {
    while (kit_peek32(&sinit_hits) < hits) {
    }
}
#endif

KIT_MAIN(slave) {
    for (int i = 0; i < N; i++) data[i] = (uint32_t)i * 2654435761u >> 7;
#ifdef KIT_SH2
    INSTALL(0x64);
    IPRB = 0x0C00;  /* FRT level 12 */
    VCRC = 0x6400;  /* input-capture vector 0x64 */
    TIER = 0x80;    /* input-capture interrupt */
    set_sr(0);
    job = 1;
    VECTORS[0x94] = (uint32_t)(uintptr_t)slave_entry; /* 0x06000250 */
    VECTORS[0x65] = (uint32_t)(uintptr_t)slave_entry;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    SMPC_SF = 1;
    SMPC_COMREG = 0x02; /* SSHON */
    uint32_t a = part(1, 0, N / 2);
    wait_slave(1);
    results[0] = a + slave_part[1];
    job = 2;
    MINIT = 0;
    uint32_t b = part(2, 0, N / 2);
    wait_slave(2);
    results[1] = b + slave_part[2];
    results[2] = slave_part[0];
    results[3] = sinit_hits;
#else
    results[0] = part(1, 0, N);
    results[1] = part(2, 0, N);
    results[2] = 2;
    results[3] = 2;
#endif
}

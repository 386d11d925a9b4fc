/* vell_rt.h: what a recompiled module and the program agree on.
 *
 * Every generated C file includes "sh2_ops.h" and then this header. A module
 * exports one function, vell_module_<name>, which receives the program's run-time
 * table (vell_rt) and hands back its module record (vell_module). The records below
 * are a layout contract between the program and every module built for it: change
 * one and VELL_MODULE_ABI must change with it.
 *
 * Plain C that compiles under the bundled compiler with no C library and as C++
 * (the program's dispatch includes it too). The integer types come from sh2_ops.h. */
#ifndef VELL_RT_H
#define VELL_RT_H

#ifndef VELL_SH2_OPS_H
#error "include sh2_ops.h before vell_rt.h"
#endif

/* Version of the records below; a module built for another one is refused. */
#define VELL_MODULE_ABI 3

/* The SH-2 code one generated function was made from: FNV-1a over len bytes from
 * start, as the generator hashed them. */
typedef struct vell_code {
    uint32_t start;
    uint32_t len;
    uint32_t hash;
} vell_code;

/* The program's side, handed to every module when it is loaded. */
typedef struct vell_rt {
    /* run the processor through the dispatch until it is back at ret */
    void (*call)(sh2_state *s, uint32_t ret);
    /* take exception vector, stacking addr as the return address */
    void (*trap)(sh2_state *s, int32_t vector, uint32_t addr);
    /* the code epoch; moves when code may have been replaced in bulk */
    const int32_t *epoch;
    /* hash the function's code again; 1 and word = epoch when unchanged, else 0
     * and word = epoch with bit 31 set */
    int (*verify)(sh2_state *s, const vell_code *code, uint32_t *word);
    /* a round of the idle loop at head has ended; may charge the rounds the budget
     * still holds at once */
    void (*idle)(sh2_state *s, uint32_t head);
} vell_rt;

/* One place the dispatch may enter a module: pc is a reduced (29-bit) address. */
typedef struct vell_entry {
    uint32_t pc;
    void (*fn)(sh2_state *s);
} vell_entry;

/* What vell_module_<name> returns. */
typedef struct vell_module {
    int32_t abi;                /* VELL_MODULE_ABI */
    const char *name;           /* the module's name */
    const char *disc;           /* identity of the disc it was built from, or "" */
    int32_t count;              /* number of entries */
    const vell_entry *entries;  /* sorted by pc */
} vell_module;

/* First statement of every generated function i. The function's check word holds
 * the epoch of its last verification (bit 31 set when the code had changed then);
 * while the epoch stands still the check is one comparison. When it has moved the
 * code is hashed again, and the body runs only on code equal to what it was made
 * from. The names vell_ok, vell_code_tab and vell_rt_api are the module's own. */
#define VELL_CHECK(i)                                                                          \
    do {                                                                                       \
        uint32_t e_ = (uint32_t)*vell_rt_api->epoch;                                           \
        if (vell_ok[(i)] != e_) {                                                              \
            if ((vell_ok[(i)] & 0x7FFFFFFFu) != e_)                                            \
                vell_rt_api->verify(s, &vell_code_tab[(i)], &vell_ok[(i)]);                    \
            if (vell_ok[(i)] != e_) return;                                                    \
        }                                                                                      \
    } while (0)

#endif /* VELL_RT_H */

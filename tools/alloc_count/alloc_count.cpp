/*
 * Counts heap allocations in one atomic counter. Under AddressSanitizer the counter is fed by the
 * sanitizer's malloc hook; otherwise malloc, calloc and realloc are defined here and forward to
 * glibc's __libc_ entry points. alloc_count reads the counter, and alloc_count_active reports
 * whether counting started.
 */
#include "alloc_count.h"

#include <atomic>
#include <cstddef>

static std::atomic<long long> g_allocs{0};

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc; it calls this hook for each allocation. (Its header
// ships with clang only, hence the declaration.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
static void on_malloc(const volatile void *, size_t) {
    g_allocs++;
}
static void on_free(const volatile void *) {}
// Installs the hooks during static initialisation; a nonzero return means the hooks were accepted.
static const bool g_active = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#else
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *malloc(size_t n) {
    g_allocs++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t k) {
    g_allocs++;
    return __libc_calloc(n, k);
}
// Every realloc call counts, including ones that shrink or free the block.
extern "C" void *realloc(void *p, size_t n) {
    g_allocs++;
    return __libc_realloc(p, n);
}
// Without the sanitizer the definitions above are linked in, so counting is always on.
static const bool g_active = true;
#endif

long long alloc_count() {
    return g_allocs.load();
}

bool alloc_count_active() {
    return g_active;
}

// Inside the machine record: one visitor per device walks its fields in a fixed
// order, and the same walk writes them or reads them back. Reading checks each value
// a device uses as an index or a count against what the device can hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

struct saturn;

struct state_io {
    bool writing;
    bool blocks;               // reading: copy the memories (else only step over them)
    std::vector<uint8_t> *out; // writing
    const uint8_t *in;         // reading: the section's payload
    size_t size, pos;
    const char *bad; // reading: what was out of range first ("truncated" when short)
};

void io_bytes(state_io *io, void *p, size_t n);
// A memory block: written whole; read only when io->blocks.
void io_block(state_io *io, uint8_t *p, size_t n);
// Reading: notes the first value that fails its check.
inline void io_check(state_io *io, bool ok, const char *what) {
    if (!io->writing && !ok && !io->bad) io->bad = what;
}

// Integers of every width, little-endian; bools as one byte 0 or 1; doubles as their
// bits.
template <class T> void io_int(state_io *io, T *v) {
    uint8_t b[sizeof(T)];
    if (io->writing) {
        using U = std::make_unsigned_t<T>;
        const U u = static_cast<U>(*v);
        for (size_t i = 0; i < sizeof(T); i++) b[i] = static_cast<uint8_t>(u >> (8 * i));
        io->out->insert(io->out->end(), b, b + sizeof(T));
        return;
    }
    io_bytes(io, b, sizeof(T));
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); i++) u |= static_cast<decltype(u)>(b[i]) << (8 * i);
    *v = static_cast<T>(u);
}
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline void io_v(state_io *io, T &v) {
    io_int(io, &v);
}
inline void io_v(state_io *io, bool &v) {
    uint8_t u = v ? 1 : 0;
    io_int(io, &u);
    io_check(io, u <= 1, "a flag");
    v = u != 0;
}
inline void io_v(state_io *io, double &v) {
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    io_int(io, &u);
    memcpy(&v, &u, sizeof u);
}
template <class T, size_t N> void io_v(state_io *io, T (&a)[N]) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Integers in host order are already the file's order: the array in one go.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        io_bytes(io, a, sizeof a);
        return;
    }
#endif
    for (size_t i = 0; i < N; i++) io_v(io, a[i]);
}

// The device sections, in file order.
struct state_section {
    char tag[5];
    void (*visit)(state_io *io, saturn *m);
};
constexpr int STATE_SECTION_COUNT = 13;
extern const state_section STATE_SECTIONS[STATE_SECTION_COUNT];

// After a record was read whole: what is derived from it, and what must start over.
void state_after_load(saturn *m);

// Counts every heap allocation of the process (malloc, calloc, realloc, and with them
// operator new and the libraries' own), for tests and benchmarks that check a loop
// allocates nothing. Linking this library replaces the C library's allocator entry
// points, or under AddressSanitizer installs its allocation hook.
#pragma once

// Allocations so far. False from alloc_count_active when counting could not start.
long long alloc_count();
bool alloc_count_active();

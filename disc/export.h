// Digest of a data track's user data, and export of a disc as an ISO+WAV set.
#pragma once
#include "disc/disc.h"

// SHA-1 of the 2048 user bytes of every sector of a data track, as 40 hex digits.
// False on a bad track, a read error or a cancel.
bool disc_hash_track(disc *d, int track_index, char out_hex[41], disc_progress_fn progress,
                     void *user);

// Writes "<base> (Track nn).iso" per data track (MODE1/2048), "<base> (Track nn).wav"
// per audio track and "<base>.cue" into folder. Each track keeps its own pregap
// (INDEX 01 - INDEX 00), so the set has the source's FAD layout.
bool disc_export_isowav(disc *d, const char *folder, const char *base, disc_progress_fn progress,
                        void *user, char *err, size_t err_size);

// The paths of walks that can no longer branch.  Such a walk advances its
// end and its phase by one at every step, so the offset between the two
// never changes: its path is one of unit-length "tracks", fixed from the
// moment it starts.  Along a track the score is a running sum of known
// steps, and the whole rest of the walk can be told in advance: it gains
// again exactly when the running sum rises above its best before it falls
// to the point where the walk ends (fail score, degrade bound, or the end
// of the bases).
//
// The index keeps, for one candidate, the running sums of every track
// summarised in blocks and in groups of blocks, built forward only as far
// as the questions reach, so that the first place where a track's sum
// leaves a band is found in a few hundred operations however far away it
// lies.  Its memory is bounded: it covers at most track_span positions
// (some 31 MiB for units of 5).  Sums cannot overflow: a step is a 32-bit
// value and the span 2^26 positions.
#pragma once

#include "engine/extension_params.h"

#include <cstdint>
#include <vector>

// Levels of the index: blocks, then groups of groups.
constexpr int track_levels = 6;
// Positions one candidate's index covers at most (beyond, walks step as usual).
constexpr uint32_t track_span = uint32_t{1} << 26;

struct fixed_tracks {
    // Positions per block (2^block_shift) and entries per group at every
    // level above (2^group_shift); the tests make them small.
    int block_shift = 8;
    int group_shift = 4;
    uint32_t anchor = 0;     // the first position covered; block 0 begins here
    uint32_t blocks = 0;     // blocks built
    uint32_t last_block = 0; // the block that holds the sum at the end of the bases (or the span's end)
    int unit_length = 0;
    // Per block and track: the running sum at the block's first position.
    std::vector<int64_t> first;
    // Per level, per entry and track: the least and greatest running sum
    // at the positions of the entry (level 0: one block).
    std::vector<int64_t> low[track_levels], high[track_levels];
};

// Forgets the sums of the previous candidate; the new one begins at anchor.
void reset_fixed_tracks(fixed_tracks& t, const extension_params& p, uint32_t anchor);

// The track of a walk at end with this phase.
inline int track_of(const fixed_tracks& t, uint32_t end, int phase)
{
    const int shift = static_cast<int>((end - t.anchor) % static_cast<uint32_t>(t.unit_length));
    return (phase - shift + t.unit_length) % t.unit_length;
}

// The running sum of a track at end (end at least the anchor).
int64_t track_sum_at(const extension_params& p, fixed_tracks& t, int track, uint32_t end);

// Where a walk on a track, now at from with running sum sum_from, first
// leaves the band (floor, ceiling]: at to, with the running sum there.
// rose: it went above the ceiling (else it fell to the floor or reached
// the end of the bases); known: false when the answer lies beyond what the
// index covers; least: the lowest sum after from and before to.
struct track_exit {
    bool known = false;
    bool rose = false;
    uint32_t to = 0;
    int64_t sum = 0;
    int64_t least = INT64_MAX;
};

track_exit first_exit(const extension_params& p, fixed_tracks& t, int track, uint32_t from, int64_t sum_from,
                      int64_t floor, int64_t ceiling);

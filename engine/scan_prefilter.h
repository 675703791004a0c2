// The test that rejects a candidate before any extension is set up.  A
// candidate whose walk meets a mismatch (or the sequence's end) within its
// first leading_bases compared bases can neither pass min_score before it
// nor survive that mismatch, so it cannot be found; leading_bases follows
// from the scores alone and is worked out once per unit length.
#pragma once

#include "engine/search_params.h"

#include <cstdint>

// Offsets behind the first unit that the test after the first mismatch
// looks at.
constexpr int first_mismatch_reach = 32;

struct unit_prefilter {
    int leading_bases = 0; // 0: every candidate goes to the extension
    bool n_matches = false; // an N is stepped over, so it passes like a match
    // For a first mismatch at offset j behind the first unit (before the
    // candidate can have passed min_score): -1, the walk ends there; 0,
    // nothing is known; k > 0, the walk and its alternatives start with
    // too little score to survive another mismatch, so the candidate can
    // be found only when one of them matches its next k bases.
    int8_t run_after[first_mismatch_reach] = {};
    int mismatch_offsets = 0; // offsets j for which run_after holds
};

// For a candidate of this unit length searched with these values, by the
// unit's rule (rule_for_unit).
unit_prefilter make_unit_prefilter(const search_params& search, int unit_length);

// False when the candidate at start cannot be found: one of the first
// leading_bases bases behind its first unit differs from its unit base
// (and is no N stepped over), or lies beyond the sequence.
inline bool may_be_found(const base_sequence& sequence, uint32_t start, int unit_length, const unit_prefilter& f)
{
    const char* bases = sequence.bases;
    const uint64_t first = static_cast<uint64_t>(start) + unit_length;
    if (f.leading_bases == 0)
        return true;
    if (first + f.leading_bases > sequence.length)
        return false;
    for (int i = 0, q = 0; i < f.leading_bases; ++i) {
        const char b = bases[first + i];
        if (b != bases[start + q] && !(b == 'N' && f.n_matches))
            return false;
        if (++q == unit_length)
            q = 0;
    }
    return true;
}

// False when the candidate at start cannot be found for what follows its
// first mismatch behind the first unit (see run_after); reached_end is set
// when that answer depended on where the sequence ends.
bool survives_first_mismatch(const base_sequence& sequence, uint32_t start, int unit_length, const unit_prefilter& f,
                             bool& reached_end);

// Starts tested at once by block_candidates, and the bases from the first
// start that it reads.
constexpr int block_starts = 64;
constexpr int block_reach = 96;

// The prefilter of 64 consecutive starts at once, on the equalities of
// each base with the base one unit length before it (on a stretch without
// N, a candidate passes exactly when its first leading bases each equal
// the base one unit before).  Reads bases[0] to bases[block_reach - 1].
// Returns false when that stretch holds an N (the caller then tests those
// starts one by one); else sets bit i of candidates when the start at i
// passes for some unit length from min_unit to max_unit.  Every unit
// length must have leading_bases of at least 1.
bool block_candidates(const char* bases, const unit_prefilter* by_unit, int min_unit, int max_unit,
                      uint64_t& candidates);

// The prefilters of one scan: one per unit length, and whether whole
// blocks of starts may be passed over (every unit length rejects on at
// least one base).
struct scan_prefilter {
    unit_prefilter by_unit[6];
    int min_unit = 0;
    int max_unit = -1;
    bool blocks = false;
    uint64_t one_by_one_until = 0; // starts before this hold an N nearby: tested one by one
};

scan_prefilter make_scan_prefilter(const search_params& search);

// The first start from start on, and below stop, at which some candidate
// may pass may_be_found; stop when there is none.  The starts passed over
// are exactly starts at which every unit length is rejected, so a scan that
// goes straight to the start returned finds what it would have found
// trying each of them.
uint64_t next_candidate_start(const base_sequence& sequence, uint64_t start, uint64_t stop, scan_prefilter& f);

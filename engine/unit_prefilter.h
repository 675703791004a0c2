// The tests that reject a candidate of one unit length before any
// extension is set up.  A candidate whose walk meets a mismatch (or the
// sequence's end) within its first leading_bases compared bases can
// neither pass min_score before it nor survive that mismatch, so it cannot
// be found; what follows a first mismatch further on is bounded as well.
// Both follow from the scores alone and are worked out once per unit
// length.
#pragma once

#include "engine/search_params.h"

#include <cstdint>

// Offsets behind the first unit that the test after the first mismatch
// looks at.
constexpr int first_mismatch_reach = 32;

// Offsets behind the first unit that the test of 64 starts at once reads
// (block_prefilter): its bits for start i and offset o come from equality
// bits below i + o + 1, of which it has 80.
constexpr int block_test_offsets = 16;

struct unit_prefilter {
    int leading_bases = 0; // 0: every candidate goes to the extension
    bool n_matches = false; // an N is stepped over, so it passes like a match
    // For a first mismatch at offset j behind the first unit (before the
    // candidate can have passed min_score): -1, the walk ends there; 0,
    // nothing is known; k > 0, the walk and its alternatives start with
    // too little score to survive another mismatch, so the candidate can
    // be found only when one of them matches its next k bases.
    int8_t run_after[first_mismatch_reach] = {};
    // Whether the walk branches at a first mismatch at offset j.  When it
    // does not, it goes straight on, and only that path (the one the
    // substitution alternative takes) has to match.
    bool branches_at[first_mismatch_reach] = {};
    int mismatch_offsets = 0; // offsets j for which run_after holds
    // Some first mismatch behind the leading bases is close enough to the
    // unit for the block test (block_prefilter) to test what follows it.
    bool block_tests_mismatch = false;
    // The block test, when it makes the test after the first mismatch,
    // gives the whole answer of may_be_found and survives_first_mismatch
    // (every offset either test reads lies within block_test_offsets).
    bool block_settles = false;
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

// The prefilter of 64 consecutive starts at once, on equality bits of the
// bases with the bases a few positions before them.  For every start and
// unit length it gives the answer of may_be_found, and for first
// mismatches close behind the first unit that of survives_first_mismatch;
// a start it rejects is rejected by those tests too, with no regard to
// where the sequence ends.
#pragma once

#include "engine/unit_prefilter.h"

#include <cstdint>

// Starts tested at once.
constexpr int block_starts = 64;

// The equality words of 64 consecutive positions: bit i of equal[L] is set
// when base i + L equals base i, bit i of n when base i is an N.  Made once
// for each 64 bases that the scan passes over, for every unit length.
struct block_words {
    uint64_t equal[6] = {};
    uint64_t n = 0;
};

// Reads bases[0] to bases[63 + max_unit].
void fill_block_words(const char* bases, int min_unit, int max_unit, block_words& w);

// Bases from the first start that the words of a block and of the 64
// positions after it are made of (max_unit at most 5).
constexpr int block_reach = 2 * block_starts + 5;

// The bases of the positions after the block that must hold no N.
constexpr uint64_t block_n_free_after = 0xffffffff;

// The test of the 64 starts from bases[0], given the words made at bases
// and at bases + 64; reads no further than bases[95] itself.  Returns false
// when bases[0] to bases[95] hold an N (the caller then tests those starts
// one by one).  Else sets bit i of passed[unit] when the start at i may be
// found with that unit length, for each unit length from min_unit to
// max_unit (1 to 5), and mismatch_tested[unit] when the test after the
// first mismatch was made for that unit length.
bool block_candidates(const char* bases, const block_words& here, const block_words& after,
                      const unit_prefilter* by_unit, int min_unit, int max_unit, uint64_t* passed,
                      bool* mismatch_tested);

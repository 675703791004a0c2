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

// Bytes to a compare in fill_block_words: 64, 32 or 16, the widest the
// processor has, chosen when the program starts.  Tests lower it to check
// every width on one machine.
extern int block_compare_bytes;

// Bases from the first start that the words of a block and of the 64
// positions after it are made of (max_unit at most 5).
constexpr int block_reach = 2 * block_starts + 5;

// The bases of the positions after the block that must hold no N.
constexpr uint64_t block_n_free_after = 0xffffffff;

// Whether bases[0] to bases[95] hold an N, told from the words made at
// bases and at bases + 64.
inline bool block_holds_n(const block_words& here, const block_words& after)
{
    return (here.n | (after.n & block_n_free_after)) != 0;
}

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

// The two stages of block_candidates on a block that holds no N: the
// leading bases (a run of leading_bases, at most block_test_offsets, of
// equalities one unit back), which sets passed and returns the union of
// its words; then the test after the first mismatch on the starts that
// passed those.
uint64_t leading_candidates(const block_words& here, const block_words& after, const unit_prefilter* by_unit,
                            int min_unit, int max_unit, uint64_t* passed);
void mismatch_candidates(const char* bases, const block_words& here, const block_words& after,
                         const unit_prefilter* by_unit, int min_unit, int max_unit, uint64_t* passed,
                         bool* mismatch_tested);

// Passes over whole blocks of 64 starts, from start on and while start
// stays below end, that hold no N and in which no start passes the leading
// bases for any unit length: the test of such a block passes none of its
// starts.  here and after hold the words made at start and start + 64, and
// are moved on with it; every start below end must have block_reach bases
// from it.  Returns the first start not passed over.  When it is below end,
// here and after hold its words, and when that block holds no N, passed
// holds what leading_candidates gives for it.  Every unit length must have
// leading_bases of at least 1.
uint64_t pass_quiet_blocks(const char* bases, uint64_t start, uint64_t end, const unit_prefilter* by_unit,
                           int min_unit, int max_unit, block_words& here, block_words& after, uint64_t* passed);

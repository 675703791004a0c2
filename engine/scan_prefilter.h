// The prefilter as one scan uses it: the tests of each unit length, and
// the answers of the block test kept for the 64 starts it covers, so that
// the scan asks each base's equalities once however many starts pass.
#pragma once

#include "engine/block_prefilter.h"
#include "engine/search_params.h"
#include "engine/unit_prefilter.h"

#include <cstdint>

struct scan_prefilter {
    unit_prefilter by_unit[6];
    int min_unit = 0;
    int max_unit = -1;
    bool blocks = false;            // every unit length rejects on at least one base
    uint64_t one_by_one_until = 0;  // starts before this hold an N nearby: tested one by one
    uint64_t block_start = 0;       // the block last tested covers the starts from here
    bool block_known = false;
    uint64_t block_passed[6] = {};  // its answer by unit length, bit i for block_start + i
    uint64_t block_any = 0;         // their union
    uint64_t block_trusted = 0;     // bit i: the answer for block_start + i is the block's own
    // A start near the sequence's end was passed over on the block's
    // rejection, which the end may have decided (the scan notes it).
    bool passed_near_end = false;
    bool block_mismatch_tested[6] = {}; // the block made the test after the first mismatch
    // The equality words of the 64 positions from words_at and of the 64
    // after them, kept so that a scan moving on by a block makes each
    // base's words once.
    block_words here, after;
    uint64_t words_at = 0;
    bool words_known = false;
};

scan_prefilter make_scan_prefilter(const search_params& search);

// Forgets what was kept of the last sequence's blocks, for a new scan.
inline void start_scan(scan_prefilter& f)
{
    f.one_by_one_until = 0;
    f.block_known = false;
    f.words_known = false;
    f.passed_near_end = false;
}

// The first start from start on, and below stop, at which some candidate
// may pass may_be_found; stop when there is none.  The starts passed over
// are exactly starts at which every unit length is rejected, so a scan that
// goes straight to the start returned finds what it would have found
// trying each of them.
uint64_t next_candidate_start(const base_sequence& sequence, uint64_t start, uint64_t stop, scan_prefilter& f);

// What the block test says of a start (one that next_candidate_start
// returned) with one unit length.
enum block_verdict {
    block_untested = 0, // the tests of unit_prefilter decide
    block_rejected = 1,
    block_passed = 2,   // passed the leading bases; the tests of unit_prefilter decide the rest
    block_settled = 3,  // passed every test of unit_prefilter
    block_rejected_near_end = 4, // rejected, where the end of the sequence may have decided it
};

inline block_verdict block_answer(const scan_prefilter& f, uint64_t start, int unit)
{
    if (!f.block_known || start < f.block_start || start - f.block_start >= uint64_t{block_starts})
        return block_untested;
    const uint64_t i = start - f.block_start;
    if ((f.block_trusted >> i & 1) == 0)
        return (f.block_passed[unit] >> i & 1) == 0 ? block_rejected_near_end : block_untested;
    if ((f.block_passed[unit] >> i & 1) == 0)
        return block_rejected;
    const unit_prefilter& u = f.by_unit[unit];
    if (u.leading_bases > block_test_offsets)
        return block_untested;
    return f.block_mismatch_tested[unit] && u.block_settles ? block_settled : block_passed;
}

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
};

scan_prefilter make_scan_prefilter(const search_params& search);

// The first start from start on, and below stop, at which some candidate
// may pass may_be_found; stop when there is none.  The starts passed over
// are exactly starts at which every unit length is rejected, so a scan that
// goes straight to the start returned finds what it would have found
// trying each of them.
uint64_t next_candidate_start(const base_sequence& sequence, uint64_t start, uint64_t stop, scan_prefilter& f);

// False when the block test rejected this unit length at this start (one
// that next_candidate_start returned).  True when it did not, or when the
// start was not tested by block: the tests of unit_prefilter then decide.
inline bool block_may_pass(const scan_prefilter& f, uint64_t start, int unit)
{
    if (!f.block_known || start < f.block_start || start - f.block_start >= uint64_t{block_starts})
        return true;
    return (f.block_passed[unit] >> (start - f.block_start) & 1) != 0;
}

// The prefilter of 64 consecutive starts at once, on equality bits of the
// bases with the bases a few positions before them.  For every start and
// unit length it gives the answer of may_be_found, and for first
// mismatches close behind the first unit that of survives_first_mismatch;
// a start it rejects is rejected by those tests too, with no regard to
// where the sequence ends.
#pragma once

#include "engine/unit_prefilter.h"

#include <cstdint>

// Starts tested at once, and the bases from the first start that are read.
constexpr int block_starts = 64;
constexpr int block_reach = 96;

// Reads bases[0] to bases[block_reach - 1].  Returns false when they hold
// an N (the caller then tests those starts one by one).  Else sets bit i
// of passed[unit] when the start at i may be found with that unit length,
// for each unit length from min_unit to max_unit (1 to 5).
bool block_candidates(const char* bases, const unit_prefilter* by_unit, int min_unit, int max_unit,
                      uint64_t* passed);

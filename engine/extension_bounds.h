// Upper bounds of the score a walk can still gain, computed backwards over
// a window of the sequence for one candidate's unit.  A walk whose score plus
// the bound cannot pass its best has settled its result and may stop.
#pragma once

#include "engine/extension_params.h"
#include "engine/search_workspace.h"

constexpr int32_t bound_saturated = INT32_MAX;

// Fills the bounds for positions [low, high) (high at most the sequence's
// length).  Beyond high nothing is assumed: the reach arrays tell which
// walks cannot get there.
void build_score_bounds(const extension_params& p, score_bounds& b, uint32_t low, uint32_t high);

// Adds the rows from the window's low - 1 down to low, keeping the rest.
void extend_score_bounds(const extension_params& p, score_bounds& b, uint32_t low);

// Where the bounds of position end and phase lie in the window's arrays.
inline size_t bounds_index(const score_bounds& b, uint32_t end, int phase)
{
    return static_cast<size_t>(b.high - end) * b.unit_length + phase;
}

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

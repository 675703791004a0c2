// Upper bounds of the score a walk can still gain, computed backwards over
// a window of the sequence for one candidate's unit.  A walk whose score plus
// the bound cannot pass its best has settled its result and may stop.
#pragma once

#include "engine/extension_params.h"
#include "engine/score_bounds.h"

constexpr int32_t bound_saturated = INT32_MAX;

// The bounds of one position and phase.
struct bounds_row {
    int32_t gain, reach, fixed_gain, fixed_reach;
};

// Chooses the window of the candidate's unit; windows of other units and
// of earlier candidates are kept when b.keep is set and the bases and
// scores are those they were computed for, else all are dropped.
void choose_bounds_unit(const extension_params& p, score_bounds& b);

// Drops every kept window (the bases they were computed for may change).
void forget_score_bounds(score_bounds& b);

// At the end of a scan: the windows kept on bytes drawn from the shared room
// are dropped and the bytes given back (the next scan forgets them anyway).
void give_back_bounds_room(score_bounds& b);

// Rebuilds the unit's window over positions [low, high) (high at most the
// sequence's length).  Beyond high
// nothing is assumed: the reach values tell which walks cannot get there.
void build_score_bounds(const extension_params& p, score_bounds& b, uint32_t low, uint32_t high);

// Adds the rows from the window's low - 1 down to low, keeping the rest.
void extend_score_bounds(const extension_params& p, score_bounds& b, uint32_t low);

// Materialises the block that holds row r of the unit's window.
void load_bounds_block(const extension_params& p, score_bounds& b, uint32_t r);

// The bounds of position end (inside the window) for the candidate's phase.
inline bounds_row bounds_at(const extension_params& p, score_bounds& b, uint32_t end, int phase)
{
    const bounds_window& w = *b.window;
    const uint32_t r = w.high - end;
    const int shift = b.checkpoint_shift;
    const uint32_t index = (r - 1) >> shift;
    if (b.block == nullptr || b.block_index != index || b.block_version != w.version)
        load_bounds_block(p, b, r);
    const size_t L = static_cast<size_t>(b.unit_length);
    const int32_t* row = b.block->rows.data() + (static_cast<size_t>(r - (index << shift)) * 4 * L) + b.phase_of[phase];
    return bounds_row{row[0], row[L], row[2 * L], row[3 * L]};
}

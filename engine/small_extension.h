// Candidates whose alternatives all end within a few steps, extended by
// the plain recursive procedure itself: for them the bookkeeping that
// lets long walks share work costs more than the walks.  The procedure
// gives up once it has taken more than its budget of steps, and the
// caller then extends the candidate the long way.
#pragma once

#include "engine/extension_params.h"
#include "engine/repeat_state.h"

#include <cstdint>

enum small_outcome { small_not_found = 0, small_found = 1, small_too_long = 2 };

// The candidate's own walk has already gone as far as its first mismatch
// that branches: current is the state right after it, best the walk's best
// before it; the procedure goes on from there.  On small_found the state is
// overwritten with the best state; otherwise it is left as it was.  budget
// counts steps and nested walks; reached_end is set when a walk met the end
// of the bases.
small_outcome extend_small(const extension_params& p, repeat_state& state, const repeat_state& current,
                           const repeat_state& best, uint32_t budget, bool& reached_end);

// Whether the procedure may settle a candidate within a small budget: not
// when the walk, right after its first branching mismatch (current), would
// still be above fail_score after `mismatches` more mismatches in a row.
// Each of its alternatives then lives as long and branches in turn, so the
// procedure runs out of budget on nearly all of them.
inline bool small_may_settle(const extension_params& p, const repeat_state& current, uint32_t mismatches)
{
    __extension__ typedef __int128 wide;
    return static_cast<wide>(current.score) + static_cast<wide>(p.mismatch) * mismatches <= p.fail;
}

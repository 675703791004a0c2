// Extension of one repeat candidate base by base beyond its first unit,
// trying a substitution, a deletion and an insertion at a mismatch while
// the nesting depth allows, and keeping the first point of the highest score.
#pragma once

#include "engine/repeat_state.h"
#include "engine/search_params.h"
#include "engine/search_workspace.h"

// Returns 1 when the best score reached is above min_score; the state is
// then overwritten with the best state.  Returns 0 and leaves the state as
// it was otherwise.  The workspace holds the nested walks and the reused
// results; each thread keeps its own.
int extend_repeat(const base_sequence& sequence, repeat_state& state, const search_params& search,
                  search_workspace& workspace);

// The same with a workspace of its own, made only when the candidate
// branches.
int extend_repeat(const base_sequence& sequence, repeat_state& state, const search_params& search);

// The working memory of the repeat extension, one per thread: the explicit
// stack of nested walks, the table of walk results already computed for the
// current candidate, and the window of score bounds used to stop walks that
// can no longer improve.  Nothing here outlives one candidate's meaning:
// the table and the bounds are dropped whenever a new candidate begins.
#pragma once

#include "repeat_state.h"

#include <cstdint>
#include <vector>

// One nested walk waiting on the stack.  Scores are absolute; the bounds
// say for which start scores and depths the walk takes the same decisions
// (start score in (score_low, score_high], depth in [depth_low, depth_high]).
struct walk_frame {
    repeat_state input;   // as handed in: the result when not found
    repeat_state current; // while alternatives are tried: the state right after the mismatch
    repeat_state best;
    repeat_state choice;
    int64_t score_low;
    int64_t score_high;
    int64_t depth_low;
    int64_t depth_high;
    uint64_t work_before; // work counter when the walk began
    int stage;            // 0 walking; 1, 2, 3: waiting for substitution, deletion, insertion
};

// A finished walk's result relative to its input, valid for the start
// scores and depths of its bounds.
struct walk_memo_entry {
    uint64_t key;        // (end << 3 | phase) + 1; 0 marks an empty slot
    uint32_t generation; // slot is live only when equal to the table's generation
    int32_t phase;       // phase of the returned state
    int64_t score_low, score_high, depth_low, depth_high;
    int64_t end_change, score_change;
    int64_t mismatches, insertions, deletions, skipped_n;
};

struct walk_memo {
    std::vector<walk_memo_entry> slots; // power-of-two size, grown on demand
    uint32_t generation = 1;
    uint64_t live = 0;
};

// Upper bounds of future score gain for one candidate over a window of
// positions [low, high), each per phase, saturated at bound_saturated:
//  gain: any walk that may branch; reach: least score margin above
//  fail_score that lets such a walk arrive at high;
//  fixed_gain and fixed_reach: the same for a walk that can no longer
//  branch, whose path is fixed.
struct score_bounds {
    uint32_t low = 0, high = 0;
    int unit_length = 0;
    std::vector<int32_t> gain, reach, fixed_gain, fixed_reach;
};

struct search_workspace {
    std::vector<walk_frame> frames;
    walk_memo memo;
    score_bounds bounds;
    uint64_t work = 0;       // steps and walks of the current candidate
    bool bounds_wanted = false;
    // When the machinery sets in; the tests lower them to exercise it on
    // small cases.
    uint64_t work_before_bounds = 2048; // steps and walks before bounds are built
    uint64_t work_worth_storing = 12;   // cheaper nested walks are not kept in the table
    uint32_t first_window = 512;       // positions of the first bounds window
};

// The table of finished nested walks of one candidate, keyed by where they
// began (end and phase) and valid for a range of start scores and depths.
// A walk begun again at the same point with a score and depth inside the
// range makes the same decisions, so its relative result is reused.
#pragma once

#include "engine/search_workspace.h"

// Frees the table (between scans: the next rest stored makes a small
// table again).
void release_walk_memo(walk_memo& memo);

// The candidate is done: a table grown on slots drawn from a pool is
// freed, and the slots go back to the pool.
void finish_walk_memo(walk_memo& memo);

// Drops every entry (a new candidate begins).
void clear_walk_memo(walk_memo& memo);

// The live entry for a walk from (end, phase) with this start score and
// depth, or nullptr; the entry is marked used.
const walk_memo_entry* find_walk(walk_memo& memo, uint32_t end, int32_t phase, int64_t score, int64_t depth);

// Stores an entry for a walk begun at (end, phase).  The table grows while
// small; when full, it drops the entries of points before needed_from
// (where no walk still to come begins), or all when that frees too little.
void store_walk(walk_memo& memo, uint32_t end, int32_t phase, const walk_memo_entry& entry, uint32_t needed_from);

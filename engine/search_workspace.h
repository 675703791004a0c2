// The working memory of the repeat extension, one per thread: the explicit
// stack of nested walks, the table of walk results already computed for the
// current candidate, and the windows of score bounds used to stop walks that
// can no longer improve.  The table is dropped whenever a new candidate
// begins; the bounds, which depend only on the bases, the scores and the
// unit, are kept while one scan runs over one sequence.
#pragma once

#include "engine/fixed_tracks.h"
#include "engine/repeat_state.h"
#include "engine/scan_prefilter.h"
#include "engine/score_bounds.h"
#include "engine/search_params.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct walk_table_pool;

// Ranges of shifts of a walk's scores (by delta, for delta in (low, high])
// and of its depth (by depth_low to depth_high) under which it takes the
// same decisions.
struct shift_range {
    int64_t low = INT64_MIN;
    int64_t high = INT64_MAX;
    int64_t depth_low = INT64_MIN;
    int64_t depth_high = INT64_MAX;
};

// Where a walk stands: walking on, or waiting for the result of one of the
// three alternatives tried at a mismatch, in this order.
enum walk_stage : int {
    stage_walking = 0,
    stage_substitution = 1,
    stage_deletion = 2,
    stage_insertion = 3,
};

// What a walk met from its last reuse point on: the first state of
// highest score (the point itself included) and the least scores that
// passed the fail test, before that state and in all.
struct segment_scores {
    repeat_state best;
    int64_t least_to_best = INT64_MAX;
    int64_t least = INT64_MAX;
};

// How a walk ended: where the bases end or its score fell to the fail
// score (as any walk on the same path would), by a test against its best
// (the degrade bound, or bounds showing it cannot pass its best), or at a
// point whose rest was taken from the table.
enum walk_ending : int {
    ending_free = 0,
    ending_by_best = 1,
    ending_by_table = 2,
};

// One nested walk waiting on the stack.
struct walk_frame {
    repeat_state input;   // as handed in: the result when not found
    repeat_state current; // while alternatives are tried: the state right after the mismatch
    repeat_state best;
    repeat_state choice;
    shift_range since_point; // what the walk's decisions since its last reuse point assumed
    segment_scores segment;  // its states since its last reuse point
    size_t first_point;      // its reuse points in the workspace's list
    walk_stage stage;        // walking, or which alternative it waits for
    bool settled;            // its result is known (taken from the table)
    walk_ending ending;
    // Ended by the table: the best of the rest from the point where it was
    // taken, and the least score on the way there (not part of segment).
    repeat_state rest_best;
    int64_t rest_least;
};

// A point where a walk resumed after a branching, or its start.  The walk
// from there on is the walk a fresh extension of the point's state would
// take (its best aside), so the result of that fresh walk is kept for other
// walks, fresh or not, that reach the same point.
struct reuse_point {
    repeat_state state;
    shift_range until_next; // what the decisions up to the walk's next reuse point assumed
    segment_scores segment; // the walk's states from here to the next reuse point
    bool leading;           // the walk's start, or a new best
    bool seldom = false;    // seldom met again (see the counts of the table)
};

// The rest of a walk from a reuse point: where its best state lies
// relative to the point and how low it fell before getting there, valid
// for the point's scores in (score_low, score_high] and depths in
// [depth_low, depth_high].  Depths lie between 0 and nesting_limit + 1, so
// the depth bounds are kept clamped to 32 bits; the changes of end and
// counts are never negative, and a rest whose changes do not fit 32 bits
// is not kept.  Scores stay 64-bit: with large match scores no rest would
// fit fewer bits, and walks would be made again without end.
struct walk_memo_entry {
    uint64_t key;        // (end << 3 | phase) + 1
    uint32_t generation; // slot is live only when equal to the table's generation
    int8_t phase;        // phase of the best state
    bool used;           // found since the table was last full
    bool leading;        // kept from a walk's start or a new best: kept first when the table is full
    bool seldom;         // from a point of the kind seldom met again
    int64_t score_low, score_high;
    int32_t depth_low, depth_high;
    int64_t score_change;
    int64_t least_change; // least score, relative to the point, that passed the fail test before the best
    uint32_t end_change;
    uint32_t mismatches, insertions, deletions, skipped_n;
};

// The least_change of a rest that fell nowhere below its point before its best.
constexpr int64_t no_least_change = INT64_MAX;

// What one point holds: bits of the depths and scores its entries were
// placed by, for each kind of entry (by the width of their score and
// depth ranges); a lookup whose bit is clear has no entry of that kind.
struct memo_point {
    uint64_t key;
    uint32_t generation;
    uint32_t wide;      // nonzero: entries of many scores and many depths
    uint64_t one_each;  // entries of one depth and one score
    uint32_t one_depth; // entries of one depth and many scores
    uint32_t one_score; // entries of one score and many depths
};

struct walk_memo {
    // The first size slots and points are in use (a power of two, grown on
    // demand and small again for each candidate); the vectors keep the
    // largest size reached.
    std::vector<walk_memo_entry> slots;
    size_t size = 0;
    uint32_t generation = 1;
    uint64_t live = 0;
    // The points have a table of their own, sized by the points in use:
    // many entries share a point, and a small table of points stays in
    // the caches where most lookups that find nothing end.  Its first
    // point_size points are in use; a generation change frees them all.
    std::vector<memo_point> points;
    size_t point_size = 0;
    uint32_t point_generation = 1;
    uint64_t points_live = 0;
    size_t last_inserted = 0;
    size_t largest_slots = size_t{1} << 18; // a full table of this size is pruned, not grown (28 MiB with points)
    // A table grows past grow_freely_to slots only while the candidate's
    // walks take rests from it (one lookup found for every stored_per_found
    // rests stored); otherwise it is pruned at that size.  Along a
    // satellite, walks hardly ever meet again and a full table would only
    // hold memory; under heavy nesting most rests are taken again.
    size_t grow_freely_to = size_t{1} << 12;
    // A full table of largest_slots or more grows on, up to this size
    // (224 MiB with points), while pruning would keep most of it and its
    // rests are taken again: mild mismatch scores keep walks alive for
    // thousands of bases below their best, and the rests of all of them
    // are needed at once.
    size_t heaviest_slots = size_t{1} << 21;
    uint64_t found = 0;  // lookups that found a rest, since the candidate began
    uint64_t stored = 0; // rests stored since then
    // The same for rests of points of the kind seldom met again.
    uint64_t seldom_found = 0;
    uint64_t seldom_stored = 0;
    // Under threads, the room the tables of all threads share: past its
    // own_slots, a table grows only on slots drawn from the pool (drawn of
    // them now), and gives them back when its candidate ends.  Without a
    // pool it grows by its own limits alone and keeps its room.
    walk_table_pool* pool = nullptr;
    size_t own_slots = size_t{1} << 10;
    size_t drawn = 0;
};

struct search_workspace {
    std::vector<walk_frame> frames; // kept allocated; the stack is its first depth entries
    size_t depth = 0;
    walk_frame leaf; // an alternative walked before it is known to branch
    std::vector<reuse_point> points;
    walk_memo memo;
    score_bounds bounds;
    fixed_tracks tracks;
    // The prefilter of the settings last scanned with, kept across scans
    // (of many short records, each would make it anew).
    scan_prefilter prefilter;
    search_params prefilter_made_for;
    bool prefilter_known = false;
    uint64_t work = 0;       // steps and walks of the current candidate
    bool bounds_wanted = false;
    // Set (never cleared by the search) when a result depended on where
    // the sequence ends: a walk reached its last base, a bounds window was
    // cut short by it, or a first unit did not fit before it.  A scan of
    // the first bases of a longer sequence (one still being read) that
    // leaves it clear has found what the scan of the whole would find.
    bool reached_end = false;
    // When the machinery sets in; the tests lower them to exercise it on
    // small cases.
    // Bounds from a nested candidate's first step: the candidates that get
    // this far (the plain procedure did not settle them) are nearly all
    // repeats that go on, and the walks they save cost more than the rows.
    uint64_t work_before_bounds = 0;    // steps and walks before bounds are built
    uint64_t work_worth_storing = 12;   // alternatives that end sooner without branching are not kept in the table
    uint64_t work_before_midway = 16384; // steps and walks before points below a walk's best are reuse points
    uint32_t first_window = 32;         // positions of the first bounds window
    uint32_t small_budget = 256;      // steps the plain procedure may take first (0: none)
    // A candidate still above fail_score after this many more mismatches
    // in a row, counted from its first branching mismatch, goes the long
    // way at once: its alternatives live long, and the plain procedure
    // would spend its budget on it in vain.
    uint32_t small_mismatches = 2;
    // Reuse points kept on the stack at most (some 100 bytes each); walks
    // past it make none, and lose only the reuse of their rests.
    size_t points_limit = size_t{1} << 15;
    // Points of the kind seldom met again (see resume_after_branching) are
    // made for the first rests of a candidate, and after that only while
    // one lookup takes such a rest for every seldom_stored_per_found
    // stored.  Their rests are often taken late (walks near the end of the
    // bases end alike whatever their score): a trial of 4096 made the
    // first 30 kb of lambda under -n -1 twice the work.
    uint64_t seldom_trial = 16384;
};

constexpr uint64_t seldom_stored_per_found = 4;

// The caps of one workspace when `sharers` workspaces work at once: the
// reuse points get an equal share of what one alone may hold (6 MiB), the
// kept bounds windows an equal share of 2 MiB (past it they may draw on a
// room the workspaces share, when one is given), each never less than a
// small floor, the
// cache of bounds blocks a quarter of its size (fewer blocks cost no time
// there, and each thread's 128 held up to 0.7 MiB), and
// the table of rests half of its 28 MiB (a smaller table makes heavy
// nesting several times slower) and an equal share of the most it may
// grow to (224 MiB), never less than that half.  Smaller caps only make the search
// slower, never change what it finds.
inline void share_workspace_memory(search_workspace& ws, unsigned sharers)
{
    if (sharers < 1)
        sharers = 1;
    size_t slots = (size_t{1} << 18) / std::min(sharers, 2u);
    size_t power = size_t{1} << 12;
    while (power * 2 <= slots)
        power *= 2;
    ws.memo.largest_slots = power;
    size_t heaviest = power;
    while (heaviest * 2 <= (size_t{1} << 21) / sharers)
        heaviest *= 2;
    ws.memo.heaviest_slots = heaviest;
    ws.points_limit = std::max<size_t>(size_t{1} << 10, (size_t{1} << 15) / sharers);
    ws.bounds.kept_bytes_limit = std::max<size_t>(size_t{128} << 10, (size_t{2} << 20) / sharers);
    if (sharers > 1)
        ws.bounds.block_count = 32;
}

// The score bounds kept by one workspace: for each unit a window of
// positions over which upper bounds of future gain are known, stored as
// every K-th row (checkpoints) and materialised K rows at a time in a
// small cache of blocks.  A window's rows depend only on the bases, the
// scores and the unit (up to rotation, which only renames the phases), so
// the windows are kept from one candidate to the next of the same
// sequence and shared by every candidate whose unit is a rotation of the
// same bases.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Room for kept checkpoints that the workspaces scanning at once (one per
// thread) share.  Each keeps its own limit's worth by itself; past it, it
// keeps windows only on bytes drawn from here, and gives them back when
// its scan ends.  So a thread that scans alone (one short record under
// many threads, the last chunk of a run) keeps as many windows as one
// thread would, and all of them together hold a bounded room.  A window
// refused room is dropped: the search only gets slower, never changes what
// it finds.
struct bounds_room {
    std::atomic<size_t> drawn{0};
    size_t limit = size_t{4} << 20;
};

// One unit's bounds over positions [low, high).  The row of position e is
// (high - e) rows from the top; the top row (position high) is all zeros.
// Row r holds, per phase of the unit as stored (its least rotation), four
// values side by side: gain (any walk that may branch), reach (the least
// score margin above fail_score that lets such a walk arrive at high),
// fixed gain and fixed reach (the same for a walk whose path is fixed).
struct bounds_window {
    uint64_t key = 0;        // the stored unit's bases and length; 0: empty
    uint64_t generation = 0; // valid only while equal to the bounds' generation
    uint64_t version = 0;    // changes whenever its rows change meaning (rebuilt)
    uint64_t used = 0;       // when a candidate last chose it (for eviction)
    uint32_t low = 0, high = 0;
    uint32_t size = 0;       // positions ahead of a walk that its next rebuild covers
    std::vector<int32_t> checkpoints; // rows 0, K, 2K, ... of 4L values each
};

// K consecutive rows of one window: rows (index * K, index * K + K], with
// the checkpoint row index * K in front.
struct bounds_block {
    uint64_t version = 0; // the window's version; 0: empty
    uint32_t index = 0;
    std::vector<int32_t> rows; // K + 1 rows of 4L values
};

struct score_bounds {
    // What the kept windows were computed for; any change drops them all.
    const char* bases = nullptr;
    uint32_t length = 0;
    int64_t match = 0, mismatch = 0;
    bool skip_n = false;
    uint64_t generation = 1;
    uint64_t next_version = 1;
    uint64_t clock = 0;
    size_t kept_bytes = 0; // checkpoints' capacity over all windows
    // Set while one scan runs over one sequence: only then are windows
    // kept from one candidate to the next (a caller handing candidates of
    // changing bases in the same buffer cannot be told from one that does not).
    bool keep = false;

    // Limits; the tests make them small.
    int checkpoint_shift = 6;                    // K = 2^checkpoint_shift rows between checkpoints
    uint32_t block_count = 128;                  // blocks materialised at once (a power of two)
    size_t kept_bytes_limit = size_t{4} << 20;   // checkpoints kept before windows are dropped
    bounds_room* room = nullptr;                 // shared room past that limit, if any
    size_t drawn = 0;                            // bytes of kept_bytes drawn from the room
    bool vector_rows = true;                     // off: every row by the plain rounds (the tests compare)

    // One window per unit of A, C, G and T up to rotation (indexed by its
    // least rotation), and one spare for units holding other letters.
    std::vector<bounds_window> windows;
    std::vector<bounds_block> blocks;

    // The current candidate's unit.
    bounds_window* window = nullptr;
    char unit[5] = {};    // the stored rotation
    int unit_length = 0;
    int phase_of[5] = {}; // a phase of the candidate's unit as a phase of the stored one
    // The block last read.
    const bounds_block* block = nullptr;
    uint64_t block_version = 0;
    uint32_t block_index = 0;
};

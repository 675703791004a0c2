// Room for the tables of rests of workspaces that work at once (one per
// thread).  Each table holds its first own_slots slots by itself; past
// them it grows only on slots drawn from the pool, and gives them back
// when its candidate ends, so that only the threads whose candidates need
// a large table hold one, and all of them together hold a bounded room.
// A table refused room is pruned at the size it has: it only makes the
// search slower, never changes what it finds.
#pragma once

#include <atomic>
#include <cstddef>

struct walk_table_pool {
    std::atomic<size_t> drawn{0};
    // Slots drawn at most while tables grow up to their largest size, and
    // while they grow on past it (mild mismatch scores keep the rests of
    // many walks needed at once).
    size_t ordinary_limit = size_t{1} << 17;
    size_t heaviest_limit = size_t{1} << 21;
};

// Takes slots from the pool when what it has drawn stays within limit.
bool draw_table_slots(walk_table_pool& pool, size_t slots, size_t limit);

// Gives slots back.
void return_table_slots(walk_table_pool& pool, size_t slots);

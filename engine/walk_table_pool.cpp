/*
 * Counts the slots drawn by all threads in one atomic, without locks.
 */
#include "engine/walk_table_pool.h"

bool draw_table_slots(walk_table_pool& pool, size_t slots, size_t limit)
{
    size_t now = pool.drawn.load(std::memory_order_relaxed);
    do {
        // Testing slots first keeps limit - slots from wrapping; a failed exchange reloads now and
        // both tests run again.
        if (slots > limit || now > limit - slots)
            return false;
    } while (!pool.drawn.compare_exchange_weak(now, now + slots, std::memory_order_relaxed));
    return true;
}

void return_table_slots(walk_table_pool& pool, size_t slots)
{
    pool.drawn.fetch_sub(slots, std::memory_order_relaxed);
}

#include "engine/workspace_memory.h"

#include "engine/extension_bounds.h"
#include "engine/extension_memo.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

template <typename T> size_t held(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

template <typename T> void free_vector(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

} // namespace

size_t workspace_growing_bytes(const search_workspace& ws)
{
    // The table counts what it uses: its room for the largest size is
    // reserved and given pages only as it grows.
    size_t bytes = ws.memo.slots.size() * sizeof(walk_memo_entry) + ws.memo.points.size() * sizeof(memo_point);
    bytes += held(ws.points) + held(ws.tracks.first);
    for (int level = 0; level < track_levels; ++level)
        bytes += held(ws.tracks.low[level]) + held(ws.tracks.high[level]);
    bytes += ws.bounds.kept_bytes + held(ws.bounds.windows);
    for (const bounds_block& block : ws.bounds.blocks)
        bytes += held(block.rows);
    return bytes;
}

void release_workspace_memory(search_workspace& ws)
{
    release_walk_memo(ws.memo);
    free_vector(ws.points);
    free_vector(ws.tracks.first);
    for (int level = 0; level < track_levels; ++level) {
        free_vector(ws.tracks.low[level]);
        free_vector(ws.tracks.high[level]);
    }
    // The bounds start again from nothing, under the same limits, and give
    // back what they drew from the shared room.
    if (ws.bounds.room != nullptr)
        ws.bounds.room->drawn.fetch_sub(ws.bounds.drawn, std::memory_order_relaxed);
    score_bounds fresh;
    fresh.checkpoint_shift = ws.bounds.checkpoint_shift;
    fresh.block_count = ws.bounds.block_count;
    fresh.kept_bytes_limit = ws.bounds.kept_bytes_limit;
    fresh.room = ws.bounds.room;
    ws.bounds = std::move(fresh);
}

void draw_bounds_from(search_workspace& ws, bounds_room& room)
{
    give_back_bounds_room(ws.bounds);
    ws.bounds.room = &room;
}

void draw_tables_from(search_workspace& ws, walk_table_pool& pool)
{
    release_walk_memo(ws.memo);
    ws.memo.pool = &pool;
    ws.memo.heaviest_slots = std::max(ws.memo.heaviest_slots, pool.heaviest_limit);
}

size_t drawn_table_bytes(const walk_table_pool& pool)
{
    return pool.drawn.load(std::memory_order_relaxed) * (sizeof(walk_memo_entry) + sizeof(memo_point));
}

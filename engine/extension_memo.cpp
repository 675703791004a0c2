#include "engine/extension_memo.h"

#include "engine/walk_table_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using std::size_t;

namespace {

// A candidate's table starts at this size (or at its free, largest or own
// size when smaller): most candidates store fewer rests, and the rest grow
// from there.
constexpr std::size_t first_size = 1024;

inline size_t starting_size(const walk_memo& memo)
{
    size_t size = 64;
    while (size < first_size && size * 2 <= memo.grow_freely_to && size * 2 <= memo.largest_slots &&
           (memo.pool == nullptr || size * 2 <= memo.own_slots))
        size *= 2;
    return size;
}

inline uint64_t key_of(uint32_t end, int32_t phase)
{
    return (static_cast<uint64_t>(end) << 3 | static_cast<uint64_t>(phase)) + 1;
}

// A point can hold many entries, one for each score and depth its walks
// came with.  An entry whose range holds one depth, or one score, is
// placed by that depth and score as well as by its point, so that a
// lookup probes only the entries of its own depth and score; the few of
// wider ranges are placed by their point (and depth or score) alone.  The
// point keeps, for each kind, a bit for each depth and score its entries
// of that kind were placed by, so that a lookup probes a kind only where
// an entry of its depth and score may be, and most lookups that find
// nothing end at the point.
enum : unsigned {
    kind_wide_score = 1, // the score range holds more than one score
    kind_wide_depth = 2, // the depth range holds more than one depth
};

constexpr uint64_t any_value = 0x5bd1e9955bd1e995ull;

inline unsigned kind_of(const walk_memo_entry& e)
{
    const bool one_depth = e.depth_low == e.depth_high;
    const bool one_score = e.score_low != INT64_MAX && e.score_low + 1 == e.score_high;
    return (one_depth ? 0u : kind_wide_depth) | (one_score ? 0u : kind_wide_score);
}

// The bit of a depth and score among the point's entries of one depth and
// one score, and of a depth (or a score) among those of one depth (or one
// score).
inline uint64_t bit_of_both(int64_t depth, int64_t score)
{
    const uint64_t h =
        static_cast<uint64_t>(depth) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(score) * 0xC2B2AE3D27D4EB4Full;
    return uint64_t{1} << (h >> 58);
}

inline uint32_t bit_of_one(int64_t value)
{
    return uint32_t{1} << (static_cast<uint64_t>(value) & 31);
}

inline void mark(memo_point& point, unsigned kind, int64_t depth, int64_t score)
{
    switch (kind) {
    case 0:
        point.one_each |= bit_of_both(depth, score);
        break;
    case kind_wide_score:
        point.one_depth |= bit_of_one(depth);
        break;
    case kind_wide_depth:
        point.one_score |= bit_of_one(score);
        break;
    default:
        point.wide = 1;
    }
}

inline uint64_t place_of(uint64_t key, unsigned kind, int64_t depth, int64_t score)
{
    const uint64_t d = (kind & kind_wide_depth) ? any_value : static_cast<uint64_t>(depth);
    const uint64_t s = (kind & kind_wide_score) ? any_value : static_cast<uint64_t>(score);
    uint64_t h = key * 0x9E3779B97F4A7C15ull ^ d * 0x632BE59BD9B4E019ull ^ s * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ h >> 32;
}

inline uint64_t place_of(const walk_memo_entry& e)
{
    return place_of(e.key, kind_of(e), e.depth_low, e.score_high);
}

inline size_t point_slot_of(uint64_t key, size_t mask)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Every point becomes free.
void free_points(walk_memo& memo)
{
    memo.points_live = 0;
    if (++memo.point_generation == 0) {
        for (memo_point& point : memo.points)
            point.generation = 0;
        memo.point_generation = 1;
    }
}

// The point of key: the one in use, or a free one where it would go.
inline memo_point& point_place(walk_memo& memo, uint64_t key)
{
    const size_t mask = memo.point_size - 1;
    for (size_t i = point_slot_of(key, mask);; i = (i + 1) & mask) {
        memo_point& point = memo.points[i];
        if (point.generation != memo.point_generation || point.key == key)
            return point;
    }
}

// The table of points doubles when half full (it starts at the size the
// slots start at), its points put anew.
void grow_points(walk_memo& memo)
{
    std::vector<memo_point> kept;
    kept.reserve(memo.points_live);
    for (size_t i = 0; i < memo.point_size; ++i)
        if (memo.points[i].generation == memo.point_generation)
            kept.push_back(memo.points[i]);
    memo.point_size = std::max(starting_size(memo), memo.point_size * 2);
    if (memo.points.size() < memo.point_size)
        memo.points.resize(memo.point_size);
    free_points(memo);
    for (memo_point point : kept) {
        point.generation = memo.point_generation;
        point_place(memo, point.key) = point;
    }
    memo.points_live = kept.size();
}

// Notes that the point of the entry's key holds it.
void add_point(walk_memo& memo, const walk_memo_entry& entry)
{
    if ((memo.points_live + 1) * 2 > memo.point_size)
        grow_points(memo);
    const unsigned kind = kind_of(entry);
    memo_point& point = point_place(memo, entry.key);
    if (point.generation != memo.point_generation) {
        point = memo_point{};
        point.key = entry.key;
        point.generation = memo.point_generation;
        ++memo.points_live;
    }
    mark(point, kind, entry.depth_low, entry.score_high);
}

// The entry of this kind for a walk from the point with this score and
// depth, or nullptr.
walk_memo_entry* probe(walk_memo& memo, uint64_t key, unsigned kind, int64_t score, int64_t depth)
{
    const size_t mask = memo.size - 1;
    for (size_t i = static_cast<size_t>(place_of(key, kind, depth, score)) & mask;; i = (i + 1) & mask) {
        walk_memo_entry& slot = memo.slots[i];
        if (slot.generation != memo.generation)
            return nullptr;
        if (slot.key == key && score > slot.score_low && score <= slot.score_high && depth >= slot.depth_low &&
            depth <= slot.depth_high)
            return &slot;
    }
}

void insert(walk_memo& memo, const walk_memo_entry& entry)
{
    const size_t mask = memo.size - 1;
    for (size_t i = static_cast<size_t>(place_of(entry)) & mask;; i = (i + 1) & mask) {
        walk_memo_entry& slot = memo.slots[i];
        if (slot.generation != memo.generation) {
            slot = entry;
            slot.generation = memo.generation;
            ++memo.live;
            memo.last_inserted = i;
            break;
        }
    }
    add_point(memo, entry);
}

// Tables of this many slots or more, and those past their own slots on a
// pool, are given room for the largest size at once, so that growing them
// copies nothing; that room lies apart from the heap, so that a table
// freed when its candidate is done gives its pages back to the system.
constexpr size_t room_from = size_t{1} << 12;

// Lookups and rests land on random slots of a large table: on pages of
// 4 KiB nearly every one would miss the address cache as well.  The room
// is asked to be backed by large pages where the system allows it.
template <typename T> void advise_large_pages(const std::vector<T>& v)
{
    constexpr uintptr_t page = uintptr_t{1} << 21;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(v.data()) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(v.data()) + v.capacity() * sizeof(T)) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Keeps the live entries of points from from_key on, or only those used
// since the last rebuild, in tables of size slots (the size they have or
// larger).  The entries are moved in place, so that a full table (28 MiB)
// never exists twice: each is put where it belongs in the new generation,
// and an entry of the old one found there changes places with it and is
// moved next.  Every slot between an entry's place and where it lies
// holds an entry of the new generation when it is put there, and such
// slots never change again, so lookups find it.
void rebuild(walk_memo& memo, size_t size, uint64_t from_key, bool used_only)
{
    const size_t old_size = memo.size;
    if (size > memo.slots.size()) {
        const bool drawn_room = memo.pool != nullptr && size > memo.own_slots;
        if ((size >= room_from || drawn_room) && memo.slots.capacity() < size) {
            memo.slots.reserve(std::max(size, memo.largest_slots));
            advise_large_pages(memo.slots);
        }
        memo.slots.resize(size); // new slots of generation 0: free
    }
    memo.size = size;
    uint32_t old_generation = memo.generation;
    if (old_generation >= UINT32_MAX - 1) {
        // The new generation must differ from every one in the table.
        for (walk_memo_entry& slot : memo.slots)
            slot.generation = slot.generation == old_generation ? 1 : 0;
        old_generation = 1;
    }
    memo.generation = old_generation + 1;
    memo.live = 0;
    free_points(memo);
    const size_t mask = size - 1;
    for (size_t i = 0; i < old_size; ++i) {
        if (memo.slots[i].generation != old_generation)
            continue;
        walk_memo_entry carried = memo.slots[i];
        memo.slots[i].generation = 0;
        while (carried.key >= from_key && (carried.used || carried.leading || !used_only)) {
            if (used_only)
                carried.used = false;
            size_t at = static_cast<size_t>(place_of(carried)) & mask;
            while (memo.slots[at].generation == memo.generation)
                at = (at + 1) & mask;
            const walk_memo_entry met = memo.slots[at];
            memo.slots[at] = carried;
            memo.slots[at].generation = memo.generation;
            ++memo.live;
            add_point(memo, carried);
            if (met.generation != old_generation)
                break;
            carried = met;
        }
    }
}

// Every slot and point becomes free.
void drop_entries(walk_memo& memo)
{
    if (memo.live == 0)
        return;
    memo.live = 0;
    if (++memo.generation == 0) {
        for (walk_memo_entry& slot : memo.slots)
            slot.generation = 0;
        memo.generation = 1;
    }
    free_points(memo);
}

// Rests stored for every one found again that let a table grow past its
// free size.
constexpr uint64_t stored_per_found = 32;

bool worth_growing(const walk_memo& memo)
{
    return memo.size < memo.grow_freely_to || memo.found * stored_per_found >= memo.stored;
}

// Room for a table of size slots: within its own slots or those it holds
// already, or drawn from the pool (under its limit for tables growing on
// past their largest size, or under the one for the others).
bool room_for(walk_memo& memo, size_t size, bool heaviest)
{
    if (memo.pool == nullptr)
        return true;
    const size_t held = std::max(memo.own_slots, memo.slots.size());
    if (size <= held)
        return true;
    const size_t more = size - held;
    if (!draw_table_slots(*memo.pool, more, heaviest ? memo.pool->heaviest_limit : memo.pool->ordinary_limit))
        return false;
    memo.drawn += more;
    return true;
}

} // namespace

void release_walk_memo(walk_memo& memo)
{
    if (memo.drawn > 0) {
        return_table_slots(*memo.pool, memo.drawn);
        memo.drawn = 0;
    }
    std::vector<walk_memo_entry>().swap(memo.slots);
    std::vector<memo_point>().swap(memo.points);
    memo.size = 0;
    memo.live = 0;
    memo.generation = 1;
    memo.point_size = 0;
    memo.points_live = 0;
    memo.point_generation = 1;
}

void finish_walk_memo(walk_memo& memo)
{
    if (memo.drawn > 0)
        release_walk_memo(memo);
}

void clear_walk_memo(walk_memo& memo)
{
    memo.found = 0;
    memo.stored = 0;
    memo.seldom_found = 0;
    memo.seldom_stored = 0;
    // Most candidates keep few entries: a table left large by an earlier
    // one would scatter them over many cache lines.
    memo.size = std::min(memo.size, starting_size(memo));
    drop_entries(memo);
    memo.point_size = std::min(memo.point_size, starting_size(memo));
}

const walk_memo_entry* find_walk(walk_memo& memo, uint32_t end, int32_t phase, int64_t score, int64_t depth)
{
    if (memo.live == 0)
        return nullptr;
    const uint64_t key = key_of(end, phase);
    const memo_point* point = &point_place(memo, key);
    if (point->generation != memo.point_generation)
        return nullptr;
    walk_memo_entry* found = nullptr;
    if ((point->one_each & bit_of_both(depth, score)) != 0)
        found = probe(memo, key, 0, score, depth);
    if (!found && (point->one_depth & bit_of_one(depth)) != 0)
        found = probe(memo, key, kind_wide_score, score, depth);
    if (!found && (point->one_score & bit_of_one(score)) != 0)
        found = probe(memo, key, kind_wide_depth, score, depth);
    if (!found && point->wide != 0)
        found = probe(memo, key, kind_wide_score | kind_wide_depth, score, depth);
    if (found) {
        found->used = true;
        ++memo.found;
        memo.seldom_found += found->seldom;
    }
    return found;
}

void store_walk(walk_memo& memo, uint32_t end, int32_t phase, const walk_memo_entry& entry, uint32_t needed_from)
{
    if (memo.size == 0) {
        memo.size = starting_size(memo);
        if (memo.slots.size() < memo.size)
            memo.slots.assign(memo.size, walk_memo_entry{});
    }
    if ((memo.live + 1) * 2 > memo.size) {
        if (memo.size < memo.largest_slots && worth_growing(memo) && room_for(memo, memo.size * 2, false)) {
            rebuild(memo, memo.size * 2, 0, false);
        } else {
            // Full: the walks still to come begin at needed_from or after
            // it, so the entries of points before it are dropped, and then
            // those not used since the table was last full; if that frees
            // too little, all are.
            rebuild(memo, memo.size, key_of(needed_from, 0), false);
            if ((memo.live + 1) * 8 > memo.size * 3 && memo.size >= memo.largest_slots &&
                memo.size < memo.heaviest_slots && worth_growing(memo) && room_for(memo, memo.size * 2, true)) {
                // What is left lies ahead of walks still to come, and the
                // walks take rests again: dropping them would have those
                // walks made again, level by level, so the table grows on.
                rebuild(memo, memo.size * 2, 0, false);
            } else {
                if ((memo.live + 1) * 8 > memo.size * 3)
                    rebuild(memo, memo.size, key_of(needed_from, 0), true);
                if ((memo.live + 1) * 8 > memo.size * 3)
                    drop_entries(memo);
            }
        }
    }
    ++memo.stored;
    memo.seldom_stored += entry.seldom;
    walk_memo_entry e = entry;
    e.key = key_of(end, phase);
    insert(memo, e);
}

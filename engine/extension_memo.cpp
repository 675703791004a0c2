#include "engine/extension_memo.h"

#include <cstddef>

using std::size_t;

namespace {

constexpr std::size_t first_size = 64;

inline uint64_t key_of(uint32_t end, int32_t phase)
{
    return (static_cast<uint64_t>(end) << 3 | static_cast<uint64_t>(phase)) + 1;
}

inline size_t slot_of(uint64_t key, size_t mask)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

void insert(walk_memo& memo, const walk_memo_entry& entry)
{
    const size_t mask = memo.slots.size() - 1;
    for (size_t i = slot_of(entry.key, mask);; i = (i + 1) & mask) {
        walk_memo_entry& slot = memo.slots[i];
        if (slot.generation != memo.generation) {
            slot = entry;
            slot.generation = memo.generation;
            ++memo.live;
            return;
        }
    }
}

} // namespace

void clear_walk_memo(walk_memo& memo)
{
    if (memo.live == 0)
        return;
    memo.live = 0;
    if (++memo.generation == 0) {
        for (walk_memo_entry& slot : memo.slots)
            slot.generation = 0;
        memo.generation = 1;
    }
}

const walk_memo_entry* find_walk(const walk_memo& memo, uint32_t end, int32_t phase, int64_t score, int64_t depth)
{
    if (memo.live == 0)
        return nullptr;
    const uint64_t key = key_of(end, phase);
    const size_t mask = memo.slots.size() - 1;
    for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
        const walk_memo_entry& slot = memo.slots[i];
        if (slot.generation != memo.generation)
            return nullptr;
        if (slot.key == key && score > slot.score_low && score <= slot.score_high && depth >= slot.depth_low &&
            depth <= slot.depth_high)
            return &slot;
    }
}

void store_walk(walk_memo& memo, uint32_t end, int32_t phase, const walk_memo_entry& entry)
{
    if (memo.slots.empty())
        memo.slots.assign(first_size, walk_memo_entry{});
    if ((memo.live + 1) * 2 > memo.slots.size()) {
        if (memo.slots.size() < memo.largest_slots) {
            std::vector<walk_memo_entry> old;
            old.swap(memo.slots);
            memo.slots.assign(old.size() * 2, walk_memo_entry{});
            const uint32_t generation = memo.generation;
            memo.generation = 1;
            memo.live = 0;
            for (const walk_memo_entry& slot : old)
                if (slot.generation == generation)
                    insert(memo, slot);
        } else {
            clear_walk_memo(memo);
        }
    }
    walk_memo_entry e = entry;
    e.key = key_of(end, phase);
    insert(memo, e);
}

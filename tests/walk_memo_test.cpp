// The table of rests: rebuilt in place as it grows and when it is pruned,
// it must keep finding every entry it keeps, whatever generation it is in,
// and grow past its free size only while its rests are taken again, and
// past its largest only while what it keeps is still needed; tables that
// share a pool grow past their own slots only on the room it has left.
#include "engine/extension_memo.h"
#include "engine/walk_table_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

walk_memo_entry rest(int64_t score_change)
{
    walk_memo_entry e{};
    e.score_low = 0;
    e.score_high = 10;
    e.depth_low = 0;
    e.depth_high = 5;
    e.score_change = score_change;
    return e;
}

// The entry stored for the walk from end, if the table still has it.
bool holds(walk_memo& memo, uint32_t end)
{
    const walk_memo_entry* e = find_walk(memo, end, 1, 5, 2);
    return e != nullptr && e->score_change == static_cast<int64_t>(end) * 3;
}

TEST(walk_memo, growing_in_place_keeps_every_entry_in_any_generation)
{
    // The last two start next to the end of the generations, where the
    // rebuild must renumber the table before it moves the entries.
    const uint32_t first_generations[] = {1, 1000, UINT32_MAX - 1, UINT32_MAX};
    for (uint32_t generation : first_generations) {
        walk_memo memo;
        memo.generation = generation;
        memo.largest_slots = 1024;
        memo.grow_freely_to = 1024;
        for (uint32_t end = 0; end < 400; ++end)
            store_walk(memo, end, 1, rest(end * 3), 0);
        EXPECT_EQ(memo.size, 1024u) << generation;
        int missing = 0;
        for (uint32_t end = 0; end < 400; ++end)
            missing += !holds(memo, end);
        EXPECT_EQ(missing, 0) << "first generation " << generation;
        EXPECT_FALSE(holds(memo, 400)) << generation;
        // A new candidate sees none of them.
        clear_walk_memo(memo);
        EXPECT_FALSE(holds(memo, 7)) << generation;
    }
}

TEST(walk_memo, a_full_table_drops_the_points_behind_the_walks_to_come)
{
    const uint32_t first_generations[] = {1, UINT32_MAX - 1};
    for (uint32_t generation : first_generations) {
        walk_memo memo;
        memo.generation = generation;
        memo.largest_slots = 64;
        for (uint32_t end = 0; end < 32; ++end)
            store_walk(memo, end, 1, rest(end * 3), 0);
        // Full: the walks still to come begin at 16 or later.
        store_walk(memo, 40, 1, rest(120), 16);
        ASSERT_EQ(memo.size, 64u);
        for (uint32_t end = 0; end < 32; ++end)
            EXPECT_EQ(holds(memo, end), end >= 16) << "end " << end << ", first generation " << generation;
        EXPECT_TRUE(holds(memo, 40)) << generation;
    }
}

TEST(walk_memo, grows_past_its_free_size_only_while_rests_are_taken_again)
{
    struct case_ {
        const char* name;
        bool looked_up; // each rest is taken again once stored
        size_t slots;   // the table's size after 200 rests
    };
    const case_ cases[] = {
        {"rests never taken again", false, 64},
        {"every rest taken again", true, 512},
    };
    for (const case_& c : cases) {
        walk_memo memo;
        memo.largest_slots = 4096;
        memo.grow_freely_to = 64;
        for (uint32_t end = 0; end < 200; ++end) {
            store_walk(memo, end, 1, rest(end * 3), end);
            if (c.looked_up) {
                EXPECT_TRUE(holds(memo, end)) << c.name << " end " << end;
            }
        }
        EXPECT_EQ(memo.size, c.slots) << c.name;
        // A small table still holds the latest rests.
        EXPECT_TRUE(holds(memo, 199)) << c.name;
    }
}

TEST(walk_memo, a_full_table_grows_on_while_what_it_keeps_is_still_needed)
{
    struct case_ {
        const char* name;
        size_t heaviest;
        bool looked_up;  // each rest is taken again once stored
        bool behind;     // the walks to come begin behind every rest stored before
        size_t slots;    // the table's size after 200 rests
    };
    const case_ cases[] = {
        {"no room past the largest size", 64, true, false, 64},
        {"rests ahead of the walks, taken again", 256, true, false, 256},
        {"rests ahead of the walks, never taken again", 256, false, false, 64},
        {"rests behind the walks to come", 256, true, true, 64},
    };
    for (const case_& c : cases) {
        walk_memo memo;
        memo.largest_slots = 64;
        memo.grow_freely_to = 64;
        memo.heaviest_slots = c.heaviest;
        for (uint32_t end = 0; end < 200; ++end) {
            store_walk(memo, end, 1, rest(end * 3), c.behind ? end : 0);
            if (c.looked_up) {
                EXPECT_TRUE(holds(memo, end)) << c.name << " end " << end;
            }
        }
        EXPECT_EQ(memo.size, c.slots) << c.name;
        EXPECT_TRUE(holds(memo, 199)) << c.name;
    }
}

TEST(walk_memo, a_table_on_a_shared_pool_grows_only_on_its_room_and_gives_it_back)
{
    struct case_ {
        const char* name;
        size_t largest;  // the table's own largest size
        size_t ordinary; // the pool's limit up to it
        size_t others;   // slots other tables hold
        size_t slots;    // the table's size after 200 rests
    };
    // 64 slots of its own: 128 draws 64, 256 draws 192, 512 draws 448.
    const case_ cases[] = {
        {"room for its growth", 1024, 192, 0, 256},
        {"others hold part of the room", 1024, 192, 100, 128},
        {"others hold all of it", 1024, 192, 192, 64},
        {"on past its largest size under the heaviest limit", 128, 64, 0, 256},
        {"past its largest size, the others' room counts too", 128, 64, 64, 64},
    };
    for (const case_& c : cases) {
        walk_table_pool pool;
        pool.ordinary_limit = c.ordinary;
        pool.heaviest_limit = 192;
        pool.drawn = c.others;
        walk_memo memo;
        memo.pool = &pool;
        memo.own_slots = 64;
        memo.largest_slots = c.largest;
        memo.grow_freely_to = 1024;
        memo.heaviest_slots = 1024;
        for (uint32_t end = 0; end < 200; ++end) {
            store_walk(memo, end, 1, rest(end * 3), 0);
            EXPECT_TRUE(holds(memo, end)) << c.name << " end " << end;
        }
        EXPECT_EQ(memo.size, c.slots) << c.name;
        EXPECT_EQ(pool.drawn.load(), c.others + (c.slots > 64 ? c.slots - 64 : 0)) << c.name;
        // The candidate is done: its room goes back, and the next grows again.
        finish_walk_memo(memo);
        EXPECT_EQ(pool.drawn.load(), c.others) << c.name;
        EXPECT_EQ(memo.slots.size(), c.slots > 64 ? 0u : 64u) << c.name; // its own slots stay
        clear_walk_memo(memo);
        store_walk(memo, 7, 1, rest(21), 0);
        EXPECT_TRUE(holds(memo, 7)) << c.name;
        release_walk_memo(memo);
        EXPECT_EQ(pool.drawn.load(), c.others) << c.name;
    }
}

TEST(walk_memo, a_table_within_its_own_slots_keeps_its_room)
{
    walk_table_pool pool;
    walk_memo memo;
    memo.pool = &pool;
    memo.own_slots = 256;
    memo.largest_slots = 1024;
    memo.grow_freely_to = 1024;
    for (uint32_t end = 0; end < 100; ++end)
        store_walk(memo, end, 1, rest(end * 3), 0);
    ASSERT_EQ(memo.size, 256u);
    finish_walk_memo(memo);
    EXPECT_EQ(pool.drawn.load(), 0u);
    EXPECT_EQ(memo.slots.size(), 256u); // kept for the next candidate
}

} // namespace

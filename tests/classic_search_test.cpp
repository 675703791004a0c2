// The extension and the trivial-unit test under the classic program's
// values, called directly on records whose bases are held in storage of
// exactly their length.
#include "classic/classic_search.h"
#include "engine/repeat_extension.h"
#include "engine/sequence_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct held_record {
    std::vector<char> storage;
    classic_record record{};
    explicit held_record(const std::string& bases) : storage(bases.begin(), bases.end())
    {
        record.description[0] = '>';
        record.bases = storage.data();
        record.length = static_cast<uint32_t>(storage.size());
        record.capacity = storage.size();
    }
};

// The seed is the first unit itself, so end starts just past it; the remaining fields keep the
// defaults of repeat_state.
repeat_state candidate(uint32_t start, int unit_length)
{
    repeat_state s;
    s.start = start;
    s.end = start + static_cast<uint32_t>(unit_length);
    s.unit_length = unit_length;
    return s;
}

TEST(classic_extend, accepts_from_score_nine_and_keeps_a_rejected_state)
{
    // Matches count from the end of the seed: CACACACACAC has 11 bases, so 9 matches give score 9
    // and phase 9 mod 2 = 1. In CACACAGACACACACA the score is 4 before the G, drops to -2 and ends
    // the walk, so the later matches do not help. Trailing N bases leave end at 20 because the
    // score no longer rises.
    const struct {
        const char* bases;
        int unit_length;
        int accepted;
        uint32_t end;
        int phase;
        int64_t score;
    } cases[] = {
        {"CACACACACACA", 2, 1, 12, 0, 10},
        {"CACACACACAC", 2, 1, 11, 1, 9},
        {"CACACACACA", 2, 0, 0, 0, 0},
        {"CACACACACACACACACACANNNN", 2, 1, 20, 0, 18},
        {"CACACACACACAGTTT", 2, 1, 12, 0, 10},
        {"CACACAGACACACACA", 2, 0, 0, 0, 0},
        {"CAGCAGCAGCAGCAGT", 3, 1, 15, 0, 12},
        {"CA", 2, 0, 0, 0, 0}, // the seed ends at the last base: nothing to compare
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bases);
        held_record held(c.bases);
        repeat_state given = candidate(0, c.unit_length);
        repeat_state state = given;
        ASSERT_EQ(extend_repeat(classic_bases(held.record), state, classic_search_params()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(state.start, 0u);
            EXPECT_EQ(state.end, c.end);
            EXPECT_EQ(state.phase, c.phase);
            EXPECT_EQ(state.score, c.score);
            EXPECT_EQ(state.depth, 0);
        } else {
            // The end, phase and score columns of rejected rows are placeholders; the whole state
            // is compared with the one passed in instead.
            EXPECT_TRUE(state == given);
        }
    }
}

TEST(classic_is_trivial_unit, n_in_the_seed_or_one_base_repeated)
{
    const struct {
        const char* bases;
        int trivial;
    } cases[] = {
        {"AA", 1}, {"CCC", 1}, {"GGGG", 1}, {"TTTTT", 1}, {"XX", 1}, {"NA", 1}, {"ACGTN", 1},
        {"AC", 0}, {"AAC", 0}, {"CAAAA", 0}, {"AX", 0},   {"RYR", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bases);
        held_record held(c.bases);
        // The unit length is the length of the string, so the seed covers the whole record. X is
        // an ordinary letter here: XX is trivial as one base repeated, AX is not.
        EXPECT_EQ(is_trivial_unit(classic_bases(held.record), candidate(0, static_cast<int>(std::strlen(c.bases)))),
                  c.trivial);
    }
}

} // namespace

// extend_repeat on cases worked out by hand, one for each way the
// extension can go: for each, the complete
// state that comes back and the found flag; a candidate that is not found
// must come back exactly as it was handed in.  Every case runs through the
// public procedure only, so the cases hold for any engine behind it.
#include "engine/repeat_extension.h"
#include "search_test_support.h"

#include <gtest/gtest.h>

namespace {

// The fields that an extension may change, as expected after the call.
struct outcome {
    uint32_t end;
    int32_t phase;
    int64_t score;
    int64_t mismatches = 0;
    int64_t insertions = 0;
    int64_t deletions = 0;
    int64_t skipped_n = 0;
};

struct extension_case {
    const char* name;
    std::vector<std::string> options; // the command line that gives the settings
    std::string bases;
    int unit_length;
    int found;
    outcome result;      // ignored when not found: the state must be unchanged
    int64_t score0 = 0;  // starting score of the candidate
    int64_t depth0 = 0;  // depth of the candidate
    uint32_t start0 = 0; // start of the candidate
    uint32_t end0 = 0;   // end of the candidate; 0 means start + unit_length
};

// Runs one case and checks the found flag and every field of the state.
void check(const extension_case& c)
{
    SCOPED_TRACE(std::string(c.name) + ": bases " + c.bases);
    owned_record r(">t", c.bases);
    settings values = settings_from(c.options);
    repeat_state given{};
    given.start = c.start0;
    given.unit_length = c.unit_length;
    given.end = c.end0 != 0 ? c.end0 : c.start0 + static_cast<uint32_t>(c.unit_length);
    given.score = c.score0;
    given.depth = c.depth0;
    repeat_state state = given;
    int found = extend_repeat(bases_of(r.record), state, values.search);
    ASSERT_EQ(found, c.found) << "state " << state;
    repeat_state expected = given;
    if (c.found) {
        expected.end = c.result.end;
        expected.phase = c.result.phase;
        expected.score = c.result.score;
        expected.mismatches = c.result.mismatches;
        expected.insertions = c.result.insertions;
        expected.deletions = c.result.deletions;
        expected.skipped_n = c.result.skipped_n;
    }
    EXPECT_EQ(state, expected) << "got " << state << "\nwanted " << expected;
}

// A run of 50 CA units with G in place of every tenth base from 10 to 90.
std::string ca_run_with_nine_substitutions()
{
    std::string bases;
    for (int i = 0; i < 50; ++i)
        bases += "CA";
    for (int i = 10; i <= 90; i += 10)
        bases[i] = 'G';
    return bases;
}

} // namespace

// Default settings: match 1, mismatch -6, min_score 8, fail -1,
// max_recursion 5, max_degrade 1000, no gate; candidate at 0 with score 0.
TEST(repeat_extension, default_settings_table)
{
    const std::vector<extension_case> cases = {
        {"perfect, even", {}, "CACACACACACA", 2, 1, {12, 0, 10}},
        {"perfect, ends mid unit", {}, "CACACACACAC", 2, 1, {11, 1, 9}},
        {"best 8 is not above min_score", {}, "CACACACACA", 2, 0, {}},
        {"mononucleotide", {}, "AAAAAAAAAA", 1, 1, {10, 0, 9}},
        {"mononucleotide too short", {}, "AAAAAAAAA", 1, 0, {}},
        {"substitution", {}, "CACACACACAGACACACACA", 2, 1, {20, 0, 11, 1}},
        {"insertion", {}, "CACACACACAGCACACACACA", 2, 1, {21, 0, 12, 0, 1}},
        {"deletion beats insertion", {}, "CACACACACACCACACACACA", 2, 1, {21, 0, 13, 0, 0, 1}},
        {"insertion in a triplet", {}, "GATGATGATGATTGATGATGAT", 3, 1, {22, 0, 12, 0, 1}},
        {"deletion in a triplet", {}, "GATGATGATGAGATGATGATGAT", 3, 1, {23, 0, 14, 0, 0, 1}},
        {"N stepped over", {}, "CACACACACANACACACACA", 2, 1, {20, 0, 17, 0, 0, 0, 1}},
        {"trailing N not part of it", {}, "CACACACACACACACACACANNNN", 2, 1, {20, 0, 18}},
        {"nothing probed beyond the G remains", {}, "CACACACACACAGTTTT", 2, 1, {12, 0, 10}},
        {"score not above fail_score: no branching", {}, "CACACAGACACACACA", 2, 0, {}},
        {"second G reaches fail_score", {}, "CACACACACAGACAGACACACACACA", 2, 0, {}},
        {"two substitutions", {}, "CACACACACAGACACAGACACACACA", 2, 1, {26, 0, 10, 2}},
        {"substitution of an A", {}, "CACACACACGCACACACACACA", 2, 1, {22, 0, 13, 1}},
    };
    for (const extension_case& c : cases)
        check(c);
}

TEST(repeat_extension, other_settings)
{
    const std::vector<extension_case> cases = {
        // -R 5 with match 1: gate 1; the G takes the score from 7 to 1, not
        // above -1 + 1 * 2, so it is stepped over and counted nowhere.
        {"gate: mismatch stepped over", {"-R", "5"}, "CACACACACGCACACACACACA", 2, 1, {22, 0, 13}},
        // -r 0 forces mismatch -60000: the N is a mismatch.
        {"perfect only: N is a mismatch", {"-r", "0"}, "CACACACACANACACACACA", 2, 0, {}},
        // -r 1: at the G (6 to 0) none of the three nested walks is found,
        // so all come back with score 0 and the substitution stays; the
        // outer walk, at depth 0, then explains the T as an insertion.  Had
        // the deletion or insertion won the tie, the walk would end at the G.
        {"tie among alternatives not found: substitution stays",
         {"-r", "1"},
         "CACACACA" "G" "ACACACA" "T" "CACACACACA",
         2,
         1,
         {27, 0, 11, 1, 1}},
        {"max_degrade 1 ends one mismatch below the best",
         {"-f", "-1000", "-r", "1", "-d", "1"},
         "CACACACACACAGTCACACACACACACA",
         2,
         1,
         {12, 0, 10}},
        {"max_degrade 2 goes on through the T at the depth limit",
         {"-f", "-1000", "-r", "1", "-d", "2"},
         "CACACACACACAGTCACACACACACACA",
         2,
         1,
         {28, 0, 12, 1}},
    };
    for (const extension_case& c : cases)
        check(c);
}

// A candidate whose end already equals the length takes no step: found
// exactly when its starting score is above min_score, and then unchanged.
TEST(repeat_extension, candidate_at_the_last_base_takes_no_step)
{
    const std::vector<extension_case> cases = {
        {"score 0 at the end", {}, "CA", 2, 0, {}},
        {"score 8 is not above min_score", {}, "CA", 2, 0, {}, 8},
        {"score 10 found unchanged", {"-m", "5"}, "CA", 2, 1, {2, 0, 10}, 10},
        {"state further on found unchanged", {}, "GGCACACA", 2, 1, {8, 0, 9}, 9, 0, 2, 8},
    };
    for (const extension_case& c : cases)
        check(c);
}

// The counts record the branchings on the way to the best state: nested
// five deep under the defaults, so five of the nine substitutions count;
// the score is the same whatever the depth.
TEST(repeat_extension, counts_are_bounded_by_the_nesting_depth)
{
    const std::string bases = ca_run_with_nine_substitutions();
    const std::vector<extension_case> cases = {
        {"max_recursion 5", {}, bases, 2, 1, {100, 0, 35, 5}},
        {"max_recursion 1", {"-r", "1"}, bases, 2, 1, {100, 0, 35, 1}},
        {"max_recursion 2", {"-r", "2"}, bases, 2, 1, {100, 0, 35, 2}},
    };
    for (const extension_case& c : cases)
        check(c);
}

// The extension leaves depth as handed in; at depth max_recursion it does
// not branch, so the substitution is stepped over without a count.
TEST(repeat_extension, depth_is_handed_back)
{
    const std::vector<extension_case> cases = {
        {"depth 2 still branches", {}, "CACACACACAGACACACACA", 2, 1, {20, 0, 11, 1}, 0, 2},
        {"depth at the limit steps over", {}, "CACACACACAGACACACACA", 2, 1, {20, 0, 11}, 0, 5},
    };
    for (const extension_case& c : cases)
        check(c);
}

// The first unit earns only the starting score the caller chose: with
// -j's credit of 2 the perfect ten-base run is found with 10.
TEST(repeat_extension, starting_score_counts_towards_the_threshold)
{
    const std::vector<extension_case> cases = {
        {"credit for the first unit", {"-j"}, "CACACACACA", 2, 1, {10, 0, 10}, 2},
        {"nine matches behind the first unit", {}, "CACACACACAC", 2, 1, {11, 1, 9}},
    };
    for (const extension_case& c : cases)
        check(c);
}

// A candidate that is not found comes back exactly as it was handed in,
// every field included, also after branchings inside the walk.
TEST(repeat_extension, not_found_leaves_every_field_as_handed_in)
{
    owned_record r(">t", "GGCACACAGACACAGTTTT");
    settings values = settings_from({});
    repeat_state given{};
    given.start = 2;
    given.end = 6;
    given.unit_length = 2;
    given.phase = 0;
    given.score = 4; // 6 before the G, which branches; nothing climbs above 8
    given.mismatches = 3;
    given.insertions = 4;
    given.deletions = 5;
    given.skipped_n = 6;
    given.depth = 1;
    repeat_state state = given;
    EXPECT_EQ(extend_repeat(bases_of(r.record), state, values.search), 0);
    EXPECT_EQ(state, given) << "got " << state;
}

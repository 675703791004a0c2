// The extension engine against the literal recursive procedure on cases
// built to reach its machinery: long random flanks behind high-scoring
// repeats, deep nesting, the recursion gate, small degrade bounds, very
// negative fail scores and huge match scores; candidates with arbitrary
// states; and the engine's thresholds lowered at random so that the reused
// walk results, the score bounds and the rebuilding of their window act on
// every case.  The complete returned state and found flag of every
// candidate, and the printed report of every scan, must be identical.
#include "command_line.h"
#include "engine/extension_bounds.h"
#include "engine/extension_memo.h"
#include "engine/walk_table_pool.h"
#include "engine/repeat_extension.h"
#include "random_cases.h"
#include "record_scan.h"
#include "reference_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>

namespace {

// A literal case taking more nested calls than this is skipped.
constexpr uint64_t reference_call_limit = 40000;

const char dna[] = "ACGT";

int pick(std::mt19937_64& rng, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

bool chance(std::mt19937_64& rng, double p)
{
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}

// A repeat of one unit with the given error rate, split among
// substitutions, deletions, insertions and N.
void add_repeat(std::mt19937_64& rng, std::string& out, const std::string& unit, int bases, double errors)
{
    for (int i = 0; i < bases; ++i) {
        const char base = unit[static_cast<size_t>(i) % unit.size()];
        if (!chance(rng, errors)) {
            out += base;
            continue;
        }
        switch (pick(rng, 0, 5)) {
        case 0:
        case 1: out += dna[pick(rng, 0, 3)]; break;
        case 2: break;
        case 3: out += base; out += dna[pick(rng, 0, 3)]; break;
        case 4: out += 'N'; break;
        default: out += base; break;
        }
    }
}

void add_flank(std::mt19937_64& rng, std::string& out, int bases)
{
    for (int i = 0; i < bases; ++i)
        out += chance(rng, 0.01) ? 'N' : dna[pick(rng, 0, 3)];
}

// A record whose repeats reach high scores and are followed by long
// random flanks; units of 1 to 6 bases, some holding all four letters.
std::string long_flank_bases(std::mt19937_64& rng)
{
    std::string out;
    add_flank(rng, out, pick(rng, 0, 20));
    const int pieces = pick(rng, 1, 3);
    for (int p = 0; p < pieces; ++p) {
        std::string unit;
        const int unit_length = pick(rng, 1, 6);
        if (unit_length == 4 && chance(rng, 0.5)) {
            unit = "ACGT";
        } else {
            for (int i = 0; i < unit_length; ++i)
                unit += dna[pick(rng, 0, 3)];
        }
        const double errors = chance(rng, 0.3) ? 0.0 : std::uniform_real_distribution<double>(0, 0.12)(rng);
        add_repeat(rng, out, unit, pick(rng, 10, chance(rng, 0.2) ? 200 : 60), errors);
        add_flank(rng, out, pick(rng, 0, chance(rng, 0.3) ? 400 : 40));
    }
    return out;
}

settings parse(const std::vector<std::string>& args, bool& ok)
{
    command_line parsed = parse_options(args);
    ok = parsed.ok;
    return parsed.values;
}

// The engine's thresholds, lowered at random so that its machinery sets in
// at once, its bounds window is small and rebuilt often, and its track
// index is made of tiny blocks.
void draw_workspace(std::mt19937_64& rng, search_workspace& ws, std::string& text)
{
    const uint64_t bounds_after[] = {0, 1, 16, 256, 2048};
    const uint64_t storing[] = {0, 1, 4, 12};
    const uint32_t windows[] = {1, 2, 7, 64, 512};
    ws.work_before_bounds = bounds_after[pick(rng, 0, 4)];
    ws.work_worth_storing = storing[pick(rng, 0, 3)];
    ws.first_window = windows[pick(rng, 0, 4)];
    // Blocks of 1 to 256 positions and groups of 2 to 16, so that records
    // of a few hundred bases reach every level of the track index.
    ws.tracks.block_shift = pick(rng, 0, 8);
    ws.tracks.group_shift = pick(rng, 1, 4);
    // Bounds rows kept every 1 to 64 rows, few blocks of them at once, and
    // room for a few windows only, so that blocks are evicted and
    // recomputed and windows of other units dropped.
    const size_t kept[] = {0, 256, 4096, size_t{4} << 20};
    ws.bounds.checkpoint_shift = pick(rng, 0, 6);
    ws.bounds.block_count = 1u << pick(rng, 0, 7);
    give_back_bounds_room(ws.bounds); // to the room of the last case, under its limit
    ws.bounds.kept_bytes_limit = kept[pick(rng, 0, 3)];
    // Half the time windows past that limit are kept on bytes drawn from a
    // small room that others hold part or all of, so that draws are
    // granted and refused.
    static bounds_room kept_room;
    ws.bounds.room = nullptr;
    const bool bounds_pooled = chance(rng, 0.5);
    if (bounds_pooled) {
        ws.bounds.room = &kept_room;
        kept_room.limit = size_t{256} << pick(rng, 0, 8);
        kept_room.drawn = static_cast<size_t>(pick(rng, 0, static_cast<int>(kept_room.limit)));
    }
    ws.bounds.vector_rows = chance(rng, 0.75);
    // Few reuse points and a small table of rests (64 to 512 slots), so
    // that walks go on without making points and the table is full often,
    // its entries dropped while walks still use them.
    const size_t points[] = {0, 3, 64, size_t{1} << 15};
    ws.points_limit = points[pick(rng, 0, 3)];
    ws.memo.largest_slots = size_t{1} << (chance(rng, 0.5) ? pick(rng, 6, 9) : 18);
    // A table that grows past 64 to 4096 slots only while its rests are
    // taken again, so that tables are pruned at a size they could outgrow.
    ws.memo.grow_freely_to = size_t{1} << pick(rng, 6, 12);
    // A full table whose rests are all still ahead of the walks grows on
    // to 1 to 8 times its size, so that grown tables are pruned in turn.
    ws.memo.heaviest_slots = ws.memo.largest_slots << pick(rng, 0, 3);
    // Half the time the table grows past a few slots of its own only on
    // room drawn from a small pool that other tables hold part or all of,
    // so that its growth is refused at sizes it would reach alone.
    static walk_table_pool pool;
    release_walk_memo(ws.memo);
    ws.memo.pool = nullptr;
    const bool pooled = chance(rng, 0.5);
    if (pooled) {
        ws.memo.pool = &pool;
        ws.memo.own_slots = size_t{1} << pick(rng, 6, 9);
        pool.ordinary_limit = size_t{64} << pick(rng, 0, 4);
        pool.heaviest_limit = pool.ordinary_limit << pick(rng, 0, 3);
        pool.drawn = static_cast<size_t>(pick(rng, 0, static_cast<int>(pool.ordinary_limit)));
    }
    // Points below a walk's best are reuse points from the start, or later.
    const uint64_t midway[] = {0, 0, 64, 16384};
    ws.work_before_midway = midway[pick(rng, 0, 3)];
    // Points of the kind seldom met again are tried on none, a few or all
    // of a candidate's first rests before their takings decide.
    const uint64_t seldom_trials[] = {0, 1, 64, 4096, UINT64_MAX};
    ws.seldom_trial = seldom_trials[pick(rng, 0, 4)];
    // The plain procedure first with a budget of 0 to 256 steps, tried on
    // every candidate or on those that cannot outlast 1 or 3 mismatches.
    const uint32_t small_budgets[] = {0, 1, 16, 256};
    const uint32_t small_mismatches[] = {0, 1, 3, 1u << 31};
    ws.small_budget = small_budgets[pick(rng, 0, 3)];
    ws.small_mismatches = small_mismatches[pick(rng, 0, 3)];
    text = "small budget " + std::to_string(ws.small_budget) + " up to " + std::to_string(ws.small_mismatches) +
           " mismatches bounds after " + std::to_string(ws.work_before_bounds) + " storing " +
           std::to_string(ws.work_worth_storing) + " window " + std::to_string(ws.first_window) + " track blocks 2^" +
           std::to_string(ws.tracks.block_shift) + " groups 2^" + std::to_string(ws.tracks.group_shift) +
           " bounds blocks 2^" + std::to_string(ws.bounds.checkpoint_shift) + " x " +
           std::to_string(ws.bounds.block_count) + " kept " + std::to_string(ws.bounds.kept_bytes_limit) +
           (bounds_pooled ? " room " + std::to_string(kept_room.limit) + " others " +
                                std::to_string(kept_room.drawn.load())
                          : std::string()) +
           (ws.bounds.vector_rows ? "" : " plain rows") +
           " points " + std::to_string(ws.points_limit) + " table " + std::to_string(ws.memo.largest_slots) +
           " grown freely to " + std::to_string(ws.memo.grow_freely_to) + " heaviest " +
           std::to_string(ws.memo.heaviest_slots) +
           (pooled ? " own " + std::to_string(ws.memo.own_slots) + " pool " + std::to_string(pool.ordinary_limit) +
                         " heaviest " + std::to_string(pool.heaviest_limit) + " others " +
                         std::to_string(pool.drawn.load())
                   : std::string()) +
           " midway after " + std::to_string(ws.work_before_midway) +
           " seldom trial " + std::to_string(ws.seldom_trial);
}

std::string show(const repeat_state& s)
{
    return "end " + std::to_string(s.end) + " phase " + std::to_string(s.phase) + " score " +
           std::to_string(s.score) + " mis " + std::to_string(s.mismatches) + " ins " +
           std::to_string(s.insertions) + " del " + std::to_string(s.deletions) + " n " +
           std::to_string(s.skipped_n) + " depth " + std::to_string(s.depth);
}

// A satellite array: a unit of 5 (or 2 to 4) bases with 3 % substitutions
// and 1 % insertions and deletions, a few hundred to a few thousand bases
// long, between random flanks.  Walks that cannot branch any more follow it
// far, so the track index is used over many of its blocks.
std::string satellite_bases(std::mt19937_64& rng)
{
    std::string unit;
    const int unit_length = chance(rng, 0.7) ? 5 : pick(rng, 2, 4);
    while (static_cast<int>(unit.size()) < unit_length)
        unit += dna[pick(rng, 0, 3)];
    std::string out;
    add_flank(rng, out, pick(rng, 0, 60));
    const int bases = pick(rng, 100, chance(rng, 0.3) ? 4000 : 800);
    for (int i = 0, phase = 0; i < bases; ++i) {
        const double r = std::uniform_real_distribution<double>(0, 1)(rng);
        if (r < 0.03) {
            out += dna[(std::string(dna).find(unit[phase]) + pick(rng, 1, 3)) % 4];
        } else if (r < 0.035) {
            out += dna[pick(rng, 0, 3)];
            continue; // an extra base: the unit base follows
        } else if (r < 0.04) {
            // the unit base is missing
        } else {
            out += unit[phase];
        }
        phase = (phase + 1) % unit_length;
    }
    add_flank(rng, out, pick(rng, 0, chance(rng, 0.5) ? 600 : 40));
    return out;
}

std::string draw_bases(std::mt19937_64& rng)
{
    if (chance(rng, 0.1))
        return satellite_bases(rng);
    return chance(rng, 0.6) ? long_flank_bases(rng) : random_record_bases(rng, 400);
}

// A candidate as the scan prepares it, or (one time in four) any state
// that keeps the invariants: a later phase and end, a start score, counts
// and a depth of its own.
repeat_state draw_candidate(std::mt19937_64& rng, const sequence_record& r, const settings& values)
{
    repeat_state s{};
    s.unit_length = pick(rng, 1, 5);
    if (static_cast<uint32_t>(s.unit_length) > r.length)
        s.unit_length = static_cast<int32_t>(r.length);
    s.start = std::uniform_int_distribution<uint32_t>(0, r.length - s.unit_length)(rng);
    s.end = s.start + s.unit_length;
    s.score = values.search.adjust_first_unit ? int64_t{values.search.match_score} * s.unit_length : 0;
    if (chance(rng, 0.25)) {
        s.end += std::uniform_int_distribution<uint32_t>(0, std::min<uint32_t>(20, r.length - s.end))(rng);
        s.phase = pick(rng, 0, s.unit_length - 1);
        s.score = pick(rng, -5, 60) * int64_t{values.search.match_score};
        s.mismatches = pick(rng, 0, 3);
        s.insertions = pick(rng, 0, 3);
        s.deletions = pick(rng, 0, 3);
        s.skipped_n = pick(rng, 0, 3);
        s.depth = pick(rng, 0, std::max(0, std::min(values.search.max_recursion, 8) + 1));
    }
    return s;
}

} // namespace

TEST(engine_differential, complete_states_match_the_literal_procedure)
{
    std::mt19937_64 rng(differential_seed(88));
    const auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(12);
    const uint64_t wanted = differential_cases(2000000);
    uint64_t compared = 0, skipped = 0;
    search_workspace ws;
    while (compared < wanted && time_left(begin, seconds)) {
        const drawn_settings d = draw_settings(rng, draw_range::engine_extremes);
        std::string knobs;
        draw_workspace(rng, ws, knobs);
        owned_record r(">r", draw_bases(rng));
        // Half the records keep their bounds windows from one candidate to
        // the next, as a scan does, here at starts in any order.
        forget_score_bounds(ws.bounds);
        ws.bounds.keep = chance(rng, 0.5);
        for (int trial = 0; trial < 20; ++trial) {
            settings values = d.values;
            repeat_state s = draw_candidate(rng, r.record, values);
            if (values.search.auto_recursion)
                values.search.max_recursion = s.unit_length < 3 ? 1 : 2;
            repeat_state expected = s, actual = s;
            reference_budget budget;
            budget.limit = reference_call_limit;
            const int expected_found = reference_extend_repeat(r.record, expected, values, budget);
            if (budget.exhausted) {
                ++skipped;
                continue;
            }
            const int actual_found = extend_repeat(bases_of(r.record), actual, values.search, ws);
            ++compared;
            ASSERT_EQ(expected_found, actual_found) << d.text << "\n" << knobs << "\nbases " << r.bases
                                                    << "\ncandidate " << show(s) << " start " << s.start
                                                    << " unit " << s.unit_length;
            ASSERT_EQ(show(expected), show(actual)) << d.text << "\n" << knobs << "\nbases " << r.bases
                                                    << "\ncandidate " << show(s) << " start " << s.start
                                                    << " unit " << s.unit_length;
        }
    }
    std::printf("compared %llu extensions, skipped %llu over budget\n", static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(skipped));
    EXPECT_GT(compared, 100u); // the loop ran (a slow sanitizer build compares fewer)
}

TEST(engine_differential, scan_reports_match_the_literal_procedure)
{
    std::mt19937_64 rng(differential_seed(89));
    const auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(12);
    const uint64_t wanted = differential_cases(2000000);
    uint64_t compared = 0, skipped = 0;
    search_workspace ws;
    while (compared < wanted && time_left(begin, seconds)) {
        const drawn_settings d = draw_settings(rng, draw_range::engine_extremes);
        std::string knobs;
        draw_workspace(rng, ws, knobs);
        owned_record r(">rec " + std::to_string(compared), draw_bases(rng));
        reference_budget budget;
        budget.limit = reference_call_limit;
        const std::string expected = reference_scan_report(r.record, d.values, budget);
        if (budget.exhausted) {
            ++skipped;
            continue;
        }
        settings values = d.values;
        run_output out;
        scan_sequence(r.record, values, out, ws);
        ++compared;
        ASSERT_EQ(expected, out.text) << "options: " << d.text << "\n" << knobs << "\nbases " << r.bases;
        ASSERT_EQ(ws.bounds.drawn, 0u) << "a scan's end gives back what its bounds drew\n" << knobs;
    }
    std::printf("compared %llu scans, skipped %llu over budget\n", static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(skipped));
    EXPECT_GT(compared, 10u); // the loop ran (a slow sanitizer build compares fewer)
}

// Nesting far deeper than a default call stack holds: behind 400,000
// bases of CA a G matches no unit base, so the deletion alternative meets
// it again and again, one level deeper each time, until the score is
// spent (some 66,000 levels).  The literal procedure runs on a thread with
// a large stack; the engine, whose stack is on the heap, must agree.
struct deep_case {
    const sequence_record* record;
    const settings* values;
    repeat_state state;
    int found;
    uint64_t calls;
};

void* run_reference(void* argument)
{
    auto* c = static_cast<deep_case*>(argument);
    reference_budget budget;
    c->found = reference_extend_repeat(*c->record, c->state, *c->values, budget);
    c->calls = budget.calls;
    return nullptr;
}

TEST(engine_differential, nesting_deeper_than_the_call_stack)
{
    std::string bases;
    for (int i = 0; i < 200000; ++i)
        bases += "CA";
    bases += "GCA";
    owned_record r(">deep", bases);
    bool ok = false;
    const settings values = parse({"-r", "1000000"}, ok);
    ASSERT_TRUE(ok);
    repeat_state candidate{};
    candidate.unit_length = 2;
    candidate.end = 2;

    deep_case literal{&r.record, &values, candidate, -1, 0};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t{1} << 30);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attributes, run_reference, &literal));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    repeat_state actual = candidate;
    search_workspace ws;
    EXPECT_EQ(literal.found, extend_repeat(bases_of(r.record), actual, values.search, ws));
    EXPECT_EQ(show(literal.state), show(actual));
    std::printf("literal: %llu nested calls\n", static_cast<unsigned long long>(literal.calls));
}

// A walk below its best, whose best cannot change within the bounds window,
// is ended there by its degrade bound; the walks nested in it are not: each
// starts up to a mismatch lower and has the degrade bound of its own best,
// so through them the walk may still come out past the window.  Here, under
// a degrade bound of one mismatch and a window of 7 bases, a walk taken as
// settled by its own bound alone loses the repeat at 39 to one ending at 54,
// and finds others where none is.
TEST(engine_differential, nested_walks_fall_below_the_degrade_bound_of_the_walk_that_branched)
{
    bool ok = false;
    const settings values = parse({"-v", "4", "-u", "5", "-m", "3", "-n", "-3", "-s", "35", "-r", "6", "-d", "1",
                                   "-e", "20", "-F", "2", "-p", "-A"},
                                  ok);
    ASSERT_TRUE(ok);
    owned_record r(">rec",
                   "GAGGGAGTGAGAGTGAGANTGAACGTGAGCGTGANAGTGAGAGTGAGAGNGAGAGTGCAGGTCAGGTCAGGTCAGGTTAGGTCAGGTCGGTCAGTTCA"
                   "ATACAGAGTGCGAGGACCGACNGGACTGGACTGGACTGCACTGGACTGGAATCCAATGACCCTCACGCCCGGAGGATTTTACCGAAGAGCCTCAGC"
                   "CTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTC"
                   "AGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTCAGCCTC");
    reference_budget budget;
    const std::string expected = reference_scan_report(r.record, values, budget);
    ASSERT_FALSE(budget.exhausted);
    search_workspace ws;
    ws.work_before_bounds = 1;
    ws.work_worth_storing = 1;
    ws.first_window = 7;
    ws.tracks.block_shift = 1;
    ws.tracks.group_shift = 4;
    ws.bounds.checkpoint_shift = 0;
    ws.points_limit = 64;
    ws.memo.largest_slots = 64;
    ws.work_before_midway = 0;
    run_output out;
    scan_sequence(r.record, values, out, ws);
    EXPECT_EQ(expected, out.text);
}

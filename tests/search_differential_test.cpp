// The production search and report against the literal reference on
// seeded random records and option sets: the complete state of every
// extension, and the report text of every scan.
#include "command_line.h"
#include "engine/repeat_extension.h"
#include "output/record_output.h"
#include "random_cases.h"
#include "record_scan.h"
#include "reference_search.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Case budget: the literal extension is exponential; a case whose reference
// exceeds this many calls is skipped rather than waited for.
constexpr uint64_t reference_call_limit = 20000;

// Start and unit length are left out: the assertions print them separately, from the state both
// sides began with.
std::string show(const repeat_state& s)
{
    return "end " + std::to_string(s.end) + " phase " + std::to_string(s.phase) + " score " +
           std::to_string(s.score) + " mis " + std::to_string(s.mismatches) + " ins " +
           std::to_string(s.insertions) + " del " + std::to_string(s.deletions) + " n " +
           std::to_string(s.skipped_n) + " depth " + std::to_string(s.depth);
}

} // namespace

TEST(search_differential, extension_states_match_the_literal_procedure)
{
    std::mt19937_64 rng(20261230);
    auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(10);
    const uint64_t wanted = differential_cases(100000);
    uint64_t compared = 0, skipped = 0;
    // Ends at the wanted number of comparisons or when the time is up, whichever comes first.
    // Skipped cases do not count as compared, so the time limit also ends a run in which the
    // reference keeps exceeding its budget.
    while (compared < wanted && time_left(begin, seconds)) {
        drawn_settings d = draw_settings(rng);
        owned_record r(">r", random_record_bases(rng, 160));
        for (int trial = 0; trial < 20; ++trial) {
            repeat_state s{};
            s.unit_length = std::uniform_int_distribution<int>(1, 5)(rng);
            // A unit longer than the record has no valid start, and the unsigned subtraction below
            // would wrap: length 3 less unit 5 gives a huge upper bound.
            if (static_cast<uint32_t>(s.unit_length) > r.record.length)
                continue;
            // The bound is inclusive, so the first unit may end exactly at the last base: with 160
            // bases and a unit of 5 the last start is 155.
            s.start = std::uniform_int_distribution<uint32_t>(0, r.record.length - s.unit_length)(rng);
            s.end = s.start + s.unit_length;
            s.score = d.values.search.adjust_first_unit ? int64_t{d.values.search.match_score} * s.unit_length : 0;
            // Under auto_recursion the depth follows the unit length: 1 for units of 1 and 2, 2
            // for longer ones. It is set on a copy, so d.values stays as drawn for the next trial,
            // whose unit may differ.
            settings values = d.values;
            if (values.search.auto_recursion)
                values.search.max_recursion = s.unit_length < 3 ? 1 : 2;
            // Both procedures leave their result in the state they are given, so each needs its
            // own copy of s.
            repeat_state expected = s, actual = s;
            reference_budget budget;
            budget.limit = reference_call_limit;
            int expected_found = reference_extend_repeat(r.record, expected, values, budget);
            // Once the budget is spent the reference has not finished, so its state is no answer
            // to compare with.
            if (budget.exhausted) {
                ++skipped;
                continue;
            }
            int actual_found = extend_repeat(bases_of(r.record), actual, values.search);
            ++compared;
            ASSERT_EQ(expected_found, actual_found) << d.text << "\nbases " << r.bases << "\nstart " << s.start
                                                    << " unit " << s.unit_length;
            ASSERT_EQ(show(expected), show(actual)) << d.text << "\nbases " << r.bases << "\nstart " << s.start
                                                    << " unit " << s.unit_length;
        }
    }
    std::printf("compared %llu extensions, skipped %llu over budget\n", static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(skipped));
    // Keeps the test from passing when nearly every case was skipped or the time ran out early.
    EXPECT_GT(compared, 1000u);
}

TEST(search_differential, scan_reports_match_the_literal_procedure)
{
    std::mt19937_64 rng(7);
    auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(10);
    const uint64_t wanted = differential_cases(100000);
    uint64_t compared = 0, skipped = 0;
    while (compared < wanted && time_left(begin, seconds)) {
        drawn_settings d = draw_settings(rng);
        owned_record r(">rec " + std::to_string(compared), random_record_bases(rng, 200));
        // One budget covers the whole scan of the record, whereas the extension test gives each
        // extension a fresh one.
        reference_budget budget;
        budget.limit = reference_call_limit;
        std::string expected = reference_scan_report(r.record, d.values, budget);
        if (budget.exhausted) {
            ++skipped;
            continue;
        }
        settings values = d.values;
        run_output out;
        scan_sequence(r.record, values, out);
        ++compared;
        ASSERT_EQ(expected, out.text) << "options: " << d.text << "\nbases " << r.bases;
    }
    std::printf("compared %llu scans, skipped %llu over budget\n", static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(skipped));
    EXPECT_GT(compared, 100u);
}

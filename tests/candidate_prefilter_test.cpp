// The tests that reject candidates before any extension: whatever they
// reject, the literal procedure must not find; and the block test over 64
// starts may reject only what the start-by-start tests reject, on random
// N-free bases and random settings (-A, -j and -R among them).
#include "engine/block_prefilter.h"
#include "engine/unit_prefilter.h"
#include "random_cases.h"
#include "record_scan.h"
#include "reference_search.h"
#include "search_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char dna[] = "ACGT";

// A candidate as the scan hands it to the extension.
repeat_state candidate_at(uint32_t start, int unit, const search_params& search)
{
    repeat_state s{};
    s.start = start;
    s.unit_length = unit;
    s.end = start + static_cast<uint32_t>(unit);
    s.score = rule_for_unit(search, unit).start_score;
    return s;
}

// Whether the literal procedure finds the candidate (-1: over budget).
int literal_finds(const owned_record& r, uint32_t start, int unit, settings values)
{
    if (values.search.auto_recursion)
        values.search.max_recursion = unit < 3 ? 1 : 2;
    repeat_state s = candidate_at(start, unit, values.search);
    reference_budget budget;
    budget.limit = 40000;
    const int found = reference_extend_repeat(r.record, s, values, budget);
    return budget.exhausted ? -1 : found;
}

// The block test of the 64 starts from bases, its words made there.
bool block_at(const char* bases, const unit_prefilter* by_unit, int min_unit, int max_unit, uint64_t* passed,
              bool* mismatch_tested)
{
    block_words here, after;
    fill_block_words(bases, min_unit, max_unit, here);
    fill_block_words(bases + block_starts, min_unit, max_unit, after);
    return block_candidates(bases, here, after, by_unit, min_unit, max_unit, passed, mismatch_tested);
}

bool per_start_passes(const owned_record& r, uint32_t start, int unit, const unit_prefilter& f, bool& reached_end)
{
    const base_sequence sequence = bases_of(r.record);
    return may_be_found(sequence, start, unit, f) && survives_first_mismatch(sequence, start, unit, f, reached_end);
}

// Repeats with errors between random flanks, no N, at least 200 bases.
std::string n_free_bases(std::mt19937_64& rng)
{
    std::string bases = random_record_bases(rng, 600);
    for (char& b : bases)
        if (b == 'N')
            b = dna[rng() % 4];
    while (bases.size() < 200)
        bases += dna[rng() % 4];
    return bases;
}

// Settings from the whole table, with the first-unit rules drawn often.
drawn_settings prefilter_settings(std::mt19937_64& rng)
{
    for (;;) {
        drawn_settings d = draw_settings(rng, draw_range::engine_extremes);
        std::vector<std::string> extra;
        switch (rng() % 4) {
        case 0: extra = {"-A"}; break;
        case 1: extra = {"-R", std::to_string(rng() % 7), "-j"}; break;
        case 2: extra = {"-R", std::to_string(rng() % 7)}; break;
        default: return d;
        }
        std::vector<std::string> args;
        std::string word;
        for (char c : d.text + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                args.push_back(word);
                word.clear();
            }
        }
        args.insert(args.end(), extra.begin(), extra.end());
        command_line parsed = parse_options(args);
        if (!parsed.ok)
            continue;
        d.values = parsed.values;
        for (const std::string& a : extra)
            d.text += a + " ";
        return d;
    }
}

} // namespace

TEST(candidate_prefilter, rejected_candidates_are_not_found_and_blocks_follow_the_per_start_tests)
{
    std::mt19937_64 rng(differential_seed(4242));
    const auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(8);
    const uint64_t wanted = differential_cases(100000);
    uint64_t cases = 0, block_rejected = 0, beyond_leading = 0, literal_checked = 0, settled = 0;
    while (cases < wanted && time_left(begin, seconds)) {
        const drawn_settings d = prefilter_settings(rng);
        const search_params& search = d.values.search;
        const int min_unit = std::max(1, search.min_unit), max_unit = std::min(5, search.max_unit);
        unit_prefilter by_unit[6];
        bool all_lead = true;
        for (int unit = min_unit; unit <= max_unit; ++unit) {
            by_unit[unit] = make_unit_prefilter(search, unit);
            all_lead = all_lead && by_unit[unit].leading_bases > 0;
        }
        owned_record r(">r", n_free_bases(rng));
        const uint32_t length = r.record.length;
        const uint32_t block = static_cast<uint32_t>(rng() % (length - block_reach + 1));
        uint64_t passed[6] = {};
        bool mismatch_tested[6] = {};
        ASSERT_TRUE(block_at(r.record.bases + block, by_unit, min_unit, max_unit, passed, mismatch_tested));
        ++cases;
        for (int i = 0; i < block_starts; ++i) {
            const uint32_t start = block + static_cast<uint32_t>(i);
            for (int unit = min_unit; unit <= max_unit; ++unit) {
                bool reached_end = false;
                const bool per_start = per_start_passes(r, start, unit, by_unit[unit], reached_end);
                const bool in_block = (passed[unit] >> i & 1) != 0;
                // Where the block settles the start, the scan takes its
                // word for both tests; where it tested only the leading
                // bases, for may_be_found.
                const unit_prefilter& f = by_unit[unit];
                if (in_block && f.leading_bases <= block_test_offsets) {
                    ASSERT_TRUE(may_be_found(bases_of(r.record), start, unit, f))
                        << d.text << "\nbases " << r.bases << "\nstart " << start << " unit " << unit;
                }
                if (in_block && mismatch_tested[unit] && f.block_settles) {
                    ++settled;
                    ASSERT_TRUE(per_start) << d.text << "\nbases " << r.bases << "\nstart " << start << " unit "
                                           << unit;
                }
                if (!in_block) {
                    ++block_rejected;
                    ASSERT_FALSE(per_start) << d.text << "\nbases " << r.bases << "\nstart " << start << " unit "
                                            << unit;
                    ASSERT_FALSE(reached_end) << d.text << "\nbases " << r.bases << "\nstart " << start;
                    if (may_be_found(bases_of(r.record), start, unit, by_unit[unit]))
                        ++beyond_leading;
                }
                // Every rejection, by either test, is one the literal
                // procedure confirms; a third of them are checked.
                if (!per_start && rng() % 3 == 0) {
                    ++literal_checked;
                    ASSERT_NE(1, literal_finds(r, start, unit, d.values))
                        << d.text << "\nbases " << r.bases << "\nstart " << start << " unit " << unit
                        << (all_lead ? "" : " (no block scan)");
                }
            }
        }
    }
    std::printf("%llu blocks, %llu block rejections (%llu past the leading bases), %llu passes settled by block, "
                "%llu rejections checked literally\n",
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(block_rejected),
                static_cast<unsigned long long>(beyond_leading), static_cast<unsigned long long>(settled),
                static_cast<unsigned long long>(literal_checked));
    EXPECT_GT(beyond_leading, 0u); // the test after the first mismatch acted
    EXPECT_GT(settled, 0u);
}

// Behind the unit ACGTC an A matches, then the C of the unit is missing.
// With -A the walk branches at that mismatch and its deletion alternative
// follows the rest; with -R 5 -j it cannot branch there (its score is not
// above the gate), goes straight on and ends at the next mismatch.
TEST(candidate_prefilter, only_a_walk_that_branches_is_saved_by_its_alternatives)
{
    std::string bases = "ACGTCA";
    for (int i = 0; i < 20; ++i)
        bases += "GTCAC";
    bases += "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT";
    owned_record r(">r", bases);
    struct row {
        std::vector<std::string> options;
        bool found;
    };
    const row rows[] = {{{"-A"}, true}, {{"-R", "5", "-j"}, false}, {{"-r", "0", "-j"}, false}};
    for (const row& c : rows) {
        const settings values = settings_from(c.options);
        const unit_prefilter f = make_unit_prefilter(values.search, 5);
        bool reached_end = false;
        EXPECT_EQ(c.found, literal_finds(r, 0, 5, values) == 1) << c.options[0];
        EXPECT_EQ(c.found, per_start_passes(r, 0, 5, f, reached_end)) << c.options[0];
        uint64_t passed[6] = {};
        bool mismatch_tested[6] = {};
        unit_prefilter by_unit[6];
        by_unit[5] = f;
        ASSERT_TRUE(block_at(r.record.bases, by_unit, 5, 5, passed, mismatch_tested));
        EXPECT_EQ(c.found, (passed[5] & 1) != 0) << c.options[0];
    }
}

// Blocks passed over in a row must each be blocks whose test passes no
// start; the block where the pass stops must hold an N or a start whose
// leading bases (as many as the block test reads) match one unit back,
// and the leading bases' answer handed on must be that of every start.
// Records of random bases, planted repeats, N and runs of one base, a few
// kb long so that long stretches of quiet blocks occur.
TEST(candidate_prefilter, quiet_blocks_are_passed_over_exactly)
{
    std::mt19937_64 rng(differential_seed(4545));
    const auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(4);
    const uint64_t wanted = differential_cases(3000);
    uint64_t cases = 0, passed_over = 0, stops = 0;
    while (cases < wanted && time_left(begin, seconds)) {
        // Half the cases with the default scores but the mismatch score,
        // where every unit length reads the same 4 to 8 leading bases.
        drawn_settings d;
        if (rng() % 2 == 0) {
            d = prefilter_settings(rng);
        } else {
            d.text = "-n -" + std::to_string(4 + rng() % 5);
            d.values = settings_from({"-n", d.text.substr(3)});
        }
        const search_params& search = d.values.search;
        const int min_unit = std::max(1, search.min_unit), max_unit = std::min(5, search.max_unit);
        if (min_unit > max_unit)
            continue;
        unit_prefilter by_unit[6], clamped[6];
        bool all_lead = true;
        for (int unit = min_unit; unit <= max_unit; ++unit) {
            by_unit[unit] = clamped[unit] = make_unit_prefilter(search, unit);
            clamped[unit].leading_bases = std::min(clamped[unit].leading_bases, block_test_offsets);
            all_lead = all_lead && by_unit[unit].leading_bases > 0;
        }
        if (!all_lead)
            continue;
        std::string bases;
        while (bases.size() < 3000) {
            switch (rng() % 4) {
            case 0: bases += random_record_bases(rng, 600); break;
            case 1: bases += std::string(rng() % 200, "ACGTN"[rng() % 5]); break;
            default:
                for (size_t i = rng() % 1500; i > 0; --i)
                    bases += dna[rng() % 4];
            }
        }
        owned_record r(">r", bases);
        const base_sequence sequence = bases_of(r.record);
        const uint64_t end = sequence.length - block_reach + 1;
        ++cases;
        for (uint64_t start = rng() % block_starts; start < end;) {
            block_words here, after;
            fill_block_words(sequence.bases + start, min_unit, max_unit, here);
            fill_block_words(sequence.bases + start + block_starts, min_unit, max_unit, after);
            uint64_t leading[6] = {};
            const uint64_t stop =
                pass_quiet_blocks(sequence.bases, start, end, by_unit, min_unit, max_unit, here, after, leading);
            ASSERT_EQ(0u, (stop - start) % block_starts);
            for (uint64_t b = start; b < stop; b += block_starts) {
                uint64_t passed[6] = {};
                bool mismatch_tested[6] = {};
                ++passed_over;
                ASSERT_TRUE(block_at(sequence.bases + b, by_unit, min_unit, max_unit, passed, mismatch_tested))
                    << d.text << "\nbases " << bases << "\nblock " << b;
                for (int unit = min_unit; unit <= max_unit; ++unit)
                    ASSERT_EQ(0u, passed[unit]) << d.text << "\nbases " << bases << "\nblock " << b;
            }
            if (stop >= end)
                break;
            // Where it stopped, its words are those of that block.
            block_words fresh, fresh_after;
            fill_block_words(sequence.bases + stop, min_unit, max_unit, fresh);
            fill_block_words(sequence.bases + stop + block_starts, min_unit, max_unit, fresh_after);
            for (int unit = min_unit; unit <= max_unit; ++unit) {
                ASSERT_EQ(fresh.equal[unit], here.equal[unit]);
                ASSERT_EQ(fresh_after.equal[unit], after.equal[unit]);
            }
            ASSERT_EQ(fresh.n, here.n);
            ASSERT_EQ(fresh_after.n, after.n);
            ++stops;
            // Where it holds no N, it gives the leading bases' answer of
            // each start, and some start passes them.
            const bool holds_n = bases.find('N', stop) < stop + 96;
            bool any = false;
            for (uint64_t i = stop; i < stop + block_starts && !holds_n; ++i)
                for (int unit = min_unit; unit <= max_unit; ++unit) {
                    const bool leads = may_be_found(sequence, static_cast<uint32_t>(i), unit, clamped[unit]);
                    ASSERT_EQ(leads, (leading[unit] >> (i - stop) & 1) != 0)
                        << d.text << "\nbases " << bases << "\nstart " << i << " unit " << unit;
                    any = any || leads;
                }
            ASSERT_TRUE(holds_n || any) << d.text << "\nbases " << bases << "\nstopped at " << stop;
            start = stop + 1 + rng() % (2 * block_starts);
        }
    }
    std::printf("%llu records, %llu blocks passed over, %llu stops\n", static_cast<unsigned long long>(cases),
                static_cast<unsigned long long>(passed_over), static_cast<unsigned long long>(stops));
    EXPECT_GT(passed_over, 0u);
    EXPECT_GT(stops, 0u);
}

// Whole scans of N-free records, where every start is tested by block:
// the report must be the literal procedure's.
TEST(candidate_prefilter, scans_of_n_free_records_match_the_literal_procedure)
{
    std::mt19937_64 rng(differential_seed(4343));
    const auto begin = std::chrono::steady_clock::now();
    const double seconds = differential_seconds(8);
    const uint64_t wanted = differential_cases(20000);
    uint64_t compared = 0, skipped = 0;
    while (compared < wanted && time_left(begin, seconds)) {
        const drawn_settings d = prefilter_settings(rng);
        owned_record r(">rec " + std::to_string(compared), n_free_bases(rng));
        reference_budget budget;
        budget.limit = 40000;
        const std::string expected = reference_scan_report(r.record, d.values, budget);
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
    EXPECT_GT(compared, 10u); // the loop ran (a slow sanitizer build compares fewer)
}

// The block words come from the widest compare the processor has; the
// narrower ones serve other processors and are checked here against the
// plain 16-byte form, words and whole scans alike.
TEST(candidate_prefilter, every_compare_width_gives_the_same_words_and_scans)
{
    std::vector<int> widths = {16};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        widths.push_back(32);
    if (__builtin_cpu_supports("avx512bw"))
        widths.push_back(64);
#endif
    const int widest = block_compare_bytes;
    std::mt19937_64 rng(differential_seed(4545));
    for (int trial = 0; trial < 2000; ++trial) {
        char bases[160];
        for (char& c : bases)
            c = "ACGTNacgtX"[rng() % (trial % 2 == 0 ? 5 : 10)];
        const char* at = bases + rng() % 32;
        const int min_unit = 1 + static_cast<int>(rng() % 5);
        const int max_unit = min_unit + static_cast<int>(rng() % (6 - min_unit));
        block_compare_bytes = 16;
        block_words plain;
        fill_block_words(at, min_unit, max_unit, plain);
        for (int width : widths) {
            block_compare_bytes = width;
            block_words w;
            fill_block_words(at, min_unit, max_unit, w);
            ASSERT_EQ(plain.n, w.n) << "width " << width;
            for (int unit = min_unit; unit <= max_unit; ++unit)
                ASSERT_EQ(plain.equal[unit], w.equal[unit]) << "width " << width << " unit " << unit;
        }
    }
    // The widest form makes the test after the first mismatch from its own
    // compares, and for any start that passed the leading bases: where both
    // forms make it, they pass the same starts.
    for (int trial = 0; trial < 3000; ++trial) {
        const drawn_settings d = prefilter_settings(rng);
        const search_params& search = d.values.search;
        const int min_unit = std::max(1, search.min_unit), max_unit = std::min(5, search.max_unit);
        unit_prefilter by_unit[6];
        for (int unit = min_unit; unit <= max_unit; ++unit)
            by_unit[unit] = make_unit_prefilter(search, unit);
        // Few letters, so that many starts pass the leading bases.
        char bases[block_reach + 3];
        const int letters = 2 + static_cast<int>(rng() % 3);
        for (char& c : bases)
            c = dna[rng() % static_cast<unsigned>(letters)];
        uint64_t plain[6] = {}, passed[6] = {};
        bool plain_tested[6] = {}, tested[6] = {};
        block_compare_bytes = 16;
        ASSERT_TRUE(block_at(bases, by_unit, min_unit, max_unit, plain, plain_tested));
        for (int width : widths) {
            block_compare_bytes = width;
            ASSERT_TRUE(block_at(bases, by_unit, min_unit, max_unit, passed, tested));
            for (int unit = min_unit; unit <= max_unit; ++unit) {
                if (tested[unit] && plain_tested[unit]) {
                    ASSERT_EQ(plain[unit], passed[unit])
                        << "width " << width << " unit " << unit << " options: " << d.text
                        << "\nbases " << std::string(bases, sizeof bases);
                }
            }
        }
    }
    for (int trial = 0; trial < 200; ++trial) {
        const drawn_settings d = prefilter_settings(rng);
        owned_record r(">rec", n_free_bases(rng));
        std::string first;
        for (int width : widths) {
            block_compare_bytes = width;
            settings values = d.values;
            run_output out;
            scan_sequence(r.record, values, out);
            if (width == 16)
                first = out.text;
            ASSERT_EQ(first, out.text) << "width " << width << " options: " << d.text << "\nbases " << r.bases;
        }
    }
    block_compare_bytes = widest;
}

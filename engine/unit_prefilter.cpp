#include "engine/unit_prefilter.h"

#include <algorithm>

namespace {

// No candidate is rejected on more leading bases than this; fewer is
// always safe, only less selective.
constexpr int most_leading_bases = 32;

} // namespace

unit_prefilter make_unit_prefilter(const search_params& search, int unit_length)
{
    const unit_rule rule = rule_for_unit(search, unit_length);
    unit_prefilter f;
    f.n_matches = rule.skip_n;
    // With j matches behind the first unit and then a mismatch: the best
    // so far is start + j * match, and the walk ends at the mismatch when
    // its score is not above fail_score, or when it does not branch and
    // max_degrade 1 allows no penalty below the best.
    for (int j = 0; j < most_leading_bases; ++j) {
        const int64_t best = rule.start_score + int64_t{search.match_score} * j;
        const int64_t after = best + search.mismatch_score;
        const bool branches = after > rule.gate && rule.max_recursion > 0;
        const bool ends = after <= search.fail_score || (search.max_degrade == 1 && !branches);
        if (best > search.min_score || !ends)
            break;
        f.leading_bases = j + 1;
    }
    // After a first mismatch at offset j the walk, and each alternative it
    // tries (substitution, deletion, insertion), starts from the score
    // after = best + mismatch.  Any of them that meets another mismatch
    // before gaining enough to survive one (after + k * match + mismatch
    // above fail_score) or to pass min_score falls to fail_score or below
    // there, cannot branch (the gate is never below fail_score) and ends
    // not found.  So one of them must match its next k bases (the walk
    // itself only, when it does not branch at the first mismatch).
    const int64_t match = search.match_score, mismatch = search.mismatch_score, fail = search.fail_score;
    for (int j = 0; j < first_mismatch_reach; ++j) {
        const int64_t best = rule.start_score + match * j;
        if (best > search.min_score)
            break;
        f.mismatch_offsets = j + 1;
        const int64_t after = best + mismatch;
        f.branches_at[j] = after > rule.gate && rule.max_recursion > 0;
        if (after <= fail) {
            f.run_after[j] = -1;
            continue;
        }
        // The fewest matches k after which the score survives a mismatch
        // (after + k * match + mismatch above fail) or passes min_score;
        // every difference is within 64 bits.
        const int64_t to_survive = fail - mismatch - after, to_pass = int64_t{search.min_score} - after;
        const int64_t k_survive = to_survive < 0 || match <= 0 ? 0 : to_survive / match + 1;
        const int64_t k_pass = to_pass < 0 || match <= 0 ? 0 : to_pass / match + 1;
        int64_t k = std::min<int64_t>({k_survive, k_pass, first_mismatch_reach});
        if (match <= 0) // no gain from matches (not a setting the programs take)
            k = after + mismatch <= fail && after <= search.min_score ? first_mismatch_reach : 0;
        f.run_after[j] = static_cast<int8_t>(k);
        if (j >= f.leading_bases && j + k <= block_test_offsets)
            f.block_tests_mismatch = true;
    }
    f.block_settles = f.leading_bases <= block_test_offsets && f.mismatch_offsets <= block_test_offsets;
    for (int j = f.leading_bases; j < f.mismatch_offsets; ++j)
        if (f.run_after[j] > 0 && j + f.run_after[j] > block_test_offsets)
            f.block_settles = false;
    return f;
}

namespace {

// True when the k bases from offset from (behind the first unit) all equal
// the unit bases from phase on; an N or the sequence's end counts as not
// knowing (true) or as a mismatch respectively.
inline bool matches_run(const base_sequence& sequence, uint64_t first, const char* unit, int unit_length, int from,
                        int phase, int k, bool& reached_end)
{
    for (int i = 0; i < k; ++i) {
        const uint64_t at = first + static_cast<uint64_t>(from + i);
        if (at >= sequence.length) {
            reached_end = true;
            return false;
        }
        const char b = sequence.bases[at];
        if (b == 'N')
            return true;
        if (b != unit[phase])
            return false;
        if (++phase == unit_length)
            phase = 0;
    }
    return true;
}

} // namespace

bool survives_first_mismatch(const base_sequence& sequence, uint32_t start, int unit_length, const unit_prefilter& f,
                             bool& reached_end)
{
    const char* unit = sequence.bases + start;
    const uint64_t first = static_cast<uint64_t>(start) + unit_length;
    for (int j = 0, q = 0; j < f.mismatch_offsets; ++j) {
        if (first + j >= sequence.length) {
            // The walk reaches the end before it can pass min_score.
            reached_end = true;
            return false;
        }
        const char b = sequence.bases[first + j];
        if (b == 'N')
            return true;
        const int next = q + 1 == unit_length ? 0 : q + 1;
        if (b != unit[q]) {
            const int k = f.run_after[j];
            if (k <= 0)
                return k == 0;
            if (matches_run(sequence, first, unit, unit_length, j + 1, next, k, reached_end))
                return true;
            return f.branches_at[j] &&
                   (matches_run(sequence, first, unit, unit_length, j, next, k, reached_end) ||
                    matches_run(sequence, first, unit, unit_length, j + 1, q, k, reached_end));
        }
        q = next;
    }
    return true;
}

#include "engine/scan_prefilter.h"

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
    // not found.  So one of them must match its next k bases.
    const int64_t match = search.match_score, mismatch = search.mismatch_score, fail = search.fail_score;
    for (int j = 0; j < first_mismatch_reach; ++j) {
        const int64_t best = rule.start_score + match * j;
        if (best > search.min_score)
            break;
        f.mismatch_offsets = j + 1;
        const int64_t after = best + mismatch;
        if (after <= fail) {
            f.run_after[j] = -1;
            continue;
        }
        int64_t k = 0;
        while (k < first_mismatch_reach && after + match * k + mismatch <= fail && after + match * k <= search.min_score)
            ++k;
        f.run_after[j] = static_cast<int8_t>(k);
    }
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
            return matches_run(sequence, first, unit, unit_length, j + 1, next, k, reached_end) ||
                   matches_run(sequence, first, unit, unit_length, j, next, k, reached_end) ||
                   matches_run(sequence, first, unit, unit_length, j + 1, q, k, reached_end);
        }
        q = next;
    }
    return true;
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 bits128;

// Most leading bases the block test uses (it stays exact with fewer).
constexpr int block_leading_bases = 16;

// Bit i: a[i] equals b[i], for the first 16 or 64 bytes.
inline uint64_t equal_bits16(const char* a, const char* b)
{
#if defined(__SSE2__)
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(u, w))));
#else
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<uint64_t>(a[i] == b[i]) << i;
    return bits;
#endif
}

inline uint64_t equal_bits64(const char* a, const char* b)
{
    return equal_bits16(a, b) | equal_bits16(a + 16, b + 16) << 16 | equal_bits16(a + 32, b + 32) << 32 |
           equal_bits16(a + 48, b + 48) << 48;
}

inline bool holds_n(const char* bases)
{
#if defined(__SSE2__)
    const __m128i n = _mm_set1_epi8('N');
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < block_reach; i += 16)
        any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bases + i)), n));
    return _mm_movemask_epi8(any) != 0;
#else
    for (int i = 0; i < block_reach; ++i)
        if (bases[i] == 'N')
            return true;
    return false;
#endif
}

} // namespace

bool block_candidates(const char* bases, const unit_prefilter* by_unit, int min_unit, int max_unit,
                      uint64_t& candidates)
{
    if (holds_n(bases))
        return false;
    uint64_t any = 0;
    for (int unit = min_unit; unit <= max_unit; ++unit) {
        // Bit i: bases[unit + i] equals bases[i], for i from 0 to 79.
        const bits128 equal =
            static_cast<bits128>(equal_bits64(bases + unit, bases)) |
            static_cast<bits128>(equal_bits16(bases + unit + 64, bases + 64)) << 64;
        // Bit i of run: the k bits from i on are all set.
        const int k = by_unit[unit].leading_bases < block_leading_bases ? by_unit[unit].leading_bases
                                                                        : block_leading_bases;
        bits128 run = equal;
        int covered = 1;
        while (covered * 2 <= k) {
            run &= run >> covered;
            covered *= 2;
        }
        if (covered < k)
            run &= run >> (k - covered);
        any |= static_cast<uint64_t>(run);
    }
    candidates = any;
    return true;
}

scan_prefilter make_scan_prefilter(const search_params& search)
{
    scan_prefilter f;
    f.min_unit = std::max(1, search.min_unit);
    f.max_unit = std::min(5, search.max_unit);
    f.blocks = f.min_unit <= f.max_unit;
    for (int unit = f.min_unit; unit <= f.max_unit; ++unit) {
        f.by_unit[unit] = make_unit_prefilter(search, unit);
        f.blocks = f.blocks && f.by_unit[unit].leading_bases > 0;
    }
    return f;
}

uint64_t next_candidate_start(const base_sequence& sequence, uint64_t start, uint64_t stop, scan_prefilter& f)
{
    if (!f.blocks)
        return start;
    while (start < stop) {
        if (start < f.one_by_one_until || start + uint64_t{block_reach} > sequence.length)
            return start;
        uint64_t candidates;
        if (!block_candidates(sequence.bases + start, f.by_unit, f.min_unit, f.max_unit, candidates)) {
            f.one_by_one_until = start + uint64_t{block_starts};
            return start;
        }
        if (candidates != 0)
            return std::min(stop, start + static_cast<uint64_t>(__builtin_ctzll(candidates)));
        start += block_starts;
    }
    return stop;
}

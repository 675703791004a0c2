#include "engine/scan_prefilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

namespace {

// Makes f's words for the block at start (which has block_reach bases),
// from those of the block before where it has them.
void words_at(const base_sequence& sequence, uint64_t start, scan_prefilter& f)
{
    if (f.words_known && f.words_at == start)
        return;
    const char* bases = sequence.bases + start;
    if (f.words_known && f.words_at + block_starts == start)
        f.here = f.after;
    else
        fill_block_words(bases, f.min_unit, f.max_unit, f.here);
    fill_block_words(bases + block_starts, f.min_unit, f.max_unit, f.after);
    f.words_at = start;
    f.words_known = true;
}

// Keeps f's answer for the block at start, its union made.
void keep_block(scan_prefilter& f, uint64_t start)
{
    f.block_start = start;
    f.block_known = true;
    f.block_any = 0;
    for (int unit = f.min_unit; unit <= f.max_unit; ++unit)
        f.block_any |= f.block_passed[unit];
}

// The block test of the 64 starts from start, where fewer than block_reach
// bases are left, into f's kept answer; false when they are to be tested
// one by one.  The bases are copied, zeros behind them.  The starts whose
// tests read no zero keep the answer.  For the others a zero compared with
// a base fails as the end of the bases does in the start-by-start tests,
// so the block rejects only what those reject too, and those starts keep
// its rejections (which the end may have decided); what it passes there
// goes to the start-by-start tests, which know where the sequence ends.
bool test_last_block(const base_sequence& sequence, uint64_t start, scan_prefilter& f)
{
    const uint64_t left = sequence.length - start;
    // A start at i reads bases up to i + max_unit + block_test_offsets.
    const uint64_t reads = static_cast<uint64_t>(f.max_unit) + block_test_offsets + 1;
    char copy[block_reach + 3] = {};
    std::memcpy(copy, sequence.bases + start, left);
    block_words here, after;
    fill_block_words(copy, f.min_unit, f.max_unit, here);
    fill_block_words(copy + block_starts, f.min_unit, f.max_unit, after);
    if (!block_candidates(copy, here, after, f.by_unit, f.min_unit, f.max_unit, f.block_passed,
                          f.block_mismatch_tested))
        return false;
    const uint64_t trusted = left > reads ? left - reads : 0;
    f.block_trusted = trusted < uint64_t{block_starts} ? ~(~uint64_t{0} << trusted) : ~uint64_t{0};
    keep_block(f, start);
    return true;
}

// Notes a pass over the starts [from, to) of the kept block that takes in
// a start whose rejection the end may have decided.
inline void note_passed_over(scan_prefilter& f, uint64_t from, uint64_t to)
{
    if (from < to && to - f.block_start > static_cast<uint64_t>(std::countr_one(f.block_trusted)))
        f.passed_near_end = true;
}

} // namespace

uint64_t next_candidate_start(const base_sequence& sequence, uint64_t start, uint64_t stop, scan_prefilter& f)
{
    if (!f.blocks)
        return start;
    while (start < stop) {
        if (f.block_known && start >= f.block_start && start - f.block_start < uint64_t{block_starts}) {
            const uint64_t ahead = f.block_any >> (start - f.block_start);
            if (ahead != 0) {
                const uint64_t next = std::min(stop, start + static_cast<uint64_t>(__builtin_ctzll(ahead)));
                if (f.block_trusted != ~uint64_t{0})
                    note_passed_over(f, start, next);
                return next;
            }
            if (f.block_trusted != ~uint64_t{0})
                note_passed_over(f, start, std::min(stop, f.block_start + block_starts));
            start = f.block_start + block_starts;
            continue;
        }
        if (start < f.one_by_one_until || start >= sequence.length)
            return start;
        if (sequence.length - start >= uint64_t{block_reach}) {
            // Most blocks pass no start at all: they are passed over in a
            // loop of their own, and the first that may pass one is tested
            // on from the leading bases that loop tested.
            words_at(sequence, start, f);
            f.block_known = false; // its answer is overwritten on the way
            const uint64_t end = std::min<uint64_t>(stop, sequence.length - block_reach + 1);
            start = pass_quiet_blocks(sequence.bases, start, end, f.by_unit, f.min_unit, f.max_unit, f.here, f.after,
                                      f.block_passed);
            f.words_at = start;
            f.words_known = start < end;
            if (start >= stop)
                return stop;
            if (!f.words_known)
                continue;
            if (block_holds_n(f.here, f.after)) {
                f.block_known = false;
                f.one_by_one_until = start + uint64_t{block_starts};
                return start;
            }
            mismatch_candidates(sequence.bases + start, f.here, f.after, f.by_unit, f.min_unit, f.max_unit,
                                f.block_passed, f.block_mismatch_tested);
            f.block_trusted = ~uint64_t{0};
            keep_block(f, start);
            continue;
        }
        if (!test_last_block(sequence, start, f)) {
            f.block_known = false;
            f.one_by_one_until = start + uint64_t{block_starts};
            return start;
        }
    }
    return stop;
}

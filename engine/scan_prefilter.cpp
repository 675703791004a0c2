#include "engine/scan_prefilter.h"

#include <algorithm>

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
        if (f.block_known && start >= f.block_start && start - f.block_start < uint64_t{block_starts}) {
            const uint64_t ahead = f.block_any >> (start - f.block_start);
            if (ahead != 0)
                return std::min(stop, start + static_cast<uint64_t>(__builtin_ctzll(ahead)));
            start = f.block_start + block_starts;
            continue;
        }
        if (start < f.one_by_one_until || start + uint64_t{block_reach} > sequence.length)
            return start;
        if (!block_candidates(sequence.bases + start, f.by_unit, f.min_unit, f.max_unit, f.block_passed)) {
            f.block_known = false;
            f.one_by_one_until = start + uint64_t{block_starts};
            return start;
        }
        f.block_start = start;
        f.block_known = true;
        f.block_any = 0;
        for (int unit = f.min_unit; unit <= f.max_unit; ++unit)
            f.block_any |= f.block_passed[unit];
    }
    return stop;
}

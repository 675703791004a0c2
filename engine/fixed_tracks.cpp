/*
 * Keeps running sums of step scores along the bases, one track for each phase the unit can have at
 * the anchor, and stores the least and greatest sum of blocks and of nested groups of blocks. A
 * search for the first position whose sum leaves a band can then skip whole groups that stay
 * inside it. reset_fixed_tracks has to come first; after it, blocks are built in order and only as
 * far as queries need, so a query also changes the shared index. The sum at a position leaves out
 * the base there, and queried positions must lie from the anchor to the covered end.
 */
#include "engine/fixed_tracks.h"

#include <algorithm>

namespace {

// The score of the step at a position, as the walk takes it; without
// branches, since matches and mismatches follow no pattern.
inline int64_t step_of(const extension_params& p, uint32_t at, int phase)
{
    const char base = p.bases[at];
    // This test comes first, so an N that meets an N in the unit scores as a match even when
    // skip_n is set.
    if (base == p.unit[phase])
        return p.match;
    if (base == 'N' && p.skip_n)
        return 0;
    return p.mismatch;
}

inline int phase_at(const fixed_tracks& t, int track, uint32_t at)
{
    // The difference is unsigned, so at must not lie before the anchor. With anchor 100 and a unit
    // of 3, track 2 has phase (5 + 2) % 3 = 1 at position 105.
    return static_cast<int>((at - t.anchor + static_cast<uint32_t>(track)) % static_cast<uint32_t>(t.unit_length));
}

inline uint32_t block_start(const fixed_tracks& t, uint32_t block)
{
    return t.anchor + (block << t.block_shift);
}

inline uint32_t block_of(const fixed_tracks& t, uint32_t at)
{
    return (at - t.anchor) >> t.block_shift;
}

inline uint32_t level_shift(const fixed_tracks& t, int level)
{
    // A group of level n spans 2^(n * group_shift) blocks; at level 0 it is the single block.
    return static_cast<uint32_t>(level * t.group_shift);
}

// The last position whose running sum the index holds.
inline uint32_t covered_end(const extension_params& p, const fixed_tracks& t)
{
    return static_cast<uint32_t>(std::min<uint64_t>(p.length, uint64_t{t.anchor} + track_span - 1));
}

// Appends the next block for every track. It starts from the sums the block before it left in
// t.first, so blocks can only be built in sequence.
void build_block(const extension_params& p, fixed_tracks& t)
{
    const int L = t.unit_length;
    const uint32_t block = t.blocks;
    const uint32_t begin = block_start(t, block);
    const uint32_t last = std::min<uint64_t>(covered_end(p, t), uint64_t{begin} + (uint64_t{1} << t.block_shift) - 1);
    // One row more than the blocks need, because the sum after this block's last step is stored as
    // the start of the next.
    if (t.first.size() < (static_cast<size_t>(block) + 2) * L)
        t.first.resize((static_cast<size_t>(block) + 2) * L);
    for (int level = 0; level < track_levels; ++level) {
        const size_t entries = (block >> level_shift(t, level)) + 1;
        if (t.low[level].size() < entries * L) {
            t.low[level].resize(entries * L);
            t.high[level].resize(entries * L);
        }
    }
    for (int track = 0; track < L; ++track) {
        int64_t sum = t.first[static_cast<size_t>(block) * L + track];
        int64_t least = sum, most = sum;
        int phase = phase_at(t, track, begin);
        for (uint32_t at = begin;; ++at) {
            least = std::min(least, sum);
            most = std::max(most, sum);
            // Position p.length has a sum but no base, so nothing is added there.
            if (at < p.length)
                sum += step_of(p, at, phase);
            if (++phase == L)
                phase = 0;
            if (at == last)
                break;
        }
        t.first[(static_cast<size_t>(block) + 1) * L + track] = sum;
        for (int level = 0; level < track_levels; ++level) {
            const uint32_t shift = level_shift(t, level);
            const size_t at = static_cast<size_t>(block >> shift) * L + track;
            // The first block of a group overwrites the entry, which may still hold values from
            // before a reset; the later blocks widen it.
            if ((block & ((uint32_t{1} << shift) - 1)) == 0) {
                t.low[level][at] = least;
                t.high[level][at] = most;
            } else {
                t.low[level][at] = std::min(t.low[level][at], least);
                t.high[level][at] = std::max(t.high[level][at], most);
            }
        }
    }
    ++t.blocks;
}

inline void build_through(const extension_params& p, fixed_tracks& t, uint32_t block)
{
    while (t.blocks <= block)
        build_block(p, t);
}

inline bool outside(int64_t sum, int64_t floor, int64_t ceiling)
{
    // The floor itself is outside and the ceiling itself inside: with floor 3 and ceiling 9, the
    // sums 4 to 9 stay in the band.
    return sum <= floor || sum > ceiling;
}

inline bool inside(int64_t least, int64_t most, int64_t floor, int64_t ceiling)
{
    return least > floor && most <= ceiling;
}

// From position at with running sum sum, the first position up to stop
// (exclusive) whose sum leaves the band, or stop when none does; the sum
// is updated to that position's, least lowered to every sum in the band.
inline uint32_t scan_positions(const extension_params& p, const fixed_tracks& t, int track, uint32_t at,
                               int64_t& sum, uint32_t stop, int64_t floor, int64_t ceiling, int64_t& least)
{
    int phase = phase_at(t, track, at);
    for (; at < stop; ++at) {
        if (outside(sum, floor, ceiling))
            return at;
        least = std::min(least, sum);
        if (at < p.length)
            sum += step_of(p, at, phase);
        if (++phase == t.unit_length)
            phase = 0;
    }
    return stop;
}

} // namespace

void reset_fixed_tracks(fixed_tracks& t, const extension_params& p, uint32_t anchor)
{
    t.anchor = anchor;
    // The low and high tables keep their old contents; a count of zero is enough, since building a
    // group's first block replaces its entry.
    t.blocks = 0;
    t.unit_length = p.unit_length;
    // Relies on the anchor set above and on block_shift, which must already hold its value.
    t.last_block = block_of(t, covered_end(p, t));
    t.first.assign(static_cast<size_t>(p.unit_length), 0);
}

// Takes the stored sum at the start of the block that holds end and adds the steps from there,
// fewer than one block of them.
int64_t track_sum_at(const extension_params& p, fixed_tracks& t, int track, uint32_t end)
{
    const uint32_t block = block_of(t, end);
    build_through(p, t, block);
    int64_t sum = t.first[static_cast<size_t>(block) * t.unit_length + track];
    int phase = phase_at(t, track, block_start(t, block));
    for (uint32_t at = block_start(t, block); at < end; ++at) {
        sum += step_of(p, at, phase);
        if (++phase == t.unit_length)
            phase = 0;
    }
    return sum;
}

// The sum at from is not tested itself. sum_from must be the track's own running sum there, with
// floor and ceiling on the same scale, because later blocks take their sums from the index and do
// not carry this one on.
track_exit first_exit(const extension_params& p, fixed_tracks& t, int track, uint32_t from, int64_t sum_from,
                      int64_t floor, int64_t ceiling)
{
    const int L = t.unit_length;
    const uint32_t last = covered_end(p, t);
    track_exit out;
    auto reached = [&](uint32_t at, int64_t sum) {
        out.known = true;
        out.rose = sum > ceiling;
        out.to = at;
        out.sum = sum;
        return out;
    };
    auto ran_out = [&]() {
        // No exit up to the last position covered: at the end of the bases
        // the walk ends there; beyond the index's span nothing is known.
        if (last == p.length) {
            // out.sum is not set on this path.
            out.known = true;
            out.rose = false;
            out.to = last;
        }
        return out;
    };
    if (from >= last)
        return ran_out();
    // The rest of the block of from, position by position.
    uint32_t block = block_of(t, from);
    int64_t sum = sum_from;
    if (from < p.length)
        sum += step_of(p, from, phase_at(t, track, from));
    const uint32_t block_stop = std::min<uint64_t>(uint64_t{last} + 1, uint64_t{block_start(t, block)} + (uint64_t{1} << t.block_shift));
    uint32_t at = scan_positions(p, t, track, from + 1, sum, block_stop, floor, ceiling, out.least);
    if (at < block_stop)
        return reached(at, sum);
    // Then whole blocks and groups of blocks whose sums stay in the band.
    for (++block; block <= t.last_block;) {
        build_through(p, t, block);
        const size_t here = static_cast<size_t>(block) * L + track;
        // The bounds cover exactly the sums at this block's positions, so when they leave the band
        // the scan below is sure to meet an exit before stop.
        if (!inside(t.low[0][here], t.high[0][here], floor, ceiling)) {
            sum = t.first[here];
            const uint32_t begin = block_start(t, block);
            const uint32_t stop = std::min<uint64_t>(uint64_t{last} + 1, uint64_t{begin} + (uint64_t{1} << t.block_shift));
            at = scan_positions(p, t, track, begin, sum, stop, floor, ceiling, out.least);
            return reached(at, sum);
        }
        // The largest group that begins here, is built (or cheap to build)
        // and stays in the band.
        int level = 0;
        while (level + 1 < track_levels) {
            const uint32_t shift = level_shift(t, level + 1);
            // A group can be skipped whole only from its first block. With group_shift 2, block 8
            // begins a level 1 group (8 to 11) but no level 2 group, which spans 16 blocks.
            if ((block & ((uint32_t{1} << shift) - 1)) != 0)
                break;
            const uint64_t group_end = (uint64_t{block >> shift} + 1) << shift;
            const uint32_t group_last = static_cast<uint32_t>(std::min<uint64_t>(t.last_block, group_end - 1));
            if (group_last >= t.blocks) {
                // Limits how far one query builds ahead: with 10 blocks built, a group is
                // completed only if it ends by block 36. A group still partly built cannot be
                // used, as its bounds lack the later blocks.
                if (group_last > 2 * uint64_t{t.blocks} + 16)
                    break;
                build_through(p, t, group_last);
            }
            const size_t entry = static_cast<size_t>(block >> shift) * L + track;
            if (!inside(t.low[level + 1][entry], t.high[level + 1][entry], floor, ceiling))
                break;
            ++level;
        }
        // The skipped sums are not visited, so their stored minimum stands in for them in least.
        out.least = std::min(out.least, t.low[level][static_cast<size_t>(block >> level_shift(t, level)) * L + track]);
        block += uint32_t{1} << level_shift(t, level);
    }
    return ran_out();
}

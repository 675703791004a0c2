#include "engine/block_prefilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 bits128;

// Offsets behind the first unit that the block test reads: its bits for
// start i and offset o come from equality bit i + o - (distance - unit),
// which must lie below 80 for every i below 64.
constexpr int block_offsets = 16;

// Bit i: a[i] equals b[i], for the first 16 bytes.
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

// Bit x: bases[x + distance] equals bases[x], for x from 0 to 79 (the
// distance is at most 16, so every read lies within block_reach).
inline bits128 equal_at(const char* bases, int distance)
{
    const char* ahead = bases + distance;
    const uint64_t low = equal_bits16(ahead, bases) | equal_bits16(ahead + 16, bases + 16) << 16 |
                         equal_bits16(ahead + 32, bases + 32) << 32 | equal_bits16(ahead + 48, bases + 48) << 48;
    return static_cast<bits128>(low) | static_cast<bits128>(equal_bits16(ahead + 64, bases + 64)) << 64;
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

// Bit i of the result: the k bits of v from i on are all set.
inline bits128 runs_of(bits128 v, int k)
{
    int covered = 1;
    while (covered * 2 <= k) {
        v &= v >> covered;
        covered *= 2;
    }
    if (covered < k)
        v &= v >> (k - covered);
    return v;
}

// The equality bits of one unit length L at the distances the test uses:
// a base behind the first unit is compared with an earlier base that holds
// the unit base it is expected to match.
struct unit_equalities {
    int unit;
    bits128 one_unit;     // L: the base one unit before
    bits128 two_units;    // 2L
    bits128 short_unit;   // L - 1 (for L of 2 or more)
    bits128 short_two;    // 2L - 1
    bits128 long_unit;    // L + 1
};

// Bit i: at start i, the base at offset o behind the first unit equals the
// base distance before it.
inline uint64_t at_offset(bits128 equal, int unit, int offset, int distance)
{
    return static_cast<uint64_t>(equal >> (unit + offset - distance));
}

// Bit i: the start at i has its first mismatch at offset j, and none of the
// paths that can follow it there matches the k bases after it.  Each base
// of a path is compared with an earlier base that is known to hold the
// unit base it expects: one on the path itself, or one before offset j
// (which matched, or lies in the first unit).
uint64_t fails_after_mismatch(const unit_equalities& e, int j, int k, bool branches)
{
    const int L = e.unit;
    // Straight on (and the substitution): offsets j+1 to j+k, phases as the
    // offsets.  Only the base one unit behind the mismatch needs two units.
    uint64_t straight = ~uint64_t{0};
    for (int o = j + 1; o <= j + k; ++o)
        straight &= o == j + L ? at_offset(e.two_units, L, o, 2 * L) : at_offset(e.one_unit, L, o, L);
    if (!branches)
        return ~straight;
    // Deletion: offsets j to j+k-1 against the unit base one phase on.
    uint64_t deletion = ~uint64_t{0};
    for (int o = j; o < j + k; ++o) {
        if (o <= j + L - 2)
            deletion &= at_offset(e.short_unit, L, o, L - 1);
        else if (o == j + L - 1)
            deletion &= at_offset(e.short_two, L, o, 2 * L - 1);
        else
            deletion &= at_offset(e.one_unit, L, o, L);
    }
    // Insertion: offsets j+1 to j+k against the unit base one phase back.
    uint64_t insertion = ~uint64_t{0};
    for (int o = j + 1; o <= j + k; ++o)
        insertion &= o <= j + L ? at_offset(e.long_unit, L, o, L + 1) : at_offset(e.one_unit, L, o, L);
    return ~(straight | deletion | insertion);
}

uint64_t unit_candidates(const char* bases, int unit, const unit_prefilter& f)
{
    const int lead = f.leading_bases < block_offsets ? f.leading_bases : block_offsets;
    unit_equalities e;
    e.unit = unit;
    e.one_unit = equal_at(bases, unit);
    uint64_t passed = lead > 0 ? static_cast<uint64_t>(runs_of(e.one_unit, lead)) : ~uint64_t{0};
    // First mismatches behind the leading bases: tested while every base
    // read lies within block_offsets of the first unit.
    bool tested = false;
    for (int j = lead; j < f.mismatch_offsets && j + f.run_after[j] <= block_offsets && j < block_offsets; ++j)
        tested = tested || f.run_after[j] != 0;
    if (!tested)
        return passed;
    e.two_units = equal_at(bases, 2 * unit);
    e.short_unit = unit >= 2 ? equal_at(bases, unit - 1) : 0;
    e.short_two = equal_at(bases, 2 * unit - 1);
    e.long_unit = equal_at(bases, unit + 1);
    uint64_t before = passed; // bit i: offsets below j all match
    for (int j = lead; j < f.mismatch_offsets && j < block_offsets && before != 0; ++j) {
        const uint64_t match_here = at_offset(e.one_unit, unit, j, unit);
        const uint64_t first_mismatch = before & ~match_here;
        const int k = f.run_after[j];
        if (k < 0)
            passed &= ~first_mismatch;
        else if (k > 0 && j + k <= block_offsets)
            passed &= ~(first_mismatch & fails_after_mismatch(e, j, k, f.branches_at[j]));
        before &= match_here;
    }
    return passed;
}

} // namespace

bool block_candidates(const char* bases, const unit_prefilter* by_unit, int min_unit, int max_unit,
                      uint64_t* passed)
{
    if (holds_n(bases))
        return false;
    for (int unit = min_unit; unit <= max_unit; ++unit)
        passed[unit] = unit_candidates(bases, unit, by_unit[unit]);
    return true;
}

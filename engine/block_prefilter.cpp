#include "engine/block_prefilter.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 bits128;

// Starts of a block that pass the leading bases for one unit length from
// which the test after their first mismatch is made on the whole block.
constexpr int block_mismatch_starts = 4;

// Whether v has at least count bits set (each step clears the lowest).
inline bool holds_at_least(uint64_t v, int count)
{
    for (int i = 1; i < count && v != 0; ++i)
        v &= v - 1;
    return v != 0;
}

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

// Bit i: a[i] equals b[i], for 64 bytes.
inline uint64_t equal_bits64(const char* a, const char* b)
{
    return equal_bits16(a, b) | equal_bits16(a + 16, b + 16) << 16 | equal_bits16(a + 32, b + 32) << 32 |
           equal_bits16(a + 48, b + 48) << 48;
}

// Bit i: bases[i] is an N, for 64 bytes.
inline uint64_t n_bits64(const char* bases)
{
#if defined(__SSE2__)
    const __m128i n = _mm_set1_epi8('N');
    uint64_t bits = 0;
    for (int i = 0; i < 64; i += 16)
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bases + i)), n))))
                << i;
    return bits;
#else
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= static_cast<uint64_t>(bases[i] == 'N') << i;
    return bits;
#endif
}

// Bits t to t + 63 of v (t from 0 to 63), in 64-bit steps: a shift of the
// whole 128 bits by a variable amount costs several times more.
inline uint64_t window(bits128 v, int t)
{
    const uint64_t low = static_cast<uint64_t>(v), high = static_cast<uint64_t>(v >> 64);
    return low >> t | (high << 1) << (63 - t);
}

// Bit i: bits i to i + K - 1 of v are all set (bits past 63 count as
// clear).
template <int K>
inline uint64_t runs64(uint64_t v)
{
    constexpr int covered = K >= 16 ? 16 : K >= 8 ? 8 : K >= 4 ? 4 : K >= 2 ? 2 : 1;
    if constexpr (K >= 2)
        v &= v >> 1;
    if constexpr (K >= 4)
        v &= v >> 2;
    if constexpr (K >= 8)
        v &= v >> 4;
    if constexpr (K >= 16)
        v &= v >> 8;
    if constexpr (K > covered)
        v &= v >> (K - covered);
    return v;
}

// Bit i (below 64) of the result: bits i to i + K - 1 of the 128 bits
// high:low are all set, for K from 1 to 16.  Such a run lies within bits 0
// to 63 or within bits 16 to 79, so two 64-bit words with constant shifts
// find them all.
template <int K>
inline uint64_t runs_fixed(uint64_t low, uint64_t high)
{
    const uint64_t middle = low >> 16 | high << 48;
    return runs64<K>(low) | runs64<K>(middle) << 16;
}

// The same for k from 1 to 16 (the block test reads no further).
inline uint64_t runs_of(uint64_t low, uint64_t high, int k)
{
    switch (k) {
    case 1: return runs_fixed<1>(low, high);
    case 2: return runs_fixed<2>(low, high);
    case 3: return runs_fixed<3>(low, high);
    case 4: return runs_fixed<4>(low, high);
    case 5: return runs_fixed<5>(low, high);
    case 6: return runs_fixed<6>(low, high);
    case 7: return runs_fixed<7>(low, high);
    case 8: return runs_fixed<8>(low, high);
    case 9: return runs_fixed<9>(low, high);
    case 10: return runs_fixed<10>(low, high);
    case 11: return runs_fixed<11>(low, high);
    case 12: return runs_fixed<12>(low, high);
    case 13: return runs_fixed<13>(low, high);
    case 14: return runs_fixed<14>(low, high);
    case 15: return runs_fixed<15>(low, high);
    default: return runs_fixed<16>(low, high);
    }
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
    return window(equal, unit + offset - distance);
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

// The starts of passed whose first mismatch behind the leading bases (at
// offsets below block_test_offsets) no path survives, taken out.
__attribute__((noinline)) uint64_t after_first_mismatch(const char* bases, int unit, const unit_prefilter& f,
                                                        bits128 one_unit, int lead, uint64_t passed)
{
    unit_equalities e;
    e.unit = unit;
    e.one_unit = one_unit;
    e.two_units = equal_at(bases, 2 * unit);
    e.short_unit = unit >= 2 ? equal_at(bases, unit - 1) : 0;
    e.short_two = equal_at(bases, 2 * unit - 1);
    e.long_unit = equal_at(bases, unit + 1);
    uint64_t before = passed; // bit i: offsets below j all match
    for (int j = lead; j < f.mismatch_offsets && j < block_test_offsets && before != 0; ++j) {
        const uint64_t match_here = at_offset(e.one_unit, unit, j, unit);
        const uint64_t first_mismatch = before & ~match_here;
        const int k = f.run_after[j];
        if (k < 0)
            passed &= ~first_mismatch;
        else if (k > 0 && j + k <= block_test_offsets)
            passed &= ~(first_mismatch & fails_after_mismatch(e, j, k, f.branches_at[j]));
        before &= match_here;
    }
    return passed;
}

#if defined(__x86_64__)
// The same test 64 starts to a compare: bit i of each word it reads is one
// compare of two bases, so on processors with 64-byte compares each word
// is made straight from the bases (two loads and a compare) instead of
// shifted out of a longer word of equalities.

// Bit i: bases[i + at] equals bases[i + at - distance] (at - distance is
// never negative, at + 63 below block_reach).
__attribute__((target("avx512f,avx512bw"))) inline uint64_t equal_behind(const char* bases, int at, int distance)
{
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bases + at), _mm512_loadu_si512(bases + at - distance));
}

// fails_after_mismatch, each equality read from the bases: the base at
// offset o is bases[i + L + o].
__attribute__((target("avx512f,avx512bw"))) inline uint64_t fails_after_mismatch_wide(const char* bases, int L,
                                                                                       int j, int k, bool branches)
{
    uint64_t straight = ~uint64_t{0};
    for (int o = j + 1; o <= j + k; ++o)
        straight &= equal_behind(bases, L + o, o == j + L ? 2 * L : L);
    if (!branches)
        return ~straight;
    uint64_t deletion = ~uint64_t{0};
    for (int o = j; o < j + k; ++o)
        deletion &= equal_behind(bases, L + o, o <= j + L - 2 ? L - 1 : o == j + L - 1 ? 2 * L - 1 : L);
    uint64_t insertion = ~uint64_t{0};
    for (int o = j + 1; o <= j + k; ++o)
        insertion &= equal_behind(bases, L + o, o <= j + L ? L + 1 : L);
    return ~(straight | deletion | insertion);
}

__attribute__((noinline, target("avx512f,avx512bw"))) uint64_t after_first_mismatch_wide(const char* bases,
                                                                                          int unit,
                                                                                          const unit_prefilter& f,
                                                                                          int lead, uint64_t passed)
{
    uint64_t before = passed;
    for (int j = lead; j < f.mismatch_offsets && j < block_test_offsets && before != 0; ++j) {
        const uint64_t match_here = equal_behind(bases, unit + j, unit);
        const uint64_t first_mismatch = before & ~match_here;
        const int k = f.run_after[j];
        if (k < 0)
            passed &= ~first_mismatch;
        else if (k > 0 && j + k <= block_test_offsets && first_mismatch != 0)
            passed &= ~(first_mismatch & fails_after_mismatch_wide(bases, unit, j, k, f.branches_at[j]));
        before &= match_here;
    }
    return passed;
}
#endif

inline int block_lead(const unit_prefilter& f)
{
    return f.leading_bases < block_test_offsets ? f.leading_bases : block_test_offsets;
}

// The starts of passed (those that passed the leading bases) that the test
// after the first mismatch keeps.
inline uint64_t unit_candidates(const char* bases, int unit, const unit_prefilter& f, uint64_t here, uint64_t after,
                                uint64_t passed, bool& mismatch_tested)
{
    mismatch_tested = false;
    if (!f.block_tests_mismatch || passed == 0)
        return passed;
#if defined(__x86_64__)
    // Made from 64-byte compares, the test costs less than one start tested
    // on its own, so it is made for any start that passed the leading bases.
    if (block_compare_bytes == 64) {
        mismatch_tested = true;
        return after_first_mismatch_wide(bases, unit, f, block_lead(f), passed);
    }
#endif
    // Otherwise first mismatches behind the leading bases are tested here
    // only when several starts passed those (as under -A, where a quarter
    // of them do); a few are tested faster one by one.
    if (!holds_at_least(passed, block_mismatch_starts))
        return passed;
    mismatch_tested = true;
    return after_first_mismatch(bases, unit, f, static_cast<bits128>(here) | static_cast<bits128>(after) << 64,
                                block_lead(f), passed);
}

} // namespace

namespace {

void fill_words_sse2(const char* bases, int min_unit, int max_unit, block_words& w)
{
    for (int unit = min_unit; unit <= max_unit; ++unit)
        w.equal[unit] = equal_bits64(bases + unit, bases);
    w.n = n_bits64(bases);
}

#if defined(__x86_64__)
// The same words 32 or 64 bytes to a compare, on processors that have the
// wider vectors (checked once, when the program starts).
__attribute__((target("avx2"))) void fill_words_avx2(const char* bases, int min_unit, int max_unit, block_words& w)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bases));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bases + 32));
    for (int unit = min_unit; unit <= max_unit; ++unit) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bases + unit));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bases + unit + 32));
        w.equal[unit] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, low))) |
                        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, high))))
                            << 32;
    }
    const __m256i n = _mm256_set1_epi8('N');
    w.n = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, n))) |
          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, n)))) << 32;
}

__attribute__((target("avx512f,avx512bw"))) void fill_words_avx512(const char* bases, int min_unit, int max_unit,
                                                                    block_words& w)
{
    const __m512i here = _mm512_loadu_si512(bases);
    for (int unit = min_unit; unit <= max_unit; ++unit)
        w.equal[unit] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bases + unit), here);
    w.n = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('N'));
}

int widest_compare()
{
    if (__builtin_cpu_supports("avx512bw"))
        return 64;
    return __builtin_cpu_supports("avx2") ? 32 : 16;
}
#else
int widest_compare()
{
    return 16;
}
#endif

} // namespace

int block_compare_bytes = widest_compare();

void fill_block_words(const char* bases, int min_unit, int max_unit, block_words& w)
{
#if defined(__x86_64__)
    if (block_compare_bytes == 64)
        return fill_words_avx512(bases, min_unit, max_unit, w);
    if (block_compare_bytes == 32)
        return fill_words_avx2(bases, min_unit, max_unit, w);
#endif
    fill_words_sse2(bases, min_unit, max_unit, w);
}

// Scalar for the same reason as pass_quiet_blocks_of.
__attribute__((optimize("no-tree-vectorize"))) uint64_t leading_candidates(const block_words& here,
                                                                            const block_words& after,
                                                                            const unit_prefilter* by_unit,
                                                                            int min_unit, int max_unit,
                                                                            uint64_t* passed)
{
    uint64_t any = 0;
    for (int unit = min_unit; unit <= max_unit; ++unit) {
        const int lead = block_lead(by_unit[unit]);
        passed[unit] = lead > 0 ? runs_of(here.equal[unit], after.equal[unit], lead) : ~uint64_t{0};
        any |= passed[unit];
    }
    return any;
}

void mismatch_candidates(const char* bases, const block_words& here, const block_words& after,
                         const unit_prefilter* by_unit, int min_unit, int max_unit, uint64_t* passed,
                         bool* mismatch_tested)
{
    for (int unit = min_unit; unit <= max_unit; ++unit)
        passed[unit] = unit_candidates(bases, unit, by_unit[unit], here.equal[unit], after.equal[unit], passed[unit],
                                       mismatch_tested[unit]);
}

bool block_candidates(const char* bases, const block_words& here, const block_words& after,
                      const unit_prefilter* by_unit, int min_unit, int max_unit, uint64_t* passed,
                      bool* mismatch_tested)
{
    if (block_holds_n(here, after))
        return false;
    leading_candidates(here, after, by_unit, min_unit, max_unit, passed);
    mismatch_candidates(bases, here, after, by_unit, min_unit, max_unit, passed, mismatch_tested);
    return true;
}

namespace {

// The words of the block and of the one after it, in two buffers that
// trade places as the pass moves on (copying them whole right after they
// were written, word by word, would stall on every block), and put back
// in place when it stops.
struct moving_words {
    block_words& here_out;
    block_words& after_out;
    block_words* here;
    block_words* after;

    moving_words(block_words& h, block_words& a) : here_out(h), after_out(a), here(&h), after(&a) {}

    void move_on(const char* next_after, int min_unit, int max_unit)
    {
        block_words* spare = here;
        here = after;
        after = spare;
        fill_block_words(next_after, min_unit, max_unit, *after);
    }

    void put_back(int min_unit, int max_unit)
    {
        if (here == &here_out)
            return;
        // The buffers traded places: here_out holds the after words.
        for (int unit = min_unit; unit <= max_unit; ++unit)
            std::swap(here_out.equal[unit], after_out.equal[unit]);
        std::swap(here_out.n, after_out.n);
    }
};

// pass_quiet_blocks when every unit length reads the same K leading bases
// (as under the default scores, where no first unit earns points): the
// shifts are constants and the loop stays in registers.  Its loop over the
// unit lengths is kept scalar: paired in vectors, its loads would each
// span two words just written apart, and wait for both stores to drain.
template <int K>
__attribute__((optimize("no-tree-vectorize"))) uint64_t pass_quiet_blocks_of(const char* bases, uint64_t start,
                                                                              uint64_t end, int min_unit,
                                                                              int max_unit, moving_words& w)
{
    for (;;) {
        if (block_holds_n(*w.here, *w.after))
            return start;
        bool quiet = true;
        for (int unit = min_unit; unit <= max_unit; ++unit)
            quiet = runs_fixed<K>(w.here->equal[unit], w.after->equal[unit]) == 0 && quiet;
        if (!quiet)
            return start;
        start += block_starts;
        if (start >= end)
            return start;
        w.move_on(bases + start + block_starts, min_unit, max_unit);
    }
}

#if defined(__x86_64__)
// The same loop with 64-byte compares: each start's K leading bases are
// compared with the bases one unit before them straight from the bases, K
// compares of 64 starts for each unit length, so that no word is shifted
// or stored on the way.  Returns the block where it stops, as
// pass_quiet_blocks_of; that block's words are made afterwards.
template <int K>
__attribute__((target("avx512f,avx512bw"))) uint64_t pass_quiet_blocks_wide(const char* bases, uint64_t start,
                                                                              uint64_t end, int min_unit,
                                                                              int max_unit)
{
    const __m512i n = _mm512_set1_epi8('N');
    for (;;) {
        const char* b = bases + start;
        // An N in the bases the block's words read (block_holds_n).
        if ((_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(b), n) | _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(b + 32), n)) !=
            0)
            return start;
        __mmask64 any = 0;
        for (int unit = min_unit; unit <= max_unit; ++unit) {
            __mmask64 run = ~__mmask64{0};
            for (int t = 0; t < K; ++t)
                run &= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(b + unit + t), _mm512_loadu_si512(b + t));
            any |= run;
        }
        if (any != 0)
            return start;
        start += block_starts;
        if (start >= end)
            return start;
    }
}

template <int K>
uint64_t pass_wide(const char* bases, uint64_t start, uint64_t end, int min_unit, int max_unit, moving_words& w)
{
    const uint64_t stop = pass_quiet_blocks_wide<K>(bases, start, end, min_unit, max_unit);
    if (stop != start && stop < end) {
        fill_block_words(bases + stop, min_unit, max_unit, *w.here);
        fill_block_words(bases + stop + block_starts, min_unit, max_unit, *w.after);
    }
    return stop;
}
#endif

uint64_t pass_quiet_blocks_any(const char* bases, uint64_t start, uint64_t end, const unit_prefilter* by_unit,
                               int min_unit, int max_unit, moving_words& w, uint64_t* passed)
{
    for (;;) {
        if (block_holds_n(*w.here, *w.after) ||
            leading_candidates(*w.here, *w.after, by_unit, min_unit, max_unit, passed) != 0)
            return start;
        start += block_starts;
        if (start >= end)
            return start;
        w.move_on(bases + start + block_starts, min_unit, max_unit);
    }
}

uint64_t pass_with(const char* bases, uint64_t start, uint64_t end, const unit_prefilter* by_unit, int min_unit,
                   int max_unit, moving_words& w, uint64_t* passed)
{
    const int lead = block_lead(by_unit[min_unit]);
    bool same = true;
    for (int unit = min_unit + 1; unit <= max_unit; ++unit)
        same = same && block_lead(by_unit[unit]) == lead;
    uint64_t stop;
#if defined(__x86_64__)
    if (block_compare_bytes == 64 && same && lead >= 4 && lead <= 8) {
        switch (lead) {
        case 4: stop = pass_wide<4>(bases, start, end, min_unit, max_unit, w); break;
        case 5: stop = pass_wide<5>(bases, start, end, min_unit, max_unit, w); break;
        case 6: stop = pass_wide<6>(bases, start, end, min_unit, max_unit, w); break;
        case 7: stop = pass_wide<7>(bases, start, end, min_unit, max_unit, w); break;
        default: stop = pass_wide<8>(bases, start, end, min_unit, max_unit, w); break;
        }
        if (stop < end && !block_holds_n(*w.here, *w.after))
            leading_candidates(*w.here, *w.after, by_unit, min_unit, max_unit, passed);
        return stop;
    }
#endif
    switch (same ? lead : 0) {
    case 4: stop = pass_quiet_blocks_of<4>(bases, start, end, min_unit, max_unit, w); break;
    case 5: stop = pass_quiet_blocks_of<5>(bases, start, end, min_unit, max_unit, w); break;
    case 6: stop = pass_quiet_blocks_of<6>(bases, start, end, min_unit, max_unit, w); break;
    case 7: stop = pass_quiet_blocks_of<7>(bases, start, end, min_unit, max_unit, w); break;
    case 8: stop = pass_quiet_blocks_of<8>(bases, start, end, min_unit, max_unit, w); break;
    default: return pass_quiet_blocks_any(bases, start, end, by_unit, min_unit, max_unit, w, passed);
    }
    // The block it stopped at: what its leading bases pass.
    if (stop < end && !block_holds_n(*w.here, *w.after))
        leading_candidates(*w.here, *w.after, by_unit, min_unit, max_unit, passed);
    return stop;
}

} // namespace

uint64_t pass_quiet_blocks(const char* bases, uint64_t start, uint64_t end, const unit_prefilter* by_unit,
                           int min_unit, int max_unit, block_words& here, block_words& after, uint64_t* passed)
{
    moving_words w(here, after);
    const uint64_t stop = pass_with(bases, start, end, by_unit, min_unit, max_unit, w, passed);
    w.put_back(min_unit, max_unit);
    return stop;
}

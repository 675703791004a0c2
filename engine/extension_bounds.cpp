#include "engine/extension_bounds.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Gain bounds treat the saturated value as unbounded, so that they stay
// upper bounds; reach values are lower bounds and may simply be clamped.
inline int32_t gain_after(int64_t step, int32_t next)
{
    if (next == bound_saturated)
        return bound_saturated;
    int64_t v = step + next;
    if (v <= 0)
        return 0;
    return v >= bound_saturated ? bound_saturated : static_cast<int32_t>(v);
}

inline int32_t reach_after(int64_t step, int32_t next)
{
    int64_t v = static_cast<int64_t>(next) - step;
    if (v <= 0)
        return 0;
    return v >= bound_saturated ? bound_saturated : static_cast<int32_t>(v);
}

// When no value of the window can come near saturation the same bounds
// follow from plain 32-bit sums, without the saturation tests.
inline int32_t gain_after(int32_t step, int32_t next, std::true_type)
{
    return std::max(0, step + next);
}

inline int32_t reach_after(int32_t step, int32_t next, std::true_type)
{
    return std::max(0, next - step);
}

inline int32_t gain_after(int64_t step, int32_t next, std::false_type)
{
    return gain_after(step, next);
}

inline int32_t reach_after(int64_t step, int32_t next, std::false_type)
{
    return reach_after(step, next);
}

enum step_kind : unsigned char { kind_match, kind_skip, kind_mismatch };

// The rows of positions top - 1 down to low, for a unit of L bases (1 to
// 5): the row of position e is written (top - e) rows into rows, each row
// 4L values (gain, reach, fixed gain, fixed reach per phase), and the row
// of top is known at the front.
template <int L, typename Small>
void fill_rows(const extension_params& p, const char* unit, uint32_t low, uint32_t top, int32_t* rows)
{
    using score = std::conditional_t<Small::value, int32_t, int64_t>;
    const score match = static_cast<score>(p.match);
    const score mismatch = static_cast<score>(p.mismatch);
    const Small small;
    step_kind kind[L];
    const int32_t* next = rows;
    int32_t* row = rows + 4 * L;
    for (uint32_t e = top; e-- > low; next = row, row += 4 * L) {
        const char base = p.bases[e];
        int32_t* gain = row;
        int32_t* reach = row + L;
        int32_t* fixed_gain = row + 2 * L;
        int32_t* fixed_reach = row + 3 * L;
        const int32_t* next_gain = next;
        const int32_t* next_reach = next + L;
        const int32_t* next_fixed_gain = next + 2 * L;
        const int32_t* next_fixed_reach = next + 3 * L;
        for (int q = 0; q < L; ++q)
            kind[q] = base == unit[q] ? kind_match : (base == 'N' && p.skip_n) ? kind_skip : kind_mismatch;
        for (int q = 0; q < L; ++q) {
            const int nq = q + 1 == L ? 0 : q + 1;
            const score step = kind[q] == kind_match ? match : kind[q] == kind_skip ? 0 : mismatch;
            fixed_gain[q] = gain_after(step, next_fixed_gain[nq], small);
            fixed_reach[q] = reach_after(step, next_fixed_reach[nq], small);
            if (kind[q] != kind_mismatch) {
                gain[q] = gain_after(step, next_gain[nq], small);
                reach[q] = reach_after(step, next_reach[nq], small);
            } else {
                // Substitution (next base, next unit base) or insertion
                // (next base, same unit base); deletion is added below.
                gain[q] = std::max(gain_after(step, next_gain[nq], small), gain_after(step, next_gain[q], small));
                reach[q] = std::min(reach_after(step, next_reach[nq], small), reach_after(step, next_reach[q], small));
            }
        }
        // Deletion: the same base against the next unit base, one penalty
        // further on; around the unit at most L times.
        for (int round = 0; round < L; ++round) {
            bool changed = false;
            for (int q = 0; q < L; ++q) {
                if (kind[q] != kind_mismatch)
                    continue;
                const int nq = q + 1 == L ? 0 : q + 1;
                int32_t g = gain_after(mismatch, gain[nq], small);
                if (g > gain[q]) {
                    gain[q] = g;
                    changed = true;
                }
                int32_t r = reach_after(mismatch, reach[nq], small);
                if (r < reach[q]) {
                    reach[q] = r;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
    }
}

#if defined(__x86_64__)
// The same rows for a negative mismatch score and sums that fit 32 bits,
// eight phases to a vector (lane q holds phase q mod L, so lanes past the
// unit repeat the first ones), kept in registers from one row to the next.
// Rows depend on the row after them, so their time is the length of the
// chain of operations from one row to the next; the deletions are the
// long part of it.  With a negative mismatch score and values never below
// zero they come to the best chain of deletions that starts at each
// mismatched phase (a chain once around the unit only loses), built by
// doubling: chains of 1, then 2, then 4 deletions are added on to what is
// known, so that 1 + 2 + 4 covers the longest useful chain, L - 1.
__attribute__((target("avx2"))) inline __m256i rotated(__m256i v, __m256i by)
{
    return _mm256_permutevar8x32_epi32(v, by);
}

// The L values at, repeated over the eight lanes.
__attribute__((target("avx2"))) inline __m256i lanes_of(const int32_t* at, __m256i stored, __m256i same)
{
    return rotated(_mm256_maskload_epi32(at, stored), same);
}

template <int L>
__attribute__((target("avx2"))) void fill_rows_avx2(const extension_params& p, const char* unit, uint32_t low,
                                                     uint32_t top, int32_t* rows)
{
    alignas(32) int32_t lanes[4][8];
    alignas(32) int32_t in_unit[8];
    for (int q = 0; q < 8; ++q) {
        lanes[0][q] = q % L;
        lanes[1][q] = (q + 1) % L;
        lanes[2][q] = (q + 2) % L;
        lanes[3][q] = (q + 4) % L;
        in_unit[q] = q < L ? -1 : 0;
    }
    const __m256i same = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[0]));
    const __m256i next1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[1]));
    const __m256i next2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[2]));
    const __m256i next4 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[3]));
    const __m256i stored = _mm256_load_si256(reinterpret_cast<const __m256i*>(in_unit));
    alignas(32) int32_t unit_lanes[8];
    for (int q = 0; q < 8; ++q)
        unit_lanes[q] = static_cast<unsigned char>(unit[q % L]);
    const __m256i unit_bases = _mm256_load_si256(reinterpret_cast<const __m256i*>(unit_lanes));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i match = _mm256_set1_epi32(static_cast<int32_t>(p.match));
    const __m256i mismatch = _mm256_set1_epi32(static_cast<int32_t>(p.mismatch));
    const __m256i mismatch2 = _mm256_set1_epi32(static_cast<int32_t>(2 * p.mismatch));
    const __m256i mismatch4 = _mm256_set1_epi32(static_cast<int32_t>(4 * p.mismatch));
    const bool skip_n = p.skip_n;
    const char* const bases = p.bases;
    __m256i gain = lanes_of(rows, stored, same), reach = lanes_of(rows + L, stored, same),
            fixed_gain = lanes_of(rows + 2 * L, stored, same), fixed_reach = lanes_of(rows + 3 * L, stored, same);
    int32_t* row = rows + 4 * L;
    for (uint32_t e = top; e-- > low; row += 4 * L) {
        const unsigned char base = static_cast<unsigned char>(bases[e]);
        const __m256i matched = _mm256_cmpeq_epi32(_mm256_set1_epi32(base), unit_bases);
        // Mismatched lanes: neither matched nor an N stepped over.
        const __m256i mismatched =
            skip_n && base == 'N' ? zero : _mm256_andnot_si256(matched, _mm256_set1_epi32(-1));
        const __m256i step = _mm256_or_si256(_mm256_and_si256(matched, match), _mm256_and_si256(mismatched, mismatch));
        // A substitution goes on with the next unit base, an insertion with
        // the same one (gains are never below zero, so a lane masked to zero
        // cannot win).
        const __m256i gain_on = rotated(gain, next1);
        const __m256i reach_on = rotated(reach, next1);
        __m256i g = _mm256_max_epi32(zero, _mm256_add_epi32(step, _mm256_max_epi32(gain_on, _mm256_and_si256(gain, mismatched))));
        __m256i r = _mm256_max_epi32(
            zero, _mm256_sub_epi32(_mm256_blendv_epi8(reach_on, _mm256_min_epi32(reach_on, reach), mismatched), step));
        fixed_gain = _mm256_max_epi32(zero, _mm256_add_epi32(step, rotated(fixed_gain, next1)));
        fixed_reach = _mm256_max_epi32(zero, _mm256_sub_epi32(rotated(fixed_reach, next1), step));
        if constexpr (L > 1) {
            // Lanes where a chain of 1, 2, 4 deletions may start; a lane
            // outside the chain takes nothing (its gain masked to zero, its
            // reach to the largest unsigned value).
            __m256i chain = mismatched;
            g = _mm256_max_epi32(g, _mm256_and_si256(chain, _mm256_add_epi32(mismatch, rotated(g, next1))));
            r = _mm256_min_epu32(r, _mm256_or_si256(_mm256_xor_si256(chain, _mm256_set1_epi32(-1)),
                                                    _mm256_sub_epi32(rotated(r, next1), mismatch)));
            if constexpr (L > 2) {
                chain = _mm256_and_si256(chain, rotated(chain, next1));
                g = _mm256_max_epi32(g, _mm256_and_si256(chain, _mm256_add_epi32(mismatch2, rotated(g, next2))));
                r = _mm256_min_epu32(r, _mm256_or_si256(_mm256_xor_si256(chain, _mm256_set1_epi32(-1)),
                                                        _mm256_sub_epi32(rotated(r, next2), mismatch2)));
            }
            if constexpr (L > 4) {
                chain = _mm256_and_si256(chain, rotated(chain, next2));
                g = _mm256_max_epi32(g, _mm256_and_si256(chain, _mm256_add_epi32(mismatch4, rotated(g, next4))));
                r = _mm256_min_epu32(r, _mm256_or_si256(_mm256_xor_si256(chain, _mm256_set1_epi32(-1)),
                                                        _mm256_sub_epi32(rotated(r, next4), mismatch4)));
            }
        }
        gain = g;
        reach = r;
        _mm256_maskstore_epi32(row, stored, gain);
        _mm256_maskstore_epi32(row + L, stored, reach);
        _mm256_maskstore_epi32(row + 2 * L, stored, fixed_gain);
        _mm256_maskstore_epi32(row + 3 * L, stored, fixed_reach);
    }
}

void fill_rows_avx2_of_length(const extension_params& p, const char* unit, int L, uint32_t low, uint32_t top,
                              int32_t* rows)
{
    switch (L) {
    case 1: fill_rows_avx2<1>(p, unit, low, top, rows); break;
    case 2: fill_rows_avx2<2>(p, unit, low, top, rows); break;
    case 3: fill_rows_avx2<3>(p, unit, low, top, rows); break;
    case 4: fill_rows_avx2<4>(p, unit, low, top, rows); break;
    default: fill_rows_avx2<5>(p, unit, low, top, rows); break;
    }
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

template <typename Small>
void fill_rows_of_length(const extension_params& p, const char* unit, int L, uint32_t low, uint32_t top,
                         int32_t* rows)
{
    switch (L) {
    case 1: fill_rows<1, Small>(p, unit, low, top, rows); break;
    case 2: fill_rows<2, Small>(p, unit, low, top, rows); break;
    case 3: fill_rows<3, Small>(p, unit, low, top, rows); break;
    case 4: fill_rows<4, Small>(p, unit, low, top, rows); break;
    default: fill_rows<5, Small>(p, unit, low, top, rows); break;
    }
}

// Rows of positions top - 1 down to low (at most K of them) into a block
// whose first row (that of top) is set.  The 32-bit path is taken when no
// value of the window can come near saturation: each row adds at most a
// step and L deletions to the row after it.
void fill_block(const extension_params& p, const score_bounds& b, uint32_t window_rows, uint32_t low,
                uint32_t top, int32_t* rows)
{
    const int L = b.unit_length;
    const int64_t largest_step = std::max(p.match < 0 ? -p.match : p.match, p.mismatch < 0 ? -p.mismatch : p.mismatch);
    const bool small = p.match > -(int64_t{1} << 20) && p.match < (int64_t{1} << 20) &&
                       p.mismatch > -(int64_t{1} << 20) && p.mismatch < (int64_t{1} << 20) &&
                       (static_cast<int64_t>(window_rows) + 1) * (L + 2) * largest_step < (int64_t{1} << 30);
#if defined(__x86_64__)
    if (small && p.mismatch < 0 && b.vector_rows && has_avx2)
        return fill_rows_avx2_of_length(p, b.unit, L, low, top, rows);
#endif
    if (small)
        fill_rows_of_length<std::true_type>(p, b.unit, L, low, top, rows);
    else
        fill_rows_of_length<std::false_type>(p, b.unit, L, low, top, rows);
}

inline size_t row_values(const score_bounds& b)
{
    return static_cast<size_t>(4 * b.unit_length);
}

inline uint32_t rows_per_block(const score_bounds& b)
{
    return uint32_t{1} << b.checkpoint_shift;
}

bounds_block& block_slot(score_bounds& b, uint64_t version, uint32_t index)
{
    if (b.blocks.size() != b.block_count)
        b.blocks.assign(b.block_count, bounds_block{});
    const uint64_t h = (version * 0x9E3779B97F4A7C15ull) ^ (uint64_t{index} * 0xC2B2AE3D27D4EB4Full);
    return b.blocks[static_cast<size_t>(h >> 32) & (b.block_count - 1)];
}

// Takes bytes from the shared room when they fit in it.
bool draw_room(bounds_room& room, size_t bytes)
{
    const size_t before = room.drawn.fetch_add(bytes, std::memory_order_relaxed);
    if (bytes <= room.limit && before <= room.limit - bytes)
        return true;
    room.drawn.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

// Gives back what the checkpoints kept no longer need of the bytes drawn.
void return_unneeded_room(score_bounds& b)
{
    const size_t needed = b.kept_bytes > b.kept_bytes_limit ? b.kept_bytes - b.kept_bytes_limit : 0;
    if (b.room == nullptr || b.drawn <= needed)
        return;
    b.room->drawn.fetch_sub(b.drawn - needed, std::memory_order_relaxed);
    b.drawn = needed;
}

// Drops the least recently chosen window other than the current one;
// false when there is none.
bool drop_oldest_window(score_bounds& b)
{
    bounds_window* oldest = nullptr;
    for (bounds_window& w : b.windows)
        if (&w != b.window && w.checkpoints.capacity() != 0 && (oldest == nullptr || w.used < oldest->used))
            oldest = &w;
    if (oldest == nullptr)
        return false;
    b.kept_bytes -= oldest->checkpoints.capacity() * sizeof(int32_t);
    std::vector<int32_t>().swap(oldest->checkpoints);
    oldest->key = 0;
    oldest->generation = 0;
    return true;
}

// Drops the least recently chosen windows other than the current one while
// the checkpoints kept exceed the limit and what could be drawn past it.
void keep_within_limit(score_bounds& b)
{
    while (b.kept_bytes > b.kept_bytes_limit + b.drawn) {
        const size_t wanted = b.kept_bytes - b.kept_bytes_limit - b.drawn;
        if (b.room != nullptr && draw_room(*b.room, wanted)) {
            b.drawn += wanted;
            return;
        }
        if (!drop_oldest_window(b))
            return;
    }
    return_unneeded_room(b);
}

void reserve_checkpoints(score_bounds& b, bounds_window& w, size_t values)
{
    if (w.checkpoints.size() >= values)
        return;
    const size_t before = w.checkpoints.capacity();
    w.checkpoints.resize(values);
    b.kept_bytes += (w.checkpoints.capacity() - before) * sizeof(int32_t);
    keep_within_limit(b);
}

// Computes the rows of the window from its checkpoint row (high - from)
// down to position low, block by block: each block goes into the cache
// and its last row becomes the next checkpoint.  from is a multiple of K.
void fill_down(const extension_params& p, score_bounds& b, uint32_t from, uint32_t low)
{
    bounds_window& w = *b.window;
    const size_t values = row_values(b);
    const uint32_t K = rows_per_block(b);
    const uint32_t rows = w.high - low;
    reserve_checkpoints(b, w, (static_cast<size_t>(rows >> b.checkpoint_shift) + 1) * values);
    b.block = nullptr;
    for (uint32_t r = from; r < rows; r += K) {
        const uint32_t index = r >> b.checkpoint_shift;
        bounds_block& block = block_slot(b, w.version, index);
        block.version = w.version;
        block.index = index;
        block.rows.resize((static_cast<size_t>(K) + 1) * values);
        std::memcpy(block.rows.data(), w.checkpoints.data() + static_cast<size_t>(index) * values,
                    values * sizeof(int32_t));
        const uint32_t top = w.high - r;
        const uint32_t bottom = top - std::min(K, top - low);
        fill_block(p, b, rows, bottom, top, block.rows.data());
        if (top - bottom == K)
            std::memcpy(w.checkpoints.data() + static_cast<size_t>(index + 1) * values,
                        block.rows.data() + static_cast<size_t>(K) * values, values * sizeof(int32_t));
    }
    w.low = low;
}

// The least rotation of the unit (bytes compared), how far it is turned,
// and the window slot: units of A, C, G and T by their least rotation,
// others in the spare slot.
size_t slot_of_unit(const extension_params& p, char* least, int& turned)
{
    const int L = p.unit_length;
    turned = 0;
    for (int m = 1; m < L; ++m) {
        for (int i = 0; i < L; ++i) {
            const char a = p.unit[(i + m) % L], c = p.unit[(i + turned) % L];
            if (a != c) {
                if (a < c)
                    turned = m;
                break;
            }
        }
    }
    size_t code = 0;
    bool plain = true;
    for (int i = 0; i < L; ++i) {
        least[i] = p.unit[(i + turned) % L];
        const char* at = std::strchr("ACGT", least[i]);
        if (least[i] == 0 || at == nullptr) {
            plain = false;
        } else {
            code = code * 4 + static_cast<size_t>(at - "ACGT");
        }
    }
    // Slots of units of 1 to L - 1 bases come first: 4 + 16 + ... of them.
    size_t first = 0;
    for (int l = 1; l < L; ++l)
        first += size_t{1} << (2 * l);
    constexpr size_t spare = 4 + 16 + 64 + 256 + 1024;
    return plain ? first + code : spare;
}

} // namespace

void forget_score_bounds(score_bounds& b)
{
    ++b.generation;
    b.window = nullptr;
    b.block = nullptr;
}

void give_back_bounds_room(score_bounds& b)
{
    if (b.drawn == 0)
        return;
    // Every window is stale once its scan ends: the oldest go until what
    // is kept fits the workspace's own limit.
    forget_score_bounds(b);
    while (b.kept_bytes > b.kept_bytes_limit && drop_oldest_window(b)) {
    }
    return_unneeded_room(b);
}

void choose_bounds_unit(const extension_params& p, score_bounds& b)
{
    if (!b.keep || b.bases != p.bases || b.length != p.length || b.match != p.match || b.mismatch != p.mismatch ||
        b.skip_n != p.skip_n) {
        forget_score_bounds(b);
        b.bases = p.bases;
        b.length = p.length;
        b.match = p.match;
        b.mismatch = p.mismatch;
        b.skip_n = p.skip_n;
    }
    if (b.windows.empty())
        b.windows.resize(4 + 16 + 64 + 256 + 1024 + 1);
    int turned = 0;
    char least[5] = {};
    const size_t slot = slot_of_unit(p, least, turned);
    uint64_t key = static_cast<uint64_t>(p.unit_length);
    for (int i = 0; i < p.unit_length; ++i)
        key |= static_cast<uint64_t>(static_cast<unsigned char>(least[i])) << (8 * (i + 1));
    bounds_window& w = b.windows[slot];
    if (w.key != key || w.generation != b.generation) {
        w.key = key;
        w.generation = b.generation;
        w.version = b.next_version++;
        w.low = w.high = w.size = 0;
    }
    w.used = ++b.clock;
    b.window = &w;
    b.block = nullptr;
    b.unit_length = p.unit_length;
    std::memcpy(b.unit, least, sizeof least);
    // Phase q of the candidate's unit is phase q - turned of the stored one.
    for (int q = 0; q < p.unit_length; ++q)
        b.phase_of[q] = (q - turned + p.unit_length) % p.unit_length;
}

void build_score_bounds(const extension_params& p, score_bounds& b, uint32_t low, uint32_t high)
{
    bounds_window& w = *b.window;
    w.version = b.next_version++;
    w.high = high;
    reserve_checkpoints(b, w, row_values(b));
    std::fill(w.checkpoints.begin(), w.checkpoints.begin() + static_cast<ptrdiff_t>(row_values(b)), 0);
    w.low = high;
    fill_down(p, b, 0, low);
}

void extend_score_bounds(const extension_params& p, score_bounds& b, uint32_t low)
{
    bounds_window& w = *b.window;
    if (low >= w.low)
        return;
    // From the checkpoint of the lowest block, which may hold fewer than K
    // rows: it is computed again whole, and its cached copy replaced.
    fill_down(p, b, (w.high - w.low) >> b.checkpoint_shift << b.checkpoint_shift, low);
}

void load_bounds_block(const extension_params& p, score_bounds& b, uint32_t r)
{
    bounds_window& w = *b.window;
    const size_t values = row_values(b);
    const uint32_t K = rows_per_block(b);
    const uint32_t index = (r - 1) >> b.checkpoint_shift;
    bounds_block& block = block_slot(b, w.version, index);
    if (block.version != w.version || block.index != index) {
        block.version = w.version;
        block.index = index;
        block.rows.resize((static_cast<size_t>(K) + 1) * values);
        std::memcpy(block.rows.data(), w.checkpoints.data() + static_cast<size_t>(index) * values,
                    values * sizeof(int32_t));
        const uint32_t top = w.high - (index << b.checkpoint_shift);
        const uint32_t bottom = top - std::min(K, top - w.low);
        fill_block(p, b, w.high - w.low, bottom, top, block.rows.data());
    }
    b.block = &block;
    b.block_index = index;
    b.block_version = w.version;
}

#include "engine/extension_bounds.h"

#include <algorithm>
#include <type_traits>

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

} // namespace

// The rows from top - 1 down to low, for a unit of L bases (1 to 5), the
// row of top being known.  The row of position e lies (high - e) rows
// into the arrays, so that a window grows downward at the arrays' end.
template <int L, typename Small>
void fill_rows(const extension_params& p, uint32_t low, uint32_t top, uint32_t high, int32_t* gain, int32_t* reach,
               int32_t* fixed_gain, int32_t* fixed_reach)
{
    using score = std::conditional_t<Small::value, int32_t, int64_t>;
    const score match = static_cast<score>(p.match);
    const score mismatch = static_cast<score>(p.mismatch);
    const Small small;
    step_kind kind[L];
    for (uint32_t e = top; e-- > low;) {
        const size_t row = static_cast<size_t>(high - e) * L;
        const size_t next_row = row - L;
        const char base = p.bases[e];
        for (int q = 0; q < L; ++q)
            kind[q] = base == p.unit[q] ? kind_match : (base == 'N' && p.skip_n) ? kind_skip : kind_mismatch;
        for (int q = 0; q < L; ++q) {
            const int nq = q + 1 == L ? 0 : q + 1;
            const score step = kind[q] == kind_match ? match : kind[q] == kind_skip ? 0 : mismatch;
            fixed_gain[row + q] = gain_after(step, fixed_gain[next_row + nq], small);
            fixed_reach[row + q] = reach_after(step, fixed_reach[next_row + nq], small);
            if (kind[q] != kind_mismatch) {
                gain[row + q] = gain_after(step, gain[next_row + nq], small);
                reach[row + q] = reach_after(step, reach[next_row + nq], small);
            } else {
                // Substitution (next base, next unit base) or insertion
                // (next base, same unit base); deletion is added below.
                gain[row + q] = std::max(gain_after(step, gain[next_row + nq], small),
                                         gain_after(step, gain[next_row + q], small));
                reach[row + q] = std::min(reach_after(step, reach[next_row + nq], small),
                                          reach_after(step, reach[next_row + q], small));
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
                int32_t g = gain_after(mismatch, gain[row + nq], small);
                if (g > gain[row + q]) {
                    gain[row + q] = g;
                    changed = true;
                }
                int32_t r = reach_after(mismatch, reach[row + nq], small);
                if (r < reach[row + q]) {
                    reach[row + q] = r;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
    }
}

template <typename Small>
void fill_rows_of_length(const extension_params& p, int L, uint32_t low, uint32_t top, uint32_t high, int32_t* gain,
                         int32_t* reach, int32_t* fixed_gain, int32_t* fixed_reach)
{
    switch (L) {
    case 1: fill_rows<1, Small>(p, low, top, high, gain, reach, fixed_gain, fixed_reach); break;
    case 2: fill_rows<2, Small>(p, low, top, high, gain, reach, fixed_gain, fixed_reach); break;
    case 3: fill_rows<3, Small>(p, low, top, high, gain, reach, fixed_gain, fixed_reach); break;
    case 4: fill_rows<4, Small>(p, low, top, high, gain, reach, fixed_gain, fixed_reach); break;
    default: fill_rows<5, Small>(p, low, top, high, gain, reach, fixed_gain, fixed_reach); break;
    }
}

namespace {

// Rows from top - 1 down to low (the row of top known, or top == high).
void fill_window(const extension_params& p, score_bounds& b, uint32_t low, uint32_t top)
{
    const int L = p.unit_length;
    const size_t rows = static_cast<size_t>(b.high - low) + 1;
    if (b.gain.size() < rows * L) {
        // Room for some growth at once, so that extending downward by a
        // few rows at a time does not copy the arrays each time.
        const size_t room = std::max(rows * L, b.gain.size() + b.gain.size() / 2);
        b.gain.resize(room);
        b.reach.resize(room);
        b.fixed_gain.resize(room);
        b.fixed_reach.resize(room);
    }
    int32_t* gain = b.gain.data();
    int32_t* reach = b.reach.data();
    int32_t* fixed_gain = b.fixed_gain.data();
    int32_t* fixed_reach = b.fixed_reach.data();
    if (top == b.high)
        for (int q = 0; q < L; ++q)
            gain[q] = reach[q] = fixed_gain[q] = fixed_reach[q] = 0;
    // Each row adds at most a step and L deletions to the row after it.
    const int64_t largest_step = std::max(p.match < 0 ? -p.match : p.match, p.mismatch < 0 ? -p.mismatch : p.mismatch);
    const bool small = p.match > -(int64_t{1} << 20) && p.match < (int64_t{1} << 20) &&
                       p.mismatch > -(int64_t{1} << 20) && p.mismatch < (int64_t{1} << 20) &&
                       static_cast<int64_t>(rows) * (L + 2) * largest_step < (int64_t{1} << 30);
    if (small)
        fill_rows_of_length<std::true_type>(p, L, low, top, b.high, gain, reach, fixed_gain, fixed_reach);
    else
        fill_rows_of_length<std::false_type>(p, L, low, top, b.high, gain, reach, fixed_gain, fixed_reach);
    b.low = low;
}

} // namespace

void build_score_bounds(const extension_params& p, score_bounds& b, uint32_t low, uint32_t high)
{
    b.high = high;
    b.unit_length = p.unit_length;
    fill_window(p, b, low, high);
}

void extend_score_bounds(const extension_params& p, score_bounds& b, uint32_t low)
{
    if (low < b.low)
        fill_window(p, b, low, b.low);
}

#include "extension_bounds.h"

#include <algorithm>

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

enum step_kind : unsigned char { kind_match, kind_skip, kind_mismatch };

} // namespace

// The rows from high - 1 down to low, for a unit of L bases (1 to 5).
template <int L>
void fill_rows(const extension_params& p, uint32_t low, uint32_t high, int32_t* gain, int32_t* reach,
               int32_t* fixed_gain, int32_t* fixed_reach)
{
    step_kind kind[L];
    for (uint32_t e = high; e-- > low;) {
        const size_t row = static_cast<size_t>(e - low) * L;
        const size_t next_row = row + L;
        const char base = p.bases[e];
        for (int q = 0; q < L; ++q)
            kind[q] = base == p.unit[q] ? kind_match : (base == 'N' && p.skip_n) ? kind_skip : kind_mismatch;
        for (int q = 0; q < L; ++q) {
            const int nq = q + 1 == L ? 0 : q + 1;
            const int64_t step = kind[q] == kind_match ? p.match : kind[q] == kind_skip ? 0 : p.mismatch;
            fixed_gain[row + q] = gain_after(step, fixed_gain[next_row + nq]);
            fixed_reach[row + q] = reach_after(step, fixed_reach[next_row + nq]);
            if (kind[q] != kind_mismatch) {
                gain[row + q] = gain_after(step, gain[next_row + nq]);
                reach[row + q] = reach_after(step, reach[next_row + nq]);
            } else {
                // Substitution (next base, next unit base) or insertion
                // (next base, same unit base); deletion is added below.
                gain[row + q] = std::max(gain_after(step, gain[next_row + nq]), gain_after(step, gain[next_row + q]));
                reach[row + q] =
                    std::min(reach_after(step, reach[next_row + nq]), reach_after(step, reach[next_row + q]));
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
                int32_t g = gain_after(p.mismatch, gain[row + nq]);
                if (g > gain[row + q]) {
                    gain[row + q] = g;
                    changed = true;
                }
                int32_t r = reach_after(p.mismatch, reach[row + nq]);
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

void build_score_bounds(const extension_params& p, score_bounds& b, uint32_t low, uint32_t high)
{
    const int L = p.unit_length;
    const size_t rows = static_cast<size_t>(high - low) + 1;
    b.low = low;
    b.high = high;
    b.unit_length = L;
    // Every row is written below; only the row at high starts at zero.
    if (b.gain.size() < rows * L) {
        b.gain.resize(rows * L);
        b.reach.resize(rows * L);
        b.fixed_gain.resize(rows * L);
        b.fixed_reach.resize(rows * L);
    }
    int32_t* gain = b.gain.data();
    int32_t* reach = b.reach.data();
    int32_t* fixed_gain = b.fixed_gain.data();
    int32_t* fixed_reach = b.fixed_reach.data();
    const size_t last_row = (rows - 1) * L;
    for (int q = 0; q < L; ++q)
        gain[last_row + q] = reach[last_row + q] = fixed_gain[last_row + q] = fixed_reach[last_row + q] = 0;
    switch (L) {
    case 1: fill_rows<1>(p, low, high, gain, reach, fixed_gain, fixed_reach); break;
    case 2: fill_rows<2>(p, low, high, gain, reach, fixed_gain, fixed_reach); break;
    case 3: fill_rows<3>(p, low, high, gain, reach, fixed_gain, fixed_reach); break;
    case 4: fill_rows<4>(p, low, high, gain, reach, fixed_gain, fixed_reach); break;
    default: fill_rows<5>(p, low, high, gain, reach, fixed_gain, fixed_reach); break;
    }
}

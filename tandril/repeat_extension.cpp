// The extension runs the nested walks of the recursive procedure on an
// explicit stack, so no max_recursion can exhaust the call stack, and
// gives the same result while skipping work in two exact ways:
//  - a nested walk's result depends on its start score only through a few
//    comparisons with thresholds; each walk records the range of start
//    scores (and depths) for which those comparisons come out the same, and
//    a walk begun again at the same point inside that range reuses the
//    result, kept relative to the state handed in;
//  - once a candidate has done real work, score bounds over a window of
//    the record stop any walk whose score plus the most it can still gain
//    cannot pass its best: its result is already settled.
#include "repeat_extension.h"

#include "extension_bounds.h"
#include "extension_memo.h"
#include "extension_params.h"

#include <algorithm>

namespace {

constexpr uint32_t largest_window = uint32_t{1} << 19;

inline int64_t add_saturated(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline int64_t sub_saturated(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Start score s0 + (threshold - score): the start score at which a
// comparison of this score with the threshold would turn.
inline int64_t turning_start(int64_t s0, int64_t threshold, int64_t score)
{
    return add_saturated(s0, sub_saturated(threshold, score));
}

inline void advance_phase(repeat_state& s)
{
    if (++s.phase == s.unit_length)
        s.phase = 0;
}

void start_frame(walk_frame& f, const repeat_state& input, uint64_t work)
{
    f.input = input;
    f.current = input;
    f.best = input;
    f.score_low = INT64_MIN;
    f.score_high = INT64_MAX;
    f.depth_low = INT64_MIN;
    f.depth_high = INT64_MAX;
    f.work_before = work;
    f.stage = 0;
}

// Rebuilds the bounds window around the walk at end, reaching back to the
// points where alternatives of the walks on the stack will still begin.
void place_window(const extension_params& p, search_workspace& ws, uint32_t end)
{
    score_bounds& b = ws.bounds;
    uint32_t low = end;
    for (const walk_frame& f : ws.frames)
        if (f.current.end > 0)
            low = std::min(low, f.current.end - 1);
    uint32_t size = b.high > b.low ? std::min(largest_window, 2 * (b.high - b.low)) : ws.first_window;
    if (end - low > size / 2)
        low = end - std::min<uint32_t>(end, 64);
    uint64_t high = std::min<uint64_t>(p.length, static_cast<uint64_t>(std::max(low, end)) + size);
    build_score_bounds(p, b, low, static_cast<uint32_t>(high));
}

// True when the walk cannot pass its best any more; records the score
// range (and depth range) for which that conclusion holds.
inline bool settled(const extension_params& p, search_workspace& ws, walk_frame& f, const repeat_state& cur,
                    int64_t best_score, bool deep)
{
    score_bounds& b = ws.bounds;
    if (cur.end < b.low || cur.end >= b.high)
        place_window(p, ws, cur.end);
    const size_t at = static_cast<size_t>(cur.end - b.low) * b.unit_length + cur.phase;
    const int32_t gain = deep ? b.fixed_gain[at] : b.gain[at];
    if (gain == bound_saturated || cur.score + gain > best_score)
        return false;
    if (b.high < p.length) {
        // The bound covers only the window: the walk must be unable to
        // reach its end alive.
        const int32_t reach = deep ? b.fixed_reach[at] : b.reach[at];
        const int64_t margin = cur.score - p.fail - 1;
        if (margin >= reach)
            return false;
        f.score_high = std::min(f.score_high, turning_start(f.input.score, add_saturated(p.fail, reach), cur.score));
    }
    if (deep)
        f.depth_low = std::max(f.depth_low, p.max_recursion);
    return true;
}

enum walk_outcome { walk_ended, walk_branches };

// Walks the frame on from its current state until it ends or a mismatch
// branches; in the latter case current holds the state after the mismatch.
walk_outcome walk(const extension_params& p, search_workspace& ws, walk_frame& f)
{
    repeat_state cur = f.current;
    repeat_state best = f.best;
    const int64_t s0 = f.input.score;
    const bool deep = f.input.depth >= p.max_recursion;
    int64_t least_alive = INT64_MAX; // lowest score that passed the fail test
    bool deep_mismatch = false;
    walk_outcome outcome = walk_ended;
    uint64_t steps = 0;
    for (;;) {
        if (cur.end >= p.length)
            break;
        if (!(cur.score > p.fail)) {
            f.score_high = std::min(f.score_high, turning_start(s0, p.fail, cur.score));
            break;
        }
        least_alive = std::min(least_alive, cur.score);
        if (!(cur.score > best.score + p.degrade))
            break;
        if (ws.bounds_wanted && settled(p, ws, f, cur, best.score, deep))
            break;
        ++steps;
        const char expected = p.unit[cur.phase];
        const char base = p.bases[cur.end];
        if (base == expected) {
            cur.score += p.match;
            ++cur.end;
            advance_phase(cur);
        } else if (base == 'N' && p.skip_n) {
            ++cur.end;
            ++cur.skipped_n;
            advance_phase(cur);
        } else {
            cur.score += p.mismatch;
            ++cur.end;
            advance_phase(cur);
            if (deep) {
                deep_mismatch = true;
            } else if (cur.score > p.gate) {
                f.score_low = std::max(f.score_low, turning_start(s0, p.gate, cur.score));
                f.depth_high = std::min(f.depth_high, p.max_recursion - 1);
                outcome = walk_branches;
                break;
            } else {
                f.score_high = std::min(f.score_high, turning_start(s0, p.gate, cur.score));
            }
        }
        if (cur.score > best.score)
            best = cur;
    }
    if (least_alive != INT64_MAX)
        f.score_low = std::max(f.score_low, turning_start(s0, p.fail, least_alive));
    if (deep_mismatch)
        f.depth_low = std::max(f.depth_low, p.max_recursion);
    f.current = cur;
    f.best = best;
    ws.work += steps;
    return outcome;
}

// Hands an alternative's result to the frame that tried it, with the range
// of start scores and depths for which the alternative's walk holds.
void take_alternative(walk_frame& f, const repeat_state& result, const repeat_state& alternative_input,
                      int64_t score_low, int64_t score_high, int64_t depth_low, int64_t depth_high)
{
    const int64_t s0 = f.input.score;
    f.score_low = std::max(f.score_low, add_saturated(s0, sub_saturated(score_low, alternative_input.score)));
    f.score_high = std::min(f.score_high, add_saturated(s0, sub_saturated(score_high, alternative_input.score)));
    f.depth_low = std::max(f.depth_low, sub_saturated(depth_low, 1));
    f.depth_high = std::min(f.depth_high, sub_saturated(depth_high, 1));
    if (f.stage == 1 || result.score > f.choice.score)
        f.choice = result;
    if (++f.stage == 4) {
        f.choice.depth -= 1;
        f.current = f.choice;
        if (f.current.score > f.best.score)
            f.best = f.current;
        f.stage = 0;
    }
}

repeat_state alternative_of(const walk_frame& f)
{
    repeat_state a = f.current;
    if (f.stage == 1) {
        ++a.mismatches;
    } else if (f.stage == 2) {
        --a.end;
        ++a.deletions;
    } else {
        a.phase = a.phase == 0 ? a.unit_length - 1 : a.phase - 1;
        ++a.insertions;
    }
    ++a.depth;
    return a;
}

// Runs the walk of frames[0], which has just branched, to its end.
void run_nested(const extension_params& p, search_workspace& ws)
{
    std::vector<walk_frame>& frames = ws.frames;
    for (;;) {
        if (!ws.bounds_wanted && ws.work >= ws.work_before_bounds)
            ws.bounds_wanted = true;
        walk_frame& f = frames.back();
        if (f.stage != 0) {
            const repeat_state a = alternative_of(f);
            if (const walk_memo_entry* m = find_walk(ws.memo, a.end, a.phase, a.score, a.depth)) {
                repeat_state r = a;
                r.end = static_cast<uint32_t>(r.end + m->end_change);
                r.phase = m->phase;
                r.score += m->score_change;
                r.mismatches += m->mismatches;
                r.insertions += m->insertions;
                r.deletions += m->deletions;
                r.skipped_n += m->skipped_n;
                take_alternative(f, r, a, m->score_low, m->score_high, m->depth_low, m->depth_high);
                continue;
            }
            ++ws.work;
            walk_frame child;
            start_frame(child, a, ws.work);
            frames.push_back(child);
            continue;
        }
        if (walk(p, ws, f) == walk_branches) {
            f.stage = 1;
            continue;
        }
        if (frames.size() == 1)
            return;
        // A nested walk ended: it comes back as its best state when that
        // improved on the input and passes min_score, else as handed in.
        repeat_state result = f.input;
        if (f.best.score > f.input.score) {
            const int64_t turn = turning_start(f.input.score, p.min_score, f.best.score);
            if (f.best.score > p.min_score) {
                result = f.best;
                f.score_low = std::max(f.score_low, turn);
            } else {
                f.score_high = std::min(f.score_high, turn);
            }
        }
        if (ws.work - f.work_before >= ws.work_worth_storing) {
            walk_memo_entry m{};
            m.phase = result.phase;
            m.score_low = f.score_low;
            m.score_high = f.score_high;
            m.depth_low = f.depth_low;
            m.depth_high = f.depth_high;
            m.end_change = static_cast<int64_t>(result.end) - f.input.end;
            m.score_change = result.score - f.input.score;
            m.mismatches = result.mismatches - f.input.mismatches;
            m.insertions = result.insertions - f.input.insertions;
            m.deletions = result.deletions - f.input.deletions;
            m.skipped_n = result.skipped_n - f.input.skipped_n;
            store_walk(ws.memo, f.input.end, f.input.phase, m);
        }
        const repeat_state input = f.input;
        const int64_t low = f.score_low, high = f.score_high, dlow = f.depth_low, dhigh = f.depth_high;
        frames.pop_back();
        take_alternative(frames.back(), result, input, low, high, dlow, dhigh);
    }
}

int finish(const extension_params& p, const walk_frame& top, repeat_state& state)
{
    if (top.best.score > p.min_score) {
        state = top.best;
        return 1;
    }
    return 0;
}

} // namespace

int extend_repeat(const sequence_record& record, repeat_state& state, const settings& values,
                  search_workspace& ws)
{
    const extension_params p = make_extension_params(record, state, values);
    walk_frame top;
    start_frame(top, state, 0);
    ws.work = 0;
    ws.bounds_wanted = false;
    if (walk(p, ws, top) == walk_ended)
        return finish(p, top, state);
    // The candidate branches: a new candidate for the table and the bounds.
    clear_walk_memo(ws.memo);
    ws.bounds.low = ws.bounds.high = 0;
    ws.frames.clear();
    top.stage = 1;
    ws.frames.push_back(top);
    run_nested(p, ws);
    return finish(p, ws.frames.front(), state);
}

int extend_repeat(const sequence_record& record, repeat_state& state, const settings& values)
{
    search_workspace ws;
    return extend_repeat(record, state, values, ws);
}

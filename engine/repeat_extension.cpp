// The extension runs the nested walks of the recursive procedure on an
// explicit stack, so no max_recursion can exhaust the call stack, and
// gives the same result while skipping work in two exact ways:
//  - where a walk sets a new best (its start, or where it resumes after a
//    branching) the rest of the walk depends only on that point's end,
//    phase, depth and score, and on the score only through a few
//    comparisons with thresholds.  Each walk records the range of score
//    (and depth) shifts for which those comparisons come out the same, and
//    the result from the point, kept relative to it, is reused by any walk
//    that reaches the same point inside that range;
//  - once a candidate has done real work, score bounds over a window of
//    the sequence stop any walk whose score plus the most it can still gain
//    cannot pass its best: its result is already settled.
#include "engine/repeat_extension.h"

#include "engine/extension_bounds.h"
#include "engine/extension_memo.h"
#include "engine/extension_params.h"
#include "engine/fixed_tracks.h"
#include "engine/small_extension.h"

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

// A comparison "score > threshold" that held allows shifts above
// threshold - score; one that failed allows shifts up to it.
inline void held_above(shift_range& r, int64_t threshold, int64_t score)
{
    r.low = std::max(r.low, sub_saturated(threshold, score));
}

inline void failed_above(shift_range& r, int64_t threshold, int64_t score)
{
    r.high = std::min(r.high, sub_saturated(threshold, score));
}

inline void intersect(shift_range& r, const shift_range& o)
{
    r.low = std::max(r.low, o.low);
    r.high = std::min(r.high, o.high);
    r.depth_low = std::max(r.depth_low, o.depth_low);
    r.depth_high = std::min(r.depth_high, o.depth_high);
}

// The range of a table entry, seen as shifts of the state it was found for.
inline shift_range shifts_of(const walk_memo_entry& m, const repeat_state& s)
{
    shift_range r;
    r.low = sub_saturated(m.score_low, s.score);
    r.high = sub_saturated(m.score_high, s.score);
    r.depth_low = sub_saturated(m.depth_low, s.depth);
    r.depth_high = sub_saturated(m.depth_high, s.depth);
    return r;
}

inline repeat_state best_after(const repeat_state& s, const walk_memo_entry& m)
{
    repeat_state r = s;
    r.end = static_cast<uint32_t>(r.end + m.end_change);
    r.phase = m.phase;
    r.score += m.score_change;
    r.mismatches += m.mismatches;
    r.insertions += m.insertions;
    r.deletions += m.deletions;
    r.skipped_n += m.skipped_n;
    return r;
}

inline void advance_phase(repeat_state& s)
{
    if (++s.phase == s.unit_length)
        s.phase = 0;
}

void start_frame(search_workspace& ws, walk_frame& f, const repeat_state& input)
{
    f.input = input;
    f.current = input;
    f.best = input;
    f.since_point = shift_range{};
    f.segment = segment_scores{input};
    f.first_point = ws.points.size();
    f.stage = stage_walking;
    f.settled = false;
    f.ending = ending_free;
    ws.points.push_back(reuse_point{input, shift_range{}, segment_scores{}, true});
}

// Moves the unit's bounds window to the walk at end.  Below the window it
// grows downward, keeping its rows, while the whole stays within the
// largest window; otherwise it is rebuilt around end, reaching back to the
// points where alternatives of the walks on the stack will still begin,
// and with grow ahead twice as far as before.  A window rebuilt elsewhere
// starts small again: what a walk needs far ahead there is rarely what was
// needed here.
void place_window(const extension_params& p, search_workspace& ws, uint32_t end, bool grow, bool to_end = false)
{
    bounds_window& w = *ws.bounds.window;
    if (!grow && w.high != 0 && end < w.low) {
        const uint32_t below = std::max<uint32_t>(64, w.high - w.low);
        const uint32_t low = end - std::min(end, below);
        if (w.high - low <= largest_window) {
            extend_score_bounds(p, ws.bounds, low);
            return;
        }
    }
    if (to_end)
        w.size = largest_window;
    else if (w.size == 0 || !grow)
        w.size = std::max<uint32_t>(1, ws.first_window);
    else
        w.size = std::min(largest_window, 2 * w.size);
    uint32_t low = end;
    for (size_t i = 0; i < ws.depth; ++i)
        if (ws.frames[i].current.end > 0)
            low = std::min(low, ws.frames[i].current.end - 1);
    if (end - low > w.size / 2)
        low = end - std::min<uint32_t>(end, 64);
    const uint64_t high = std::min<uint64_t>(p.length, static_cast<uint64_t>(end) + w.size);
    build_score_bounds(p, ws.bounds, low, static_cast<uint32_t>(high));
}

// How far a walk's score lies above the lowest score that it, or any walk
// nested in it, can step from while its best stays (levels: how deep walks
// may still nest in it).  The degrade bound of its best ends it as a fail
// score would; a nested walk starts at most a mismatch below that and has
// the degrade bound of its own best, and so on at every level.  The floor
// moves with the walk's scores, so the margin holds for every shift of
// them, at this depth and deeper.  The walk has passed the degrade test,
// so the margin is never negative.
inline int64_t degrade_margin(const extension_params& p, int64_t score, int64_t best_score, int64_t levels)
{
    int64_t falls, slips, floor = best_score;
    if (__builtin_mul_overflow(levels + 1, p.degrade, &falls) || __builtin_mul_overflow(levels, p.mismatch, &slips))
        return INT64_MAX;
    floor = add_saturated(add_saturated(floor, falls), slips);
    return sub_saturated(score, floor) - 1;
}

// True when the walk cannot pass its best any more; records the shifts
// for which that conclusion holds.
inline bool settled_by_bounds(const extension_params& p, search_workspace& ws, walk_frame& f,
                              const repeat_state& cur, int64_t best_score, bool deep)
{
    // A walk whose next base matches gains at least the match score: no
    // bound is needed to see that it goes on.
    if (p.bases[cur.end] == p.unit[cur.phase] && cur.score + p.match > best_score)
        return false;
    const bounds_window& w = *ws.bounds.window;
    if (cur.end < w.low || cur.end >= w.high)
        place_window(p, ws, cur.end, false);
    for (;;) {
        const bounds_row row = bounds_at(p, ws.bounds, cur.end, cur.phase);
        const int32_t gain = deep ? row.fixed_gain : row.gain;
        if (gain == bound_saturated || cur.score + gain > best_score)
            return false;
        if (w.high < p.length) {
            // The bound covers only the window: the walk must be unable to
            // reach its end alive, with a score margin above fail_score
            // below the least that gets there.  If it could, a window
            // reaching further ahead may still settle it.
            const int32_t reach = deep ? row.fixed_reach : row.reach;
            const int64_t margin = cur.score - p.fail - 1;
            const int64_t levels = deep ? 0 : p.max_recursion - f.input.depth;
            const int64_t over_degrade = degrade_margin(p, cur.score, best_score, levels);
            if (over_degrade < reach) {
                // Its best cannot change inside the window, so the degrade
                // bounds end it and its nested walks there whatever the
                // score, at this depth or deeper.
                f.since_point.depth_low = std::max<int64_t>(f.since_point.depth_low, 0);
            } else if (margin >= reach) {
                if (w.size == largest_window)
                    return false;
                // A margin larger than the fall of a mismatch at every base
                // left lets the walk reach the end of the bases whatever
                // they hold: only a window to the end can settle it.
                const int64_t least_margin = std::min(margin, over_degrade);
                const bool to_end =
                    p.mismatch < 0 && least_margin / -p.mismatch >= static_cast<int64_t>(p.length - cur.end);
                place_window(p, ws, cur.end, true, to_end);
                continue;
            } else {
                failed_above(f.since_point, add_saturated(p.fail, reach), cur.score);
            }
        } else {
            ws.reached_end = true; // settled because the bases end at the window's end
        }
        if (deep)
            f.since_point.depth_low = std::max(f.since_point.depth_low, p.max_recursion - f.input.depth);
        return true;
    }
}

// What a walk that can no longer branch does from here, told from its
// track: once it would fall to its end (fail score, degrade bound or the
// end of the bases) before rising above its best, its result is settled.
// A fall by the fail score alone holds only for score shifts that keep it.
struct track_walk {
    bool on = false;
    int track = 0;
    int64_t offset = 0;     // running sum of the track minus the walk's score
    uint32_t rises_at = 0;  // the walk sets a new best here, without ending before
    int64_t score_there = 0; // its score there
    int64_t least = 0;       // its lowest score on the way
    bool may_jump = false;   // no unit base is N, so only N bases are stepped over with no score
};

// Walks far enough apart are taken in one move.
constexpr uint32_t shortest_jump = 16;

enum track_verdict { track_unknown, track_settled, track_goes_on };

// A walk that can no longer branch, told from the bounds window where it
// already covers the walk (the window is not moved for it): settled when
// its fixed path gains too little and cannot leave the window alive, on
// when that path gains enough within the window.
track_verdict fixed_by_window(const extension_params& p, search_workspace& ws, walk_frame& f,
                              const repeat_state& cur, int64_t best_score)
{
    const bounds_window& w = *ws.bounds.window;
    if (cur.end < w.low || cur.end >= w.high)
        return track_unknown;
    const bounds_row row = bounds_at(p, ws.bounds, cur.end, cur.phase);
    const int32_t gain = row.fixed_gain;
    if (gain == bound_saturated)
        return track_unknown;
    if (cur.score + gain > best_score)
        return track_goes_on;
    if (w.high < p.length) {
        const int32_t reach = row.fixed_reach;
        if (degrade_margin(p, cur.score, best_score, 0) >= reach) {
            if (cur.score - p.fail - 1 >= reach)
                return track_unknown;
            failed_above(f.since_point, add_saturated(p.fail, reach), cur.score);
        }
    } else {
        ws.reached_end = true;
    }
    f.since_point.depth_low = std::max(f.since_point.depth_low, p.max_recursion - f.input.depth);
    return track_settled;
}

track_verdict settled_on_track(const extension_params& p, search_workspace& ws, walk_frame& f, track_walk& w,
                               const repeat_state& cur, int64_t best_score)
{
    fixed_tracks& t = ws.tracks;
    if (cur.end - t.anchor >= track_span)
        return track_unknown;
    if (!w.on) {
        w.track = track_of(t, cur.end, cur.phase);
        w.offset = track_sum_at(p, t, w.track, cur.end) - cur.score;
        w.on = true;
        w.may_jump = std::find(p.unit, p.unit + p.unit_length, 'N') == p.unit + p.unit_length;
    }
    const int64_t sum = cur.score + w.offset;
    const int64_t below_best = best_score - cur.score;
    const int64_t fall = std::max(sub_saturated(p.fail, cur.score), add_saturated(below_best, p.degrade));
    const track_exit e = first_exit(p, t, w.track, cur.end, sum, add_saturated(sum, fall), add_saturated(sum, below_best));
    if (!e.known)
        return track_unknown;
    if (!e.rose && e.to == p.length)
        ws.reached_end = true; // settled because the bases end there
    if (e.rose) {
        w.rises_at = e.to;
        w.score_there = e.sum - w.offset;
        w.least = e.least == INT64_MAX ? w.score_there : e.least - w.offset;
        return track_goes_on;
    }
    const int64_t score_there = e.sum - w.offset;
    if (e.to < p.length && score_there > add_saturated(best_score, p.degrade))
        failed_above(f.since_point, p.fail, score_there);
    f.since_point.depth_low = std::max(f.since_point.depth_low, p.max_recursion - f.input.depth);
    return track_settled;
}

enum walk_outcome { walk_ended, walk_branches, walk_paused };

// Walks the frame on from its current state until it ends or a mismatch
// branches; in the latter case current holds the state after the mismatch.
// keep_segment: the walk's reuse points may be stored, so its segment
// scores are kept (the outermost walk's never are).  After step_limit
// steps the walk pauses before its next tests: called again, it goes on
// as if it had not stopped.
template <bool keep_segment>
walk_outcome walk(const extension_params& p, search_workspace& ws, walk_frame& f,
                  uint64_t step_limit = UINT64_MAX)
{
    repeat_state cur = f.current;
    repeat_state best = f.best;
    const bool deep = f.input.depth >= p.max_recursion;
    int64_t least_alive = INT64_MAX; // lowest score that passed the fail test
    bool deep_mismatch = false;
    walk_outcome outcome = walk_ended;
    uint64_t steps = 0;
    shift_range& r = f.since_point;
    segment_scores seg = f.segment;
    walk_ending ending = ending_free;
    track_walk on_track;
    for (;;) {
        if (steps >= step_limit) {
            outcome = walk_paused;
            break;
        }
        if (cur.end >= p.length) {
            ws.reached_end = true;
            break;
        }
        if (!(cur.score > p.fail)) {
            failed_above(r, p.fail, cur.score);
            break;
        }
        least_alive = std::min(least_alive, cur.score);
        if (keep_segment)
            seg.least = std::min(seg.least, cur.score);
        if (!(cur.score > best.score + p.degrade)) {
            ending = ending_by_best;
            break;
        }
        if (ws.bounds_wanted) {
            track_verdict verdict = track_unknown;
            if (deep) {
                if ((on_track.on && cur.end < on_track.rises_at) || cur.score >= best.score) {
                    // At its best the walk cannot be settled: its next match gains.
                    verdict = track_goes_on;
                } else if ((verdict = fixed_by_window(p, ws, f, cur, best.score)) == track_unknown) {
                    verdict = settled_on_track(p, ws, f, on_track, cur, best.score);
                    if (verdict == track_goes_on && on_track.may_jump &&
                        on_track.rises_at - cur.end >= shortest_jump) {
                        // Nothing ends the walk or raises its best before
                        // rises_at: arrive there at once, with the N bases
                        // on the way stepped over.
                        const uint32_t from = cur.end, to = on_track.rises_at;
                        if (p.skip_n)
                            cur.skipped_n += std::count(p.bases + from, p.bases + to, 'N');
                        cur.phase = static_cast<int32_t>((cur.phase + (to - from) % cur.unit_length) % cur.unit_length);
                        cur.end = to;
                        cur.score = on_track.score_there;
                        least_alive = std::min(least_alive, on_track.least);
                        seg.least = std::min(seg.least, on_track.least);
                        deep_mismatch = true;
                        steps += to - from;
                        best = cur;
                        seg.best = cur;
                        seg.least_to_best = seg.least;
                        continue;
                    }
                }
            }
            if (verdict == track_settled ||
                (verdict == track_unknown && settled_by_bounds(p, ws, f, cur, best.score, deep))) {
                ending = ending_by_best;
                break;
            }
        }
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
                held_above(r, p.gate, cur.score);
                r.depth_high = std::min(r.depth_high, p.max_recursion - 1 - f.input.depth);
                outcome = walk_branches;
                break;
            } else {
                failed_above(r, p.gate, cur.score);
            }
        }
        if (cur.score > best.score)
            best = cur;
        if (keep_segment && cur.score > seg.best.score) {
            seg.best = cur;
            seg.least_to_best = seg.least;
        }
    }
    if (least_alive != INT64_MAX)
        held_above(r, p.fail, least_alive);
    if (deep_mismatch)
        r.depth_low = std::max(r.depth_low, p.max_recursion - f.input.depth);
    f.current = cur;
    f.best = best;
    f.segment = seg;
    f.ending = ending;
    ws.work += steps;
    return outcome;
}

// Whether the rest of a fresh walk from x, as the table keeps it, is also
// the rest of a walk that reaches x with a best of best_score: the same
// when it does not rise above best_score (whether it goes on or not), and
// when it does, as long as nothing on the way falls to the degrade bound
// of the higher best.
inline bool rest_holds(const extension_params& p, const walk_memo_entry& m, const repeat_state& x,
                       int64_t best_score)
{
    if (add_saturated(x.score, m.score_change) <= best_score)
        return true;
    return m.least_change == no_least_change ||
           add_saturated(x.score, m.least_change) > add_saturated(best_score, p.degrade);
}

inline void met_state(segment_scores& seg, const repeat_state& s)
{
    if (s.score > seg.best.score) {
        seg.best = s;
        seg.least_to_best = seg.least;
    }
}

// After the three alternatives: the choice becomes the current state, and
// a reuse point: the rest of the walk from it may be known.
void resume_after_branching(const extension_params& p, search_workspace& ws, walk_frame& f)
{
    // The substitution comes back unimproved as the state right after the
    // mismatch; any other choice rose above it.
    const bool improved = f.choice.score > f.current.score;
    f.choice.depth -= 1;
    f.current = f.choice;
    f.stage = stage_walking;
    const repeat_state& x = f.current;
    const bool leading = x.score > f.best.score;
    if (!leading && ws.work < ws.work_before_midway) {
        // Not a reuse point yet: the walk goes on within its segment.
        met_state(f.segment, x);
        return;
    }
    const walk_memo_entry* m = find_walk(ws.memo, x.end, x.phase, x.score, x.depth);
    if (m && rest_holds(p, *m, x, f.best.score)) {
        intersect(f.since_point, shifts_of(*m, x));
        met_state(f.segment, x);
        if (x.score > f.best.score)
            f.best = x;
        f.rest_best = best_after(x, *m);
        f.rest_least = m->least_change == no_least_change ? INT64_MAX : add_saturated(x.score, m->least_change);
        if (f.rest_best.score > f.best.score)
            f.best = f.rest_best;
        f.ending = ending_by_table;
        f.settled = true;
        return;
    }
    if (leading)
        f.best = x;
    // The outermost walk's points are never stored (nothing reuses the
    // candidate's own rest), and past the limit no new point is made: the
    // walk's decisions then count for its last point, whose stored rest
    // stays exact, and only the reuse of the rest from here is lost.
    // Nor is one made where a walk at the last depth that branches resumes
    // below its best at the best of a fixed-path alternative, once such
    // points are seen to be seldom met again: the walks that take rests
    // again mostly begin right after a mismatch (as the substitution comes
    // back unimproved).  Under mild mismatch scores on the whole lambda
    // genome they were two thirds of all rests stored, 3 % of them ever
    // taken, and they pushed out of the full table the rests that are; on
    // its first 30 kb, fewer than the trial, half of them are taken.
    const bool seldom = improved && !leading && f.input.depth + 1 == p.max_recursion;
    const walk_memo& memo = ws.memo;
    const bool seldom_unmade = seldom && memo.seldom_stored >= ws.seldom_trial &&
                               memo.seldom_found * seldom_stored_per_found < memo.seldom_stored;
    if (&f == &ws.frames.front() || ws.points.size() >= ws.points_limit || seldom_unmade) {
        met_state(f.segment, x);
        return;
    }
    reuse_point& last = ws.points.back();
    last.until_next = f.since_point;
    last.segment = f.segment;
    f.since_point = shift_range{};
    f.segment = segment_scores{x};
    ws.points.push_back(reuse_point{x, shift_range{}, segment_scores{}, leading, seldom});
}

// Hands an alternative's result to the frame that tried it, with the
// shifts for which the alternative's walk holds.
void take_alternative(const extension_params& p, search_workspace& ws, walk_frame& f, const repeat_state& result,
                      const shift_range& shifts)
{
    intersect(f.since_point, shifts);
    if (f.stage == stage_substitution || result.score > f.choice.score)
        f.choice = result;
    if (f.stage == stage_insertion)
        resume_after_branching(p, ws, f);
    else
        f.stage = static_cast<walk_stage>(f.stage + 1);
}

repeat_state alternative_of(const walk_frame& f)
{
    repeat_state a = f.current;
    if (f.stage == stage_substitution) {
        ++a.mismatches;
    } else if (f.stage == stage_deletion) {
        --a.end;
        ++a.deletions;
    } else {
        a.phase = a.phase == 0 ? a.unit_length - 1 : a.phase - 1;
        ++a.insertions;
    }
    ++a.depth;
    return a;
}

// A nested walk comes back as its best state when that improved on the
// state handed in and passes min_score, else as handed in.
repeat_state nested_result(const extension_params& p, const repeat_state& input, const repeat_state& best,
                           shift_range& shifts)
{
    if (!(best.score > input.score))
        return input;
    if (best.score > p.min_score) {
        held_above(shifts, p.min_score, best.score);
        return best;
    }
    failed_above(shifts, p.min_score, best.score);
    return input;
}

// Keeps the rest of a walk from a reuse point: its best state relative to
// the point, for the point's scores and depths that the shifts allow.
inline int32_t clamped_depth(int64_t d)
{
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

void store_rest(search_workspace& ws, const repeat_state& s, const repeat_state& best, const shift_range& rest,
                int64_t least, bool leading, bool seldom = false)
{
    walk_memo_entry m{};
    m.leading = leading;
    m.seldom = seldom;
    m.least_change = best.score == s.score || least == INT64_MAX ? no_least_change : sub_saturated(least, s.score);
    m.phase = static_cast<int8_t>(best.phase);
    m.score_low = add_saturated(s.score, rest.low);
    m.score_high = add_saturated(s.score, rest.high);
    m.depth_low = clamped_depth(add_saturated(s.depth, rest.depth_low));
    m.depth_high = clamped_depth(add_saturated(s.depth, rest.depth_high));
    m.score_change = best.score - s.score;
    const int64_t changes[] = {static_cast<int64_t>(best.end) - s.end, best.mismatches - s.mismatches,
                               best.insertions - s.insertions, best.deletions - s.deletions,
                               best.skipped_n - s.skipped_n};
    for (const int64_t c : changes)
        if (c < 0 || c > int64_t{UINT32_MAX})
            return;
    m.end_change = static_cast<uint32_t>(changes[0]);
    m.mismatches = static_cast<uint32_t>(changes[1]);
    m.insertions = static_cast<uint32_t>(changes[2]);
    m.deletions = static_cast<uint32_t>(changes[3]);
    m.skipped_n = static_cast<uint32_t>(changes[4]);
    // Walks still to come begin at a frame's current end on the stack or
    // one before it (a deletion), and each frame began at most one before
    // the current end of the frame below it.
    const uint32_t top_end = ws.depth > 0 ? ws.frames[0].current.end : s.end;
    const uint64_t behind = static_cast<uint64_t>(ws.depth) + 1;
    const uint32_t needed_from = top_end > behind ? static_cast<uint32_t>(top_end - behind) : 0;
    store_walk(ws.memo, s.end, s.phase, m, needed_from);
}

// The walk of the frame on top has ended: its reuse points go into the
// table, each with the result of a fresh walk from it and the shifts that
// the rest of the walk from it assumed.  A fresh walk from a point takes
// the same path; it has its own best, the first state of highest score
// from the point on.  Where the walk ended by a test against its best, or
// took its rest from the table, a lower best may change where the fresh
// walk ends; such points are kept only when the fresh walk's best is the
// same.  Returns the shifts for the whole walk.
shift_range close_frame(const extension_params& p, search_workspace& ws, const walk_frame& f)
{
    shift_range rest = f.since_point;
    const size_t last = ws.points.size();
    segment_scores from{}; // the states met from point i on (not the rest taken from the table)
    for (size_t i = last; i-- > f.first_point;) {
        const reuse_point& point = ws.points[i];
        const segment_scores& seg = i + 1 == last ? f.segment : point.segment;
        intersect(rest, point.until_next);
        if (i + 1 == last || seg.best.score >= from.best.score) {
            from.best = seg.best;
            from.least_to_best = seg.least_to_best;
            from.least = i + 1 == last ? seg.least : std::min(seg.least, from.least);
        } else {
            from.least_to_best = std::min(seg.least, from.least_to_best);
            from.least = std::min(seg.least, from.least);
        }
        if (f.ending == ending_by_table && f.rest_best.score > from.best.score) {
            // The fresh walk reaches the rest's best unless its own best
            // stops it by the degrade bound on the way there.
            if (f.rest_least != INT64_MAX && !(f.rest_least > add_saturated(from.best.score, p.degrade)))
                continue;
            store_rest(ws, point.state, f.rest_best, rest, std::min(from.least, f.rest_least), point.leading,
                       point.seldom);
            continue;
        }
        if (f.ending == ending_by_best && from.best.score != f.best.score)
            continue;
        store_rest(ws, point.state, from.best, rest, from.least_to_best, point.leading, point.seldom);
    }
    ws.points.resize(f.first_point);
    return rest;
}

// An alternative whose walk the table knows: its result goes to the frame
// that tried it.
bool take_known_alternative(const extension_params& p, search_workspace& ws, walk_frame& f, const repeat_state& a)
{
    const walk_memo_entry* m = find_walk(ws.memo, a.end, a.phase, a.score, a.depth);
    if (!m)
        return false;
    shift_range shifts = shifts_of(*m, a);
    const repeat_state result = nested_result(p, a, best_after(a, *m), shifts);
    take_alternative(p, ws, f, result, shifts);
    return true;
}

// The deletion and the insertion tried at a mismatch replace the choice
// in hand only by rising above it.  One whose walk, by the bounds where it
// begins, cannot rise that far (and cannot leave the window alive) leaves
// the choice as it is and need not be walked; shifts gets the score shifts
// for which that holds.
bool cannot_beat_choice(const extension_params& p, search_workspace& ws, const walk_frame& f, const repeat_state& a,
                        shift_range& shifts)
{
    if (!ws.bounds_wanted || f.stage == stage_substitution)
        return false;
    const bounds_window& w = *ws.bounds.window;
    if (a.end < w.low || a.end >= w.high)
        return false;
    const bounds_row row = bounds_at(p, ws.bounds, a.end, a.phase);
    if (row.gain == bound_saturated || add_saturated(a.score, row.gain) > f.choice.score)
        return false;
    shifts = shift_range{};
    if (w.high < p.length) {
        if (a.score - p.fail - 1 >= row.reach)
            return false;
        failed_above(shifts, add_saturated(p.fail, row.reach), a.score);
    } else {
        ws.reached_end = true; // the window ends with the bases
    }
    return true;
}

// Runs the walk of frames[0], which has just branched, to its end.
void run_nested(const extension_params& p, search_workspace& ws)
{
    std::vector<walk_frame>& frames = ws.frames;
    size_t& depth = ws.depth; // frames[0] to frames[depth - 1] are on the stack
    for (;;) {
        if (!ws.bounds_wanted && ws.work >= ws.work_before_bounds)
            ws.bounds_wanted = true;
        walk_frame& f = frames[depth - 1];
        if (f.stage != stage_walking) {
            const repeat_state a = alternative_of(f);
            shift_range unbeaten;
            if (cannot_beat_choice(p, ws, f, a, unbeaten)) {
                take_alternative(p, ws, f, a, unbeaten);
                continue;
            }
            // An alternative at the full depth cannot branch, and nearly
            // all of them end within a few steps, seldom at a point the
            // table knows: such a walk is looked up only once it has
            // gone on for as long as a walk worth storing.
            const bool deep = a.depth >= p.max_recursion;
            if (!deep && take_known_alternative(p, ws, f, a))
                continue;
            // Most alternatives end without branching: walk them first in
            // a frame of their own that never goes on the stack.
            ++ws.work;
            const uint64_t work_before = ws.work;
            walk_frame& leaf = ws.leaf;
            leaf.input = leaf.current = leaf.best = a;
            leaf.since_point = shift_range{};
            leaf.segment = segment_scores{a};
            leaf.stage = stage_walking;
            leaf.settled = false;
            walk_outcome outcome = walk<true>(p, ws, leaf, deep ? ws.work_worth_storing : UINT64_MAX);
            if (outcome == walk_paused) {
                if (take_known_alternative(p, ws, f, a))
                    continue;
                outcome = walk<true>(p, ws, leaf);
            }
            if (outcome == walk_ended) {
                if (ws.work - work_before >= ws.work_worth_storing)
                    store_rest(ws, a, leaf.best, leaf.since_point, leaf.segment.least_to_best, true);
                shift_range shifts = leaf.since_point;
                const repeat_state result = nested_result(p, a, leaf.best, shifts);
                take_alternative(p, ws, f, result, shifts);
                continue;
            }
            if (depth == frames.size())
                frames.emplace_back();
            walk_frame& child = frames[depth++];
            start_frame(ws, child, a);
            child.current = ws.leaf.current;
            child.best = ws.leaf.best;
            child.since_point = ws.leaf.since_point;
            child.segment = ws.leaf.segment;
            child.stage = stage_substitution;
            continue;
        }
        if (!f.settled && (depth == 1 ? walk<false>(p, ws, f) : walk<true>(p, ws, f)) == walk_branches) {
            f.stage = stage_substitution;
            continue;
        }
        if (depth == 1)
            return;
        shift_range shifts = close_frame(p, ws, f);
        const repeat_state result = nested_result(p, f.input, f.best, shifts);
        --depth;
        take_alternative(p, ws, frames[depth - 1], result, shifts);
    }
}

} // namespace

int extend_repeat(const base_sequence& sequence, repeat_state& state, const search_params& search,
                  search_workspace& ws)
{
    const extension_params p = make_extension_params(sequence, state, search);
    walk_frame top;
    top.input = top.current = top.best = state;
    top.segment = segment_scores{state};
    top.stage = stage_walking;
    top.settled = false;
    ws.work = 0;
    ws.bounds_wanted = false;
    if (walk<false>(p, ws, top) == walk_ended) {
        if (top.best.score > p.min_score) {
            state = top.best;
            return 1;
        }
        return 0;
    }
    // The candidate branches.  Most such candidates end after a few
    // steps, and the plain procedure settles them at once.
    if (ws.small_budget > 0 && small_may_settle(p, top.current, ws.small_mismatches)) {
        const small_outcome small = extend_small(p, state, top.current, top.best, ws.small_budget, ws.reached_end);
        if (small != small_too_long)
            return small == small_found ? 1 : 0;
    }
    // A new candidate for the table and the bounds.
    clear_walk_memo(ws.memo);
    choose_bounds_unit(p, ws.bounds);
    reset_fixed_tracks(ws.tracks, p, state.start);
    ws.depth = 1;
    if (ws.frames.empty())
        ws.frames.emplace_back();
    ws.points.clear();
    walk_frame& nested_top = ws.frames[0];
    start_frame(ws, nested_top, state);
    nested_top.current = top.current;
    nested_top.best = top.best;
    nested_top.since_point = top.since_point;
    nested_top.segment = top.segment;
    nested_top.stage = stage_substitution;
    run_nested(p, ws);
    finish_walk_memo(ws.memo);
    const walk_frame& done = ws.frames.front();
    ws.points.clear();
    if (done.best.score > p.min_score) {
        state = done.best;
        return 1;
    }
    return 0;
}

int extend_repeat(const base_sequence& sequence, repeat_state& state, const search_params& search)
{
    search_workspace ws;
    return extend_repeat(sequence, state, search, ws);
}

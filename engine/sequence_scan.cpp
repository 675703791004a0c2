#include "engine/sequence_scan.h"

#include "engine/extension_bounds.h"
#include "engine/repeat_extension.h"
#include "engine/scan_prefilter.h"

#include <algorithm>

namespace {

// The error-rate filter: the errors on the way to the best state against
// the allowed number, rounded to the nearest whole error (halves upward).
bool too_many_errors(const repeat_state& s, const search_params& search)
{
    if (search.errors_per_100 < 0)
        return false;
    int64_t span = static_cast<int64_t>(s.end) - s.start;
    int64_t allowed = (span * search.errors_per_100 + 50) / 100;
    return s.mismatches + s.insertions + s.deletions + s.skipped_n > allowed;
}

// Within a run of N every first unit holds an N, and within a run of one
// base longer than the longest unit every first unit of 2 or more bases is
// that base repeated: no candidate there is extended.  Returns the first
// start from start on, below stop, that is not such a start.
uint64_t past_trivial_starts(const base_sequence& sequence, const search_params& search, uint64_t start,
                             uint64_t stop)
{
    const char* bases = sequence.bases;
    const uint64_t length = sequence.length;
    if (start >= length)
        return start;
    const char first = bases[start];
    uint64_t end = start + 1;
    while (end < length && end < stop + uint64_t{5} && bases[end] == first)
        ++end;
    if (first == 'N')
        return std::min(end, stop);
    const uint64_t longest = static_cast<uint64_t>(std::max(1, std::min(5, search.max_unit)));
    if (search.min_unit < 2 || end - start <= longest)
        return start;
    // Starts s with s + longest <= end hold their longest first unit inside the run.
    return std::min(end - longest + 1, stop);
}

// Score bounds are kept from one candidate to the next only while the scan
// of one sequence runs; whatever the workspace held before is dropped.
struct bounds_kept_for_scan {
    score_bounds& bounds;
    explicit bounds_kept_for_scan(score_bounds& b) : bounds(b)
    {
        forget_score_bounds(bounds);
        bounds.keep = true;
    }
    ~bounds_kept_for_scan()
    {
        bounds.keep = false;
        give_back_bounds_room(bounds);
    }
    bounds_kept_for_scan(const bounds_kept_for_scan&) = delete;
    bounds_kept_for_scan& operator=(const bounds_kept_for_scan&) = delete;
};

} // namespace

int is_trivial_unit(const base_sequence& sequence, const repeat_state& s)
{
    const char* unit = sequence.bases + s.start;
    for (int i = 0; i < s.unit_length; ++i)
        if (unit[i] == 'N')
            return 1;
    if (s.unit_length == 1)
        return 0;
    for (int i = 1; i < s.unit_length; ++i)
        if (unit[i] != unit[0])
            return 0;
    return 1;
}

void cut_partial_unit(const base_sequence& sequence, repeat_state& s, int64_t& length, int64_t match_score)
{
    if (s.unit_length <= 1)
        return;
    int64_t remainder = length % s.unit_length;
    if (remainder == 0)
        return;
    s.end -= static_cast<uint32_t>(remainder);
    length -= remainder;
    for (int64_t i = 0; i < remainder; ++i)
        if (sequence.bases[s.start + i] == sequence.bases[s.end + i])
            s.score -= match_score;
}

uint64_t scan_starts(const base_sequence& sequence, const search_params& search, uint64_t from, uint64_t stop,
                     search_workspace& workspace, std::vector<found_repeat>& found, std::vector<repeat_jump>* jumps,
                     std::vector<accepted_repeat>* accepted)
{
    repeat_state state;
    uint64_t length = sequence.length;
    if (stop > length + 1)
        stop = length + 1;
    if (from >= stop)
        return from;
    if (!workspace.prefilter_known || !(workspace.prefilter_made_for == search)) {
        workspace.prefilter = make_scan_prefilter(search);
        workspace.prefilter_made_for = search;
        workspace.prefilter_known = true;
    }
    scan_prefilter& prefilter = workspace.prefilter;
    start_scan(prefilter);
    const bounds_kept_for_scan kept(workspace.bounds);
    uint64_t next = from;
    for (;;) {
        // Starts at which every candidate is rejected are passed over; the
        // scan goes on from each of them to the next start anyway.
        next = next_candidate_start(sequence, next, stop, prefilter);
        if (prefilter.passed_near_end) {
            workspace.reached_end = true;
            prefilter.passed_near_end = false;
        }
        if (next >= stop)
            return next;
        const uint64_t past = past_trivial_starts(sequence, search, next, stop);
        if (past > next) {
            next = past;
            if (next >= stop)
                return next;
            continue;
        }
        state.start = static_cast<uint32_t>(next);
        int accepted_here = 0;
        for (int unit = search.min_unit; unit <= search.max_unit && !accepted_here; ++unit) {
            // A first unit that reaches past the last base is passed over.
            if (static_cast<uint64_t>(state.start) + static_cast<uint64_t>(unit) > length) {
                workspace.reached_end = true;
                continue;
            }
            // What the block test settled is not tested again.
            const block_verdict block = block_answer(prefilter, state.start, unit);
            if (block == block_rejected)
                continue;
            if (block == block_rejected_near_end) {
                workspace.reached_end = true;
                continue;
            }
            if (block == block_untested && !may_be_found(sequence, state.start, unit, prefilter.by_unit[unit])) {
                // Rejected for want of bases, the end of the sequence decided.
                if (static_cast<uint64_t>(state.start) + unit + prefilter.by_unit[unit].leading_bases > length)
                    workspace.reached_end = true;
                continue;
            }
            state.unit_length = unit;
            if (is_trivial_unit(sequence, state))
                continue;
            bool end_decided = false;
            if (block != block_settled &&
                !survives_first_mismatch(sequence, state.start, unit, prefilter.by_unit[unit], end_decided)) {
                if (end_decided)
                    workspace.reached_end = true;
                continue;
            }
            state.score = rule_for_unit(search, unit).start_score;
            state.phase = 0;
            state.end = state.start + static_cast<uint32_t>(unit);
            state.insertions = state.deletions = state.mismatches = state.skipped_n = 0;
            accepted_here = extend_repeat(sequence, state, search, workspace);
            if (accepted_here && too_many_errors(state, search))
                accepted_here = 0;
        }
        if (accepted_here) {
            const repeat_state handed_over = state;
            int reported = 0;
            if (static_cast<int64_t>(state.end) - state.start >= search.min_length) {
                int64_t reported_span = reported_length(state);
                if (search.cut_partial_unit)
                    cut_partial_unit(sequence, state, reported_span, search.match_score);
                found.push_back(found_repeat{state, reported_span});
                reported = 1;
            }
            next = state.end;
            if (jumps != nullptr)
                jumps->push_back(repeat_jump{state.start, next, found.size()});
            if (accepted != nullptr)
                accepted->push_back({handed_over, reported, state.end});
        } else {
            next = static_cast<uint64_t>(state.start) + 1;
        }
        if (next >= stop)
            return next;
    }
}

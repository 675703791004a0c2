#include "classic_search.h"

#include "classic_report.h"
#include "repeat_extension.h"

#include <climits>

namespace {

// The classic extension is tandril's under these settings: a walk stops
// below score 0, alternatives open while the score after the penalty is 0
// or more and the depth is below 5, an N is stepped over with no score, and
// no bound on the fall below the best point applies (the product of
// mismatch score and degrade bound is far below any score a walk reaches).
// tandril's extension only compares bases for equality and with 'N', so any
// letter the classic reader keeps is a base to it as well.
settings classic_engine_settings()
{
    settings v;
    v.match_score = classic_match_score;
    v.mismatch_score = classic_mismatch_score;
    v.min_score = classic_min_score;
    v.fail_score = -1;
    v.max_recursion = classic_max_depth;
    v.recursion_gate = 0;
    v.max_degrade = INT32_MAX;
    return v;
}

const settings engine_settings = classic_engine_settings();

// The record as tandril's extension sees it: it reads bases and length only.
void view_record(const classic_record& record, sequence_record& view)
{
    view.description[0] = 0;
    view.bases = record.bases;
    view.length = record.length;
    view.capacity = record.capacity;
}

int extend_on_view(const sequence_record& view, classic_state& state)
{
    repeat_state walk;
    walk.start = state.start;
    walk.end = state.end;
    walk.unit_length = state.unit_length;
    walk.phase = state.phase;
    walk.score = state.score;
    walk.depth = state.depth;
    if (!extend_repeat(view, walk, engine_settings))
        return 0;
    state.end = walk.end;
    state.phase = walk.phase;
    state.score = walk.score;
    state.depth = static_cast<int32_t>(walk.depth);
    return 1;
}

} // namespace

int classic_is_trivial_unit(const classic_record& record, const classic_state& state)
{
    const char* seed = record.bases + state.start;
    for (int i = 0; i < state.unit_length; ++i)
        if (seed[i] == 'N')
            return 1;
    for (int i = 1; i < state.unit_length; ++i)
        if (seed[i] != seed[0])
            return 0;
    return 1;
}

int classic_extend(const classic_record& record, classic_state& state)
{
    sequence_record view;
    view_record(record, view);
    return extend_on_view(view, state);
}

void classic_scan(const classic_record& record)
{
    sequence_record view;
    view_record(record, view);
    const uint64_t length = record.length;
    classic_state state;
    int already_reported = 0;
    for (;;) {
        int found = 0;
        for (int unit = classic_min_unit; unit <= classic_max_unit && !found; ++unit) {
            // A seed reaching past the last base is rejected unread.
            if (static_cast<uint64_t>(state.start) + static_cast<uint64_t>(unit) > length)
                break;
            state.unit_length = unit;
            state.end = state.start + static_cast<uint32_t>(unit);
            state.phase = 0;
            state.score = 0;
            state.depth = 0;
            if (classic_is_trivial_unit(record, state))
                continue;
            found = extend_on_view(view, state);
        }
        if (found) {
            classic_report(record, state, already_reported);
            already_reported = 1;
            state.start = state.end;
        } else {
            // The last start tried is the length itself; stopping there
            // also keeps the position from wrapping at the largest length.
            if (state.start >= length)
                break;
            ++state.start;
        }
    }
}

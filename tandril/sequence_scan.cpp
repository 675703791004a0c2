/*
 * Turns one record into reported repeats. In scan_starts a prefilter picks the next start, the
 * unit lengths there are set up in turn as candidates in one reused repeat_state, extend_repeat
 * grows them, and the error filter may still refuse the result. An accepted repeat moves the scan
 * to its end, a start without one moves it on by one base. scan_sequence runs this over a whole
 * record and adds the line for a record without repeats.
 */
#include "sequence_scan.h"

#include "output_stream.h"
#include "repeat_extension.h"
#include "scan_prefilter.h"

namespace {

// Reports written so far are sent out once they pass this size.
constexpr size_t streaming_flush_size = 1 << 20;

// The error-rate filter: the errors on the way to the best state against
// the allowed number, rounded to the nearest whole error (halves upward).
bool too_many_errors(const repeat_state& s, const settings& v)
{
    if (v.errors_per_100 < 0)
        return false;
    int64_t span = static_cast<int64_t>(s.end) - s.start;
    // Span 30 at 5 per 100 gives (150 + 50) / 100 = 2 allowed errors, span 29 gives 195 / 100 = 1;
    // a count equal to the allowance passes.
    int64_t allowed = (span * v.errors_per_100 + 50) / 100;
    return s.mismatches + s.insertions + s.deletions + s.skipped_n > allowed;
}

} // namespace

int is_trivial_unit(const sequence_record& record, const repeat_state& s)
{
    const char* unit = record.bases + s.start;
    for (int i = 0; i < s.unit_length; ++i)
        if (unit[i] == 'N')
            return 1;
    // The loop below would not run for a single base, and the return after it would call every
    // one-base unit trivial.
    if (s.unit_length == 1)
        return 0;
    for (int i = 1; i < s.unit_length; ++i)
        if (unit[i] != unit[0])
            return 0;
    return 1;
}

uint64_t scan_starts(const sequence_record& record, settings& v, uint64_t from, uint64_t stop,
                     int& already_reported, report_buffer& out, std::vector<repeat_jump>* jumps,
                     search_workspace& workspace, std::vector<accepted_repeat>* accepted)
{
    repeat_state state;
    uint64_t length = record.length;
    if (stop > length + 1)
        stop = length + 1;
    if (from >= stop)
        return from;
    scan_prefilter prefilter = make_scan_prefilter(v);
    uint64_t next = from;
    for (;;) {
        // Starts at which every candidate is rejected are passed over; the
        // scan goes on from each of them to the next start anyway.
        next = next_candidate_start(record, next, stop, prefilter);
        if (next >= stop)
            return next;
        state.start = static_cast<uint32_t>(next);
        int found = 0;
        for (int unit = v.min_unit; unit <= v.max_unit && !found; ++unit) {
            // A first unit that reaches past the last base is passed over.
            if (static_cast<uint64_t>(state.start) + static_cast<uint64_t>(unit) > length)
                continue;
            if (!may_be_found(record, state.start, unit, prefilter.by_unit[unit]))
                continue;
            state.unit_length = unit;
            if (is_trivial_unit(record, state))
                continue;
            if (v.auto_recursion) {
                v.max_recursion = unit < 3 ? 1 : 2;
                v.adjust_first_unit = 1;
            }
            // Must follow the auto_recursion block, which switches adjust_first_unit on. With it
            // on, a match score of 2 and a unit of 3 start at 6, as if the first unit had matched.
            state.score = v.adjust_first_unit ? static_cast<int64_t>(v.match_score) * unit : 0;
            state.phase = 0;
            state.end = state.start + static_cast<uint32_t>(unit);
            // The state still holds what the previous candidate left in it, so the counts are
            // cleared.
            state.insertions = state.deletions = state.mismatches = state.skipped_n = 0;
            found = extend_repeat(record, state, v, workspace);
            // Clearing found lets the loop go on to the next longer unit at this start.
            if (found && too_many_errors(state, v))
                found = 0;
        }
        if (found) {
            const repeat_state handed_over = state;
            int reported = 0;
            if (static_cast<int64_t>(state.end) - state.start >= v.min_length) {
                reported = report_repeat(record, state, already_reported, v, out);
                if (reported)
                    already_reported = 1;
                if (out.streaming && out.text.size() >= streaming_flush_size) {
                    out_write(out.text);
                    out.text.clear();
                }
            }
            // Read after the report, which may trim the end: a repeat cut back from 40 to 37
            // resumes the scan at 37.
            next = state.end;
            if (jumps != nullptr)
                jumps->push_back(repeat_jump{state.start, next, out.text.size()});
            if (accepted != nullptr)
                accepted->push_back({handed_over, reported, state.end});
        } else {
            next = static_cast<uint64_t>(state.start) + 1;
        }
        // A repeat may run past stop: with stop 100, one from 95 to 120 returns 120.
        if (next >= stop)
            return next;
    }
}

uint64_t scan_starts(const sequence_record& record, settings& v, uint64_t from, uint64_t stop,
                     int& already_reported, report_buffer& out, std::vector<repeat_jump>* jumps,
                     std::vector<accepted_repeat>* accepted)
{
    search_workspace workspace;
    return scan_starts(record, v, from, stop, already_reported, out, jumps, workspace, accepted);
}

void scan_sequence(const sequence_record& record, settings& v, report_buffer& out, search_workspace& workspace,
                   std::vector<accepted_repeat>* accepted)
{
    int already_reported = 0;
    scan_starts(record, v, 0, static_cast<uint64_t>(record.length) + 1, already_reported, out, nullptr, workspace,
                accepted);
    // The settings as the last candidate of the record (the longest unit at
    // the last start) leaves them.
    if (v.auto_recursion) {
        // Candidates passed over in the scan do not write these fields, so they are set here from
        // max_unit: 1 for a longest unit of 2, 2 for one of 6.
        v.max_recursion = v.max_unit < 3 ? 1 : 2;
        v.adjust_first_unit = 1;
    }
    // A repeat that was too short or dropped by the report leaves already_reported at 0, so the
    // line is still written.
    if (!already_reported && v.show_all)
        report_no_repeat(record, v, out);
}

void scan_sequence(const sequence_record& record, settings& v, report_buffer& out,
                   std::vector<accepted_repeat>* accepted)
{
    search_workspace workspace;
    scan_sequence(record, v, out, workspace, accepted);
}

// The scan of one record from left to right: at each start position the
// unit lengths from min_unit to max_unit, shortest first; the first that
// yields an accepted repeat is reported and the scan resumes behind it.
#pragma once

#include "fasta_reader.h"
#include "repeat_report.h"
#include "repeat_state.h"
#include "search_workspace.h"
#include "settings.h"

#include <cstdint>
#include <vector>

// 1 when the candidate's first unit holds an N, or (for units longer than
// one base) is one base repeated.
int is_trivial_unit(const sequence_record& record, const repeat_state& state);

// One repeat that the scan accepted, as the tests see it: the printed report
// shows the state only after trimming, and not at all for a repeat shorter
// than min_length, so the untrimmed end, the phase and the counts that the
// scan handed over are recorded here.
struct accepted_repeat {
    repeat_state handed_over; // the state as extend_repeat left it, before the report
    int reported;             // 1 when report_repeat reported it (no catalog filter dropped it)
    uint32_t resumed_at;      // the start at which the scan went on
};

// Finds and reports every repeat of the record.  Under auto_recursion it
// rewrites max_recursion and adjust_first_unit of the settings it is given
// before every candidate, so each thread scans with its own copy.  When
// accepted is given, each accepted repeat is appended to it (tests only).
void scan_sequence(const sequence_record& record, settings& values, report_buffer& out,
                   std::vector<accepted_repeat>* accepted = nullptr);

// The same with the caller's workspace for the extensions (one per thread).
void scan_sequence(const sequence_record& record, settings& values, report_buffer& out, search_workspace& workspace,
                   std::vector<accepted_repeat>* accepted = nullptr);

// A found repeat as the scan leaves it: the scan goes on at next (behind
// the report's trimming, or the untrimmed end of a repeat too short to
// report).  text_end is the size of the report text once its report, if
// any, has been appended.
struct repeat_jump {
    uint32_t start;
    uint64_t next;
    uint64_t text_end;
};

// Scans the start positions from `from` while they are below `stop` (and
// not past the record's length), reporting into out; already_reported is
// read and updated as in a whole-record scan.  When jumps is given, every
// found repeat is appended to it (and to accepted likewise).  Returns the
// first start position at or past `stop` that the scan reaches (at most
// length + 1).  The next start depends only on the current one, so scans
// begun at different positions agree from the first position that both
// visit.
uint64_t scan_starts(const sequence_record& record, settings& values, uint64_t from, uint64_t stop,
                     int& already_reported, report_buffer& out, std::vector<repeat_jump>* jumps,
                     std::vector<accepted_repeat>* accepted = nullptr);

// The same with the caller's workspace for the extensions (one per thread).
uint64_t scan_starts(const sequence_record& record, settings& values, uint64_t from, uint64_t stop,
                     int& already_reported, report_buffer& out, std::vector<repeat_jump>* jumps,
                     search_workspace& workspace, std::vector<accepted_repeat>* accepted = nullptr);

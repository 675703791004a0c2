// The scan of one record from left to right: at each start position the
// unit lengths from min_unit to max_unit, shortest first; the first that
// yields an accepted repeat is reported and the scan resumes behind it.
#pragma once

#include "fasta_reader.h"
#include "repeat_report.h"
#include "repeat_state.h"
#include "settings.h"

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
    int reported;             // 1 when report_repeat was called for it
    uint32_t resumed_at;      // the start at which the scan went on
};

// Finds and reports every repeat of the record.  Under auto_recursion it
// rewrites max_recursion and adjust_first_unit of the settings it is given
// before every candidate, so each thread scans with its own copy.  When
// accepted is given, each accepted repeat is appended to it (tests only).
void scan_sequence(const sequence_record& record, settings& values, report_buffer& out,
                   std::vector<accepted_repeat>* accepted = nullptr);

// A literal reference of tandril's repeat search and report, written
// step by step as the search is described, without any shortcut: the recursive
// extension, the scan over start positions and unit lengths, the report
// with its trimming, and the naming of the unit by searching each list
// entry in turn.  The production search is checked against it on random
// records and settings.  Scores are 64-bit, as in production.
#pragma once

#include "fasta_reader.h"
#include "owned_record.h"
#include "engine/repeat_state.h"
#include "settings.h"

#include <cstdint>
#include <string>

// Counts extension calls so that a test can give up on a case whose
// literal search would take too long.  When calls passes limit the
// reference stops early and sets exhausted; the case is then skipped.
struct reference_budget {
    uint64_t calls = 0;
    uint64_t limit = UINT64_MAX;
    bool exhausted = false;
};

int reference_extend_repeat(const sequence_record& record, repeat_state& state, const settings& values,
                            reference_budget& budget);

// The whole report text that the scan of one record writes.
std::string reference_scan_report(const sequence_record& record, settings values, reference_budget& budget);

// The scan of one record and its report: the search runs over the
// record's bases and each repeat it finds is reported in order.
#pragma once

#include "engine/search_workspace.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "repeat_report.h"
#include "settings.h"
#include "side_outputs.h"

#include <vector>

// Finds and reports every repeat of the record, and the line for a record
// without repeats under show_all.  When accepted is given, each accepted
// repeat is appended to it (tests only).
void scan_sequence(const sequence_record& record, const settings& values, report_buffer& out,
                   std::vector<accepted_repeat>* accepted = nullptr);

// The same with the caller's workspace for the extensions (one per thread).
void scan_sequence(const sequence_record& record, const settings& values, report_buffer& out,
                   search_workspace& workspace, std::vector<accepted_repeat>* accepted = nullptr);

// The same, and every repeat (or the line for a record without repeats)
// also to each report of --output.
void scan_sequence(const sequence_record& record, const settings& values, report_buffer& out,
                   side_outputs& sides, search_workspace& workspace);

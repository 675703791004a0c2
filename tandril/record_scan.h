// The way of one record through tandril: the search runs over its bases
// and each repeat it finds goes, in order, to the run's writers.
#pragma once

#include "engine/search_workspace.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "output/record_output.h"
#include "output/side_outputs.h"
#include "settings.h"

#include <vector>

// Finds every repeat of the record and writes it to out, and the line for
// a record without repeats under show_all.  The text is sent to out.sink
// whenever it grows large (a held sink keeps all of it).  When accepted is
// given, each accepted repeat is appended to it (tests only).
void scan_sequence(const sequence_record& record, const settings& values, run_output& out,
                   std::vector<accepted_repeat>* accepted = nullptr);

// The same with the caller's workspace for the extensions (one per thread).
void scan_sequence(const sequence_record& record, const settings& values, run_output& out,
                   search_workspace& workspace, std::vector<accepted_repeat>* accepted = nullptr);

// The same, and every found repeat (those the report's filters drop too)
// appended to found, in order, for a writer that counts them later.
void scan_sequence_keeping(const sequence_record& record, const settings& values, run_output& out,
                           search_workspace& workspace, std::vector<found_repeat>& found);

// The same, and every repeat also to each report of --output.  The line
// for a record without repeats and each format's end of a record are the
// caller's to write to those reports (side_outputs_end_record).
void scan_sequence(const sequence_record& record, const settings& values, run_output& out, side_outputs& sides,
                   search_workspace& workspace);

// The machine-readable forms of the report that --format chooses: BED,
// GFF3 and TSV, one repeat a line, no bases.  The native report is
// native_report's; every writer takes the same values of a found repeat
// (reported_repeat.h) so that every format tells of the same repeats with
// the same numbers.
//
//   bed   0-based half-open, BED6+8 (docs/tandril.as); columns: record
//         name, start, end, name (as --motif chooses, or the unit type
//         under -x), perfection in 0-1000, strand '.', then the printed
//         score, the length, mismatches, insertions, deletions, N bases
//         stepped over, the unit length and the copies (span / unit length,
//         one decimal).
//   gff3  "##gff-version 3" first, and "##sequence-region NAME 1 LENGTH"
//         before each record's lines (once a name: GFF3 allows no second
//         region of the same name); 1-based inclusive; type microsatellite
//         (units of 2 to 5) or tandem_repeat (units of 1); the printed
//         score; attributes Name, unit_type, length and the error counts.
//   tsv   one header line; the report line's fields (1-based inclusive)
//         after the record name, the error counts, then the unit length,
//         the copies and the motif as it reads in the reference.
#pragma once

#include "engine/repeat_state.h"
#include "fasta_reader.h"
#include "reported_repeat.h"
#include "settings.h"

#include <string>
#include <unordered_set>

// The lines that open the output of a run: nothing for bed and native.
void append_format_header(std::string& text, output_format format);

// The line that comes before a record's repeats: the sequence region in
// gff3, for a record name not yet in declared (which it joins); nothing
// in the other formats.
void append_format_record_start(std::string& text, const sequence_record& record, output_format format,
                                std::unordered_set<std::string>& declared);

// One line for a found repeat (its partial last unit cut off).
void append_format_repeat(std::string& text, const sequence_record& record, const repeat_state& state,
                          const reported_repeat& repeat, output_format format);

// The line for a record without repeats under -a: a tsv row only.
void append_format_no_repeat(std::string& text, const sequence_record& record, const report_settings& report,
                             output_format format);

// Perfection in per mille: (length - errors) * 1000 / length, kept within
// 0 to 1000; the BED score.
int64_t perfection_per_mille(const repeat_state& state, int64_t length);

// The record's name: the first word of its description after '>' (blanks
// right after '>' are passed over); "." when the description has none.
std::string record_name(const sequence_record& record);

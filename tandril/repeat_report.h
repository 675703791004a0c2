// Everything tandril writes to standard output: the description line, the
// report line of each repeat, its flank line or its bases folded into lines,
// and the line for a record without repeats.
#pragma once

#include "catalog_formats.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "landscape.h"
#include "run_stats.h"
#include "settings.h"

#include <string>

// Text of a record's report.  With streaming set, the scan writes it to
// standard output whenever it grows large, so that a long record does not
// hold its whole report in memory.
struct report_buffer {
    std::string text;
    int streaming = 0;
    run_stats stats; // what the reported repeats add to the summary, under collect_stats
    landscape shape; // what they add to the HTML page, under collect_landscape
    catalog_state catalog; // a catalog format's locus waiting to be joined, and its JSON separator
};

// Prints one found repeat (its partial last unit already cut off).  The
// description line comes first when already_reported is 0.  Under another
// output_format than the native report, the one line of that format is
// written instead.  Returns 1, or 0 (and writes and counts nothing) when
// the repeat fails --min-copies, --min-span or --acgt-only.
int report_repeat(const sequence_record& record, const found_repeat& repeat, int already_reported,
                   const settings& values, report_buffer& out);

// What report_repeat writes before the first repeat of a record (when
// already_reported is 0): the description line, in the native format.
void append_first_report_prefix(std::string& text, const sequence_record& record, const settings& values);

// Prints the description line and the zeronucleotide line.
void report_no_repeat(const sequence_record& record, const settings& values, report_buffer& out);

// Appends the description text (up to its first zero byte) and a line feed.
void append_description(std::string& text, const sequence_record& record);

// The reports that --output=FORMAT:FILE adds to a run: each is written to
// its own file, in its own format, from the repeats of the one scan that
// also writes standard output, so that one pass over a genome yields the
// native report, BED, GFF3 or TSV at once, each byte for byte as a run of
// its own would write it.
#pragma once

#include "fasta_reader.h"
#include "repeat_report.h"
#include "run_options.h"
#include "settings.h"

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

// One report going to a file.
struct side_output {
    const char* name = nullptr;  // the file, as given
    std::FILE* file = nullptr;
    settings values;             // the run's settings in this report's format, counting nothing
    report_buffer out;           // its text not yet written
    std::unordered_set<std::string> declared_regions; // gff3: record names given a sequence region
};

struct side_outputs {
    std::vector<side_output> reports;
};

// Tests the files of --output, --stats and --report before anything is
// opened: none may be the input file (writing it would empty it before it
// is read), none may be named twice, and none may be the regular file that
// standard output already writes.  Prints "output file NAME REASON" for the
// first fault and returns 0; returns 1 when they are distinct.
int output_files_distinct(const char* input_name, const run_options& run);

// Opens (creates or empties) every file of run.outputs and writes the lines
// that open each format.  A file that cannot be opened prints "unable to
// open output file NAME: REASON" and ends the process with status 1.
side_outputs open_side_outputs(const run_options& run, const settings& values);

// What each report writes before a record's repeats.
void side_outputs_begin_record(side_outputs& sides, const sequence_record& record);

// One found repeat, to every report (the record prefix first when
// already_reported is 0).
void side_outputs_repeat(side_outputs& sides, const sequence_record& record, const found_repeat& repeat,
                         int already_reported);

// The line for a record without repeats under -a, to every report.
void side_outputs_no_repeat(side_outputs& sides, const sequence_record& record);

// Writes out the text of every report that has grown past min_size (0:
// all of it).  A failed write prints "error writing output file NAME:
// REASON" and ends the process with status 1.
void side_outputs_send(side_outputs& sides, size_t min_size);

// Writes out what is left and closes every file, each step checked.
void close_side_outputs(side_outputs& sides);

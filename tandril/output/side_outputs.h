// The reports that --output=FORMAT:FILE adds to a run: each is written to
// its own file, in its own format, from the repeats of the one scan that
// also writes standard output, so that one pass over a genome yields the
// native report, BED, GFF3, TSV and catalogs at once, each byte for byte
// as a run of its own would write it.  Like the summary and the page, each
// file is written under a temporary name and renamed into place at the
// end of a run that succeeds.
#pragma once

#include "fasta_reader.h"
#include "record_output.h"
#include "common/replaced_file.h"
#include "run_options.h"
#include "settings.h"

#include <vector>

// One report going to a file.
struct side_output {
    const char* name = nullptr;  // the file, as given
    replaced_file file;
    run_output out;              // in this report's format; counting nothing
    int already_reported = 0;    // the current record has had a repeat in this report
};

struct side_outputs {
    std::vector<side_output> reports;
};

// Refuses, before any file is opened, the files of --output, --stats and
// --report that would destroy data: the input file (written over before it
// is read), a file named twice (one would replace the other), and the
// regular file that standard output writes (the report would land in a
// replaced, unlinked file).  Prints "unable to write report NAME: REASON"
// and ends the process with status 1.
void refuse_clashing_files(const char* input_name, const run_options& run);

// Opens every file of run.outputs and writes the lines that open each
// format.  A file that cannot be opened prints "unable to open output file
// NAME: REASON" and ends the process with status 1.
side_outputs open_side_outputs(const run_options& run);

// What each report writes before a record's repeats.  main_output is the
// report of standard output, already begun: the record keeps the name
// count of a catalog, and a run warns once of a '#' name, whichever report
// meets it.
void side_outputs_begin_record(side_outputs& sides, sequence_record& record, run_output& main_output);

// One found repeat, to every report.
void side_outputs_repeat(side_outputs& sides, const sequence_record& record, const found_repeat& repeat,
                         const report_settings& report);

// After a record's repeats: the line for a record without repeats under
// -a, and what each format writes at a record's end.
void side_outputs_end_record(side_outputs& sides, const sequence_record& record, const report_settings& report);

// Writes out the text of every report that has grown past min_size (0:
// all of it).  A failed write prints "error writing output file NAME:
// REASON" and ends the process with status 1.
void side_outputs_send(side_outputs& sides, size_t min_size);

// Writes what closes each format and what is left, and closes every file,
// each step checked.
void close_side_outputs(side_outputs& sides);

// Puts every closed file in place (once every file of the run is written).
void place_side_outputs(side_outputs& sides);

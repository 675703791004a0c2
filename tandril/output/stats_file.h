// The file that --stats names: opened before the run, written and closed
// after it, every step checked.
#pragma once

#include "common/replaced_file.h"
#include "engine/search_params.h"
#include "run_stats.h"

// Opens the file under a temporary name beside it (replaced_file.h); on
// failure prints "unable to open stats file NAME: REASON" and ends the
// process with status 1.
void open_stats_file(replaced_file& file, const char* name);

// Writes the summary and closes the file; a failed write or close prints
// "error writing stats file NAME: REASON" and ends with status 1, leaving
// an earlier file of that name as it was.  The unit lengths of the rows are
// those the search was given.
void close_stats_file(replaced_file& file, const char* name, const run_stats& stats, const search_params& search);

// Renames the written summary onto its name (once every file of the run is
// written); a failure prints the message above.
void place_stats_file(replaced_file& file, const char* name);

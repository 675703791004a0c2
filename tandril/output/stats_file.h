// The file that --stats names: opened before the run, written and closed
// after it, every step checked.
#pragma once

#include "engine/search_params.h"
#include "run_stats.h"

#include <cstdio>

// Opens (creates or empties) the file; on failure prints "unable to open
// stats file NAME: REASON" and ends the process with status 1.
std::FILE* open_stats_file(const char* name);

// Writes the summary and closes the file; a failed write or close prints
// "error writing stats file NAME: REASON" and ends with status 1.
// The unit lengths of the rows are those the search was given.
void close_stats_file(std::FILE* file, const char* name, const run_stats& stats, const search_params& search);

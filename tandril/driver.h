// The run over the records of one file: open, then read, scan and release
// each record in turn.
#pragma once

#include "run_options.h"
#include "settings.h"

// Scans every record of the named file; returns the exit status (0).
// The long options add the summary file and the progress line.
int run_file(const char* file_name, settings& values, const run_options& run);

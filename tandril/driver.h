// The run over the records of one file: open, then read, scan and release
// each record in turn.
#pragma once

#include "settings.h"

// Scans every record of the named file on the given number of threads
// (one: all on the calling thread); returns the exit status (0).
int run_file(const char* file_name, settings& values, int threads);

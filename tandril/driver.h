// The run over the records of one file: the side files and the input are
// opened, the writers set up, then each record is read, scanned, written
// and released, on one thread or on several; the summary and the page are
// written at the end.
#pragma once

#include "parallel_run.h"
#include "run_options.h"
#include "settings.h"

// Scans every record of the named file; returns the exit status (0).
int run_file(const char* file_name, const settings& values, const run_options& run);

// The same on the threaded run, its workers run.threads (one too) and its
// chunks, window and batches as given, wherever the run may be threaded:
// tests make every record cross chunk borders with it.
int run_file(const char* file_name, const settings& values, const run_options& run, const parallel_options& sizes);

// The same on one thread, a plain file mapped or (map_input 0) read
// through the stream as a pipe is: tests compare the two readers with it.
int run_file_in_turn(const char* file_name, const settings& values, const run_options& run, int map_input);

// The long options of tandril (--word).  The single-letter scanner treats
// every "--word" as a fault, so each of these adds to the command line
// without changing any command line that already runs.  All of them are
// recognised here, in one table, between single-letter options.
#pragma once

#include "option_scanner.h"
#include "run_options.h"

// When the scanner stands between arguments and the next argument is a
// long option ("--" and more), takes it, and for an option with a value
// also a separate value argument ("--format bed"), and returns 1; a name
// or value that is not known adds 1 to errors, so that the run ends with
// the usage text alone, as for any fault of the single-letter options.
// Returns 0 and takes nothing otherwise.
int take_long_option(option_scanner& scanner, int argc, char* const argv[], report_settings& report,
                     run_options& run, int& errors);

// Every option with its default and accepted values, on standard output.
void print_help(const char* program_name);

// "tandril VERSION" and the gzip library, on standard output.
void print_version();

// What the long options ask of a tandril run beyond the settings: the
// help, the threads, the output format and the side files.
#pragma once

#include "settings.h"

#include <vector>

// One --output=FORMAT:FILE: the repeats in that format, from the same
// scan, written to the file.
struct output_target {
    output_format format = format_native;
    const char* file = nullptr; // as given on the command line
};

struct run_options {
    int help = 0;                     // --help: the help text, status 0
    int version = 0;                  // --version: name and version, status 0
    int progress = 0;                 // --progress: progress on a terminal's standard error
    int threads = 1;                  // --threads=N: threads that scan the records
    output_format format = format_native; // --format: how the repeats are written to standard output
    const char* stats_file = nullptr; // --stats=FILE: the summary's file
    const char* report_file = nullptr; // --report=FILE: the HTML page of the run
    const char* input_file = nullptr;  // --input=FILE: the input named by option ("-": standard input)
    std::vector<output_target> outputs; // --output to files, in the order given
    int format_given = 0;              // --format named standard output's format
    int stdout_output = 0;             // an --output to "-" named it
    int argument_count = 0;            // the command line, shown on that page
    char* const* arguments = nullptr;
};

// The run counts every reported repeat for the summary (--stats, --report).
inline bool run_counts_repeats(const run_options& run)
{
    return run.stats_file != nullptr || run.report_file != nullptr;
}

// The run also keeps lengths, perfection and places of repeats (--report).
inline bool run_draws_landscape(const run_options& run)
{
    return run.report_file != nullptr;
}

// What the long options ask of a tandril run beyond the settings.
#pragma once

#include <cstdint>
#include <vector>

// One --output=FORMAT:FILE: a report in that format, from the same scan,
// written to the file ("-" is standard output).
struct output_target {
    int32_t format = 0;         // an output_format value
    const char* file = nullptr; // as given on the command line
};

struct run_options {
    int help = 0;                     // --help: the help text, status 0
    int version = 0;                  // --version: name and version, status 0
    int progress = 0;                 // --progress: progress on a terminal's standard error
    int threads = 1;                  // --threads=N: threads that scan the records
    const char* stats_file = nullptr; // --stats=FILE: the summary's file
    const char* report_file = nullptr; // --report=FILE: the HTML page of the run
    std::vector<output_target> outputs; // --output, in the order given
    int format_given = 0;              // --format named standard output's format
    int stdout_output = 0;             // an --output to "-" named it
    int argument_count = 0;            // the command line, shown on that page
    char* const* arguments = nullptr;
};

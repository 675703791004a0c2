// The command line of tandril: the single-letter and long options scanned,
// each value tested, and the values that depend on others derived.
#pragma once

#include "option_scanner.h"
#include "run_options.h"
#include "settings.h"
#include "usage_text.h"

// What parse_command_line decided.
struct command_line {
    settings values;             // the settings with their derived values
    run_options run;             // what the long options ask beyond the settings
    const char* file_name = nullptr; // the one operand, or the file of --input (/dev/stdin for -)
    int ok = 0;                  // 1 when the run may start
};

// Scans, tests and derives; ok is 0 for every wrong command line.
command_line parse_command_line(int argc, char* const argv[]);

// The command line of tandril: the option scanner, the reading of option
// numbers, the tests of each value, the derived values and the usage text.
#pragma once

#include "run_options.h"
#include "settings.h"

#include <cstdint>
#include <string>

// State of the option scanner over one argument vector.
struct option_scanner {
    int option_index = 1;                  // next argument to examine; afterwards the first operand
    const char* option_argument = nullptr; // argument text of the option just returned, if any
    const char* group_position = nullptr;  // letter returned last inside a group such as -ajp
};

// Returns the next option letter, '?' for any fault, or -1 once the options
// are over.  Options begin with '-' or '/'; "-" and "--" end them and are
// consumed.  An argument that begins with '/' and holds a second '/' is an
// absolute path: it is the first operand and ends the options.
int next_option(option_scanner& scanner, int argc, char* const argv[], const char* option_string);

// Reads an option argument as a decimal number: leading white space, an
// optional sign, digits up to the first non-digit.  No digits read as 0;
// values beyond the 32-bit range saturate to its nearest end.
int32_t read_number(const char* text);

// What parse_command_line decided.
struct command_line {
    settings values;             // the settings with their derived values
    run_options run;             // what the long options ask beyond the settings
    const char* file_name = nullptr; // the one operand, or the file of --input (/dev/stdin for -)
    int ok = 0;                  // 1 when the run may start
};

// Scans, tests and derives; ok is 0 for every wrong command line.
command_line parse_command_line(int argc, char* const argv[]);

// The 25-line usage text with the program name ("(null)" for none).
std::string usage_text(const char* program_name);

// Writes the usage text to standard error.
void print_usage(const char* program_name);

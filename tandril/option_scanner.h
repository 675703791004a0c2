// The scanner of tandril's single-letter options, and the reading of their
// numbers.
#pragma once

#include <cstdint>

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

// The usage text of tandril, shown for a wrong command line.
#pragma once

#include <string>

// The 25-line usage text with the program name ("(null)" for none).
std::string usage_text(const char* program_name);

// Writes the usage text to standard error.
void print_usage(const char* program_name);

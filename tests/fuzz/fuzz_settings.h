// Valid tandril command lines drawn from fuzzing input: each option present
// or not, its value often at an end of its range, otherwise anywhere in it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

// The options (without program name and file name) of one command line
// that tandril must accept.
std::vector<std::string> fuzz_options(FuzzedDataProvider& in);

// Scans "tandril OPTIONS FILE" with parse_command_line; a refusal is a
// failed property.  The returned strings back the argument vector.
struct fuzz_command {
    std::vector<std::string> args;
    std::vector<char*> argv;
};
void fuzz_build_command(fuzz_command& command, const std::vector<std::string>& options, const char* file_name);

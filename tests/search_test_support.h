// Helpers shared by the search and report tests: records whose bases are
// held in a buffer of exactly their length (so that the address sanitizer
// flags any read past the last base), settings made from a command line as
// a user types it, and a run of the real program as a subprocess.
#pragma once

#include "fasta_reader.h"
#include "repeat_state.h"
#include "settings.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A sequence_record built from text; the bases are copied into a heap
// block of exactly text.size() bytes, with no terminator behind them.
struct exact_record {
    sequence_record record{};
    std::unique_ptr<char[]> storage;
    exact_record(const std::string& description, const std::string& bases);
    exact_record(const exact_record&) = delete;
    exact_record& operator=(const exact_record&) = delete;
};

// The settings that parse_command_line derives from these options (the
// program name and a file name are added).  Fails the calling test when
// the command line is refused.
settings settings_from(const std::vector<std::string>& options);

// Output and exit status of one run of a program.
struct program_run {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when it did not exit normally
};

// Runs the program with these arguments (no shell involved), standard input
// closed to /dev/null.
program_run run_program(const std::string& program, const std::vector<std::string>& arguments);

// Writes text to a fresh file under the test's temporary directory and
// returns its path.
std::string write_temp_file(const std::string& name, const std::string& text);

// Whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The tandril binary under test.
inline std::string tandril_binary() { return TANDRIL_BIN; }

// Every field of a state, for failure messages and comparisons.
std::ostream& operator<<(std::ostream& os, const repeat_state& s);

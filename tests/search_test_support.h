// Helpers shared by the search and report tests: records whose bases are
// held in a buffer of exactly their length (so that the address sanitizer
// flags any read past the last base), and settings made from a command line
// as a user types it.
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

// Whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Every field of a state, for failure messages and comparisons.
std::ostream& operator<<(std::ostream& os, const repeat_state& s);

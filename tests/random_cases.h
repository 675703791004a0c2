// Seeded random records and command lines for the differential tests:
// planted perfect and imperfect repeats of units 1 to 6 with substitutions,
// insertions, deletions and N, between random flanks; and option sets drawn
// from the whole option table.
#pragma once

#include "command_line.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

std::string random_record_bases(std::mt19937_64& rng, size_t max_length);

// Arguments (without the program name and the file name) of a random run.
std::vector<std::string> random_options(std::mt19937_64& rng);

// The command line that tandril makes of these options and a file name.
command_line parse_options(const std::vector<std::string>& options);

// Seconds that a differential loop may run, from TANDRIL_DIFF_SECONDS, else
// the given default; and the number of cases to aim for, from TANDRIL_DIFF_CASES.
double differential_seconds(double fallback);
uint64_t differential_cases(uint64_t fallback);

// Seeded random records and command lines for the differential tests:
// planted perfect and imperfect repeats of units 1 to 6 with substitutions,
// insertions, deletions and N, between random flanks; and option sets drawn
// from the whole option table.
#pragma once

#include "command_line.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

std::string random_record_bases(std::mt19937_64& rng, size_t max_length);

// Arguments (without the program name and the file name) of a random run.
std::vector<std::string> random_options(std::mt19937_64& rng);

// The command line that tandril makes of these options and a file name.
command_line parse_options(const std::vector<std::string>& options);

// Settings of a random command line that tandril accepts, and the options
// that gave them.
struct drawn_settings {
    settings values;
    std::string text; // the options, for failure messages
};

// Which command lines draw_settings keeps.
enum class draw_range {
    whole_table,     // every one tandril accepts
    engine_extremes, // with the values that reach the search's corners (deep
                     // nesting, extreme scores, max_degrade near 1) added
                     // more often than random_options draws them
    quick_search,    // only those whose walks end soon (a fail score of -3 or
                     // more, nesting of 3 or less, match points of 2 or less,
                     // a mismatch of -3 or less, max_degrade of 5 or less),
                     // for tests that search each record many times over
};

// Draws random_options until tandril accepts them and they lie in range.
drawn_settings draw_settings(std::mt19937_64& rng, draw_range range = draw_range::whole_table);

// Seconds that a differential loop may run, from TANDRIL_DIFF_SECONDS, else
// the given default; and the number of cases to aim for, from TANDRIL_DIFF_CASES.
double differential_seconds(double fallback);
uint64_t differential_cases(uint64_t fallback);

// The seed of a run: the given one, unless TANDRIL_DIFF_SEED asks for
// another (for long runs in several processes).
uint64_t differential_seed(uint64_t fallback);

// 1 while fewer than the given seconds have passed since begin.
bool time_left(std::chrono::steady_clock::time_point begin, double seconds);

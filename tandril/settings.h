// The settings of a tandril run that the single-letter options set: what
// the search needs (the engine's own record) and what the report needs.
// Stored as 32-bit values (option arguments are saturated to that range);
// every product or sum of them is computed in 64-bit arithmetic by the
// search and the report, so no option value can overflow.
#pragma once

#include "engine/search_params.h"

#include <cstdint>

// How each found repeat is written.  The search's own values, with the
// options that set them:
//   -v min_unit, -u max_unit, -m match_score, -n mismatch_score (-60000
//   when max_recursion is 0), -s min_score, -f fail_score, -r/-R
//   max_recursion, -R recursion_gate (derived: the match score, twice it
//   under -j), -d max_degrade, -e errors_per_100, -L min_length,
//   -j adjust_first_unit, -A auto_recursion.
struct report_settings {
    int32_t line_width = 60;     // -l: bases per output line; -1 no limit, 0 none printed
    int32_t find_unit = 1;       // -x clears: name the canonical unit
    int32_t collapse_strand = 1; // -z clears: name both strands alike
    int32_t show_all = 0;        // -a: a line also for a record without repeats
    int32_t percent_score = 0;   // -p: print the score as percent perfection
    int32_t flank_length = 0;    // -F: flanking bases printed beside a repeat
};

struct settings {
    search_params search;   // what the search reads
    report_settings report; // what the writers read
};

// What --format chooses.  Every format but the native report lists one
// repeat a line and writes no bases (output/record_formats.h).
enum output_format : int32_t { format_native = 0, format_bed = 1, format_gff3 = 2, format_tsv = 3 };

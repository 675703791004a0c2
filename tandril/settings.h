// The settings of a tandril run that the single-letter options set: what
// the search needs (the engine's own record) and what the report needs.
// Stored as 32-bit values (option arguments are saturated to that range);
// every product or sum of them is computed in 64-bit arithmetic by the
// search and the report, so no option value can overflow.
#pragma once

#include "engine/search_params.h"

#include <cstdint>

// What --motif names a repeat by in bed, gff3 and tsv: the canonical unit
// (on its own strand under -z), the motif as it reads in the reference
// (output/reference_motif.h), or the smallest rotation on the repeat's
// own strand.
enum motif_kind : int32_t { motif_canonical = 0, motif_reference = 1, motif_strand = 2 };

// How each found repeat is written, and which found repeats are.
struct report_settings {
    int32_t line_width = 60;     // -l: bases per output line; -1 no limit, 0 none printed
    int32_t find_unit = 1;       // -x clears: name the canonical unit
    int32_t collapse_strand = 1; // -z clears: name both strands alike
    int32_t show_all = 0;        // -a: a line also for a record without repeats
    int32_t percent_score = 0;   // -p: print the score as percent perfection
    int32_t flank_length = 0;    // -F: flanking bases printed beside a repeat
    motif_kind motif_name = motif_canonical; // --motif: the unit's name in bed, gff3 and tsv
    int64_t min_copies_milli = 0; // --min-copies: span / unit length at least this / 1000; 0 no test
    int32_t min_span = 0;        // --min-span: fewest bases from first to last of a reported repeat
    int32_t acgt_only = 0;       // --acgt-only: drop a repeat whose bases hold an N
    int32_t merge_gap = -1;      // --merge-adjacent: catalog loci of one motif this close join; -1 off
};

// The search's own values (engine/search_params.h), with the options that
// set them: -v min_unit, -u max_unit, -m match_score, -n mismatch_score
// (-60000 when max_recursion is 0), -s min_score, -f fail_score, -r/-R
// max_recursion, -R recursion_gate (derived: the match score, twice it
// under -j), -d max_degrade, -e errors_per_100, -L min_length,
// -j adjust_first_unit, -A auto_recursion.
struct settings {
    search_params search;   // what the search reads
    report_settings report; // what the writers read
};

// What --format chooses.  Every format but the native report lists one
// repeat a line and writes no bases (output/record_formats.h).
// The formats from format_trgt on are genotypers' catalogs of loci
// (output/catalog_formats.h).
enum output_format : int32_t {
    format_native = 0,
    format_bed = 1,
    format_gff3 = 2,
    format_tsv = 3,
    format_trgt = 4,
    format_hipstr = 5,
    format_gangstr = 6,
    format_longtr = 7,
    format_expansionhunter = 8,
};

inline bool is_catalog_format(output_format format)
{
    return format >= format_trgt && format <= format_expansionhunter;
}


// The settings of a tandril run: one field for each option and each value
// derived from the options.  Stored as 32-bit values (option arguments are
// saturated to that range); every product or sum of them is computed in
// 64-bit arithmetic by the search and the report, so no option value can
// overflow.
#pragma once

#include "engine/search_params.h"

#include <cstdint>

struct settings {
    int32_t min_unit = 2;           // -v: shortest unit searched, in bases
    int32_t max_unit = 5;           // -u: longest unit searched, in bases
    int32_t match_score = 1;        // -m: points for a base matching the unit
    int32_t mismatch_score = -6;    // -n: points for a mismatch; -60000 when max_recursion is 0
    int32_t min_score = 8;          // -s: score a repeat must pass
    int32_t fail_score = -1;        // -f: score at which an extension gives up
    int32_t max_recursion = 5;      // -r/-R: nesting of substitution/deletion/insertion trials
    int32_t line_width = 60;        // -l: bases per output line; -1 no limit, 0 none printed
    int32_t find_unit = 1;          // -x clears: name the canonical unit
    int32_t errors_per_100 = -1;    // -e: errors allowed per 100 bases; negative: no filter
    int32_t max_degrade = 1000;     // -d: how many mismatch penalties below its best a walk may fall
    int32_t collapse_strand = 1;    // -z clears: name both strands alike
    int32_t show_all = 0;           // -a: a line also for a record without repeats
    int32_t adjust_first_unit = 0;  // -j: the first unit earns match points
    int32_t percent_score = 0;      // -p: print the score as percent perfection
    int64_t recursion_gate = 0;     // derived under -R: branch only above fail + gate * unit
    int32_t auto_recursion = 0;     // -A: max_recursion by unit length, and -j
    int32_t min_length = 0;         // -L: shortest repeat reported, in bases
    int32_t flank_length = 0;       // -F: flanking bases printed beside a repeat
    int32_t output_format = 0;      // --format: an output_format value; 0 the native report
    int32_t collect_stats = 0;      // --stats: count every reported repeat for the summary
    int32_t collect_landscape = 0;  // --report: also lengths, perfection and places of repeats
    int32_t motif_name = 0;         // --motif: the name in bed, gff3 and tsv; a motif_name value
    int64_t min_copies_milli = 0;   // --min-copies: span / unit length at least this / 1000; 0 no test
    int32_t min_span = 0;           // --min-span: fewest bases from first to last of a reported repeat
    int32_t acgt_only = 0;          // --acgt-only: drop a repeat whose bases hold an N
    int32_t merge_gap = -1;         // --merge-adjacent: catalog loci of one motif this close join; -1 off
};

// What --format chooses.  Every format but the native report lists one
// repeat a line and writes no bases (record_formats.h).
// The formats from format_trgt on are genotypers' catalogs of loci
// (catalog_formats.h).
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

// What --motif names a repeat by in bed, gff3 and tsv: the canonical unit
// (on its own strand under -z), the motif as it reads in the reference
// (reference_motif.h), or the smallest rotation on the repeat's own strand.
enum motif_name : int32_t { motif_canonical = 0, motif_reference = 1, motif_strand = 2 };

inline bool is_catalog_format(int32_t format) { return format >= format_trgt && format <= format_expansionhunter; }

// The values of the settings that steer the search.
inline search_params search_params_of(const settings& v)
{
    search_params p;
    p.min_unit = v.min_unit;
    p.max_unit = v.max_unit;
    p.match_score = v.match_score;
    p.mismatch_score = v.mismatch_score;
    p.min_score = v.min_score;
    p.fail_score = v.fail_score;
    p.max_recursion = v.max_recursion;
    p.recursion_gate = v.recursion_gate;
    p.max_degrade = v.max_degrade;
    p.errors_per_100 = v.errors_per_100;
    p.min_length = v.min_length;
    p.adjust_first_unit = v.adjust_first_unit;
    p.auto_recursion = v.auto_recursion;
    p.cut_partial_unit = 1;
    return p;
}

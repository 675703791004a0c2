// The summary of a run that --stats writes: per unit length and per
// canonical unit the repeats reported and the bases they cover, and the
// totals of the records read.  A plain record of counts, filled while the
// report is written and added up with add_stats, so that any number of
// report buffers can count on their own; write_stats turns it into the
// tab-separated file, and any other view of the run can read it directly.
#pragma once

#include "fasta_reader.h"

#include <cstdint>
#include <cstdio>

// Slots per unit length: every entry of the longest unit list (204) and
// one for the repeats named "unk".
constexpr int unit_slots = 205;
constexpr int unknown_unit_slot = unit_slots - 1;

struct run_stats {
    uint64_t records = 0;       // records scanned (records without bases are not)
    uint64_t bases_scanned = 0; // their bases, N included
    uint64_t n_bases = 0;       // N among them
    // Indexed by unit length (1 to 5) and unit list index; under strand
    // collapsing only the first member of each pair counts.
    uint64_t repeats[6][unit_slots] = {};
    uint64_t bases_covered[6][unit_slots] = {};
};

// Counts a record about to be scanned.
void count_record(run_stats& stats, const sequence_record& record);

// Counts one reported repeat of bases [start, end) whose unit has the
// given list index (-1 for "unk").
void count_repeat(run_stats& stats, int unit_length, int unit_index, uint32_t start, uint32_t end);

// total += part.
void add_stats(run_stats& total, const run_stats& part);

// Repeats in all, or of one unit length.
uint64_t total_repeats(const run_stats& stats, int unit_length);
uint64_t total_bases_covered(const run_stats& stats, int unit_length);

// The summary as tab-separated text: three "# name<TAB>value" lines of
// totals, one header line, then one row for all repeats, one per unit
// length searched and one per unit that occurred.
void write_stats(std::FILE* file, const run_stats& stats, int min_unit, int max_unit);

// What the HTML report draws beyond the run statistics: the reported
// lengths of the repeats of each unit length, how many of them are perfect,
// and where the repeats of the longest records lie along them.  Gathered
// while the run goes, at a few additions per repeat.
#pragma once

#include "engine/repeat_state.h"
#include "fasta_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// Records whose profile along their length is kept, the longest first.
constexpr size_t landscape_profiled_records = 20;
// Stretches a profiled record is cut into.
constexpr uint64_t landscape_record_bins = 100;
// Reported lengths at or above this are counted together.
constexpr uint64_t landscape_length_cap = 1 << 20;

// Repeats that start in each stretch of one record.
struct record_profile {
    std::string name;                 // the description's first word, without '>'
    uint64_t index = 0;               // the record's place in the file, from 0
    uint64_t length = 0;              // bases of the record
    uint64_t bin_bases = 1;           // bases per stretch (the last one may be shorter)
    std::vector<uint64_t> repeats;    // repeats starting in each stretch
};

struct landscape {
    // length_counts[u][n]: repeats of unit length u with reported length n
    // (n capped at landscape_length_cap).  Indexes 1 to 5 are used.
    std::vector<uint64_t> length_counts[6];
    uint64_t perfect[6] = {};   // repeats without a mismatch, insertion, deletion or N
    uint64_t imperfect[6] = {}; // repeats with at least one
    std::vector<record_profile> longest; // at most landscape_profiled_records, longest first
    record_profile current;              // the record being scanned
};

// Starts the profile of a record that is about to be scanned; index is its
// place in the file, which orders records of equal length.
void landscape_begin_record(landscape& l, const sequence_record& record, uint64_t index);

// Counts one reported repeat of the current record; the state is as the
// report left it (trimmed), length is the reported length.
void landscape_add_repeat(landscape& l, const repeat_state& state, int64_t length);

// Keeps the current record's profile if it is among the longest so far.
void landscape_end_record(landscape& l);

// Adds the counts and profiles of another landscape (another thread's).
void landscape_merge(landscape& into, const landscape& from);

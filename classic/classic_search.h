// The search of tandril-classic: units of 2 to 5 bases, shortest first, with
// fixed scores; a repeat is printed as soon as it is accepted and the scan
// goes on right behind it.
#pragma once

#include "classic_reader.h"

#include <cstdint>

constexpr int classic_min_unit = 2;
constexpr int classic_max_unit = 5;
constexpr int classic_match_score = 1;
constexpr int classic_mismatch_score = -6;
constexpr int classic_min_score = 8; // accepted from 9 on
constexpr int classic_max_depth = 5; // alternatives nest at most this deep

// A repeat candidate during and after its extension; a plain value.
// Positions are unsigned and the score is 64-bit so that a record of any
// length the reader keeps stays in range.
struct classic_state {
    uint32_t start = 0;      // index of the candidate's first base
    uint32_t end = 0;        // next base compared; once accepted, one past the last base
    int32_t unit_length = 0; // 2 to 5; the unit is the first unit_length bases from start
    int32_t phase = 0;       // index in the unit of the unit base compared with bases[end]
    int64_t score = 0;       // running score
    int32_t depth = 0;       // nesting of alternatives; 0 for the scan's candidates
};

// Finds and prints every repeat of the record.
void classic_scan(const classic_record& record);

// 1 when the candidate's seed holds an N or is one base repeated.  The seed
// must lie inside the record.
int classic_is_trivial_unit(const classic_record& record, const classic_state& state);

// Extends the candidate; returns 1 when its best score is above
// classic_min_score and then overwrites the state with the best state.
// Returns 0 and leaves the state as it was otherwise.
int classic_extend(const classic_record& record, classic_state& state);

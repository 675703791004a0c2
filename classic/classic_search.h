// The search of tandril-classic: units of 2 to 5 bases, shortest first, with
// fixed scores; each repeat is printed once it is found and the scan goes
// on right behind it.
#pragma once

#include "classic/classic_reader.h"
#include "engine/search_params.h"
#include "engine/search_workspace.h"

constexpr int classic_min_unit = 2;
constexpr int classic_max_unit = 5;
constexpr int classic_match_score = 1;
constexpr int classic_mismatch_score = -6;
constexpr int classic_min_score = 8; // accepted from 9 on
constexpr int classic_max_depth = 5; // alternatives nest at most this deep

// The search under the classic program's fixed values: a walk stops below
// score 0, alternatives open while the score after the penalty is 0 or
// more and the depth is below 5, an N is stepped over with no score, no
// bound on the fall below the best point applies, and nothing is cut off a
// repeat.  The search only compares bases for equality and with 'N', so
// any letter the classic reader keeps is a base to it as well.
search_params classic_search_params();

// The record's bases as the search reads them.
inline base_sequence classic_bases(const classic_record& record)
{
    return base_sequence{record.bases, record.length};
}

// Finds and prints every repeat of the record.  The workspace (kept across
// records by the caller) holds the search's memory and its prefilter, so
// that a file of many short records makes them once.
void classic_scan(const classic_record& record, search_workspace& workspace);
void classic_scan(const classic_record& record);

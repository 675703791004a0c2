// One repeat candidate during and after its extension: a plain value,
// copied freely.  Scores and counts are 64-bit so that no setting can
// overflow them.
#pragma once

#include <cstdint>

struct repeat_state {
    uint32_t start = 0;      // index of the repeat's first base
    uint32_t end = 0;        // one past the last base consumed; bases[end] is compared next
    int32_t unit_length = 0; // 1 to 5
    int32_t phase = 0;       // index in the unit of the unit base expected next
    int64_t score = 0;       // running score
    int64_t mismatches = 0;  // substitutions taken at branchings
    int64_t insertions = 0;  // extra sequence bases taken at branchings
    int64_t deletions = 0;   // unit bases taken as missing at branchings
    int64_t skipped_n = 0;   // N bases stepped over
    int64_t depth = 0;       // nesting depth of the extension owning the state
};

inline bool operator==(const repeat_state& a, const repeat_state& b)
{
    return a.start == b.start && a.end == b.end && a.unit_length == b.unit_length && a.phase == b.phase &&
           a.score == b.score && a.mismatches == b.mismatches && a.insertions == b.insertions &&
           a.deletions == b.deletions && a.skipped_n == b.skipped_n && a.depth == b.depth;
}

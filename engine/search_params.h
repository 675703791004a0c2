// What the repeat search is given: the bases it reads, the values that
// steer it, and the values a candidate of one unit length is searched
// with, derived from them in one place.  Values are stored as 32-bit
// numbers; every sum or product the search forms of them is 64-bit, so no
// value can overflow it.
#pragma once

#include <cstdint>

// The bases of one sequence: each A, C, G, T or N (any other letter is
// compared for equality like a base), no terminator needed.
struct base_sequence {
    const char* bases = nullptr;
    uint32_t length = 0;
};

struct search_params {
    int32_t min_unit = 2;          // shortest unit searched, in bases (1 to 5 are searched)
    int32_t max_unit = 5;          // longest unit searched, in bases
    int32_t match_score = 1;       // points for a base matching the unit
    int32_t mismatch_score = -6;   // points for a mismatch
    int32_t min_score = 8;         // a repeat is found when its best score is above this
    int32_t fail_score = -1;       // a walk steps on only while its score is above this
    int32_t max_recursion = 5;     // nesting of substitution, deletion and insertion trials
    int64_t recursion_gate = 0;    // a mismatch branches only above fail_score + gate * unit length
    int32_t max_degrade = 1000;    // mismatch penalties a walk may fall below its best
    int32_t errors_per_100 = -1;   // errors allowed per 100 bases of a repeat; negative: any number
    int32_t min_length = 0;        // shorter repeats are passed over (the scan still jumps them)
    int32_t adjust_first_unit = 0; // the first unit earns match points
    int32_t auto_recursion = 0;    // max_recursion by unit length (1 below 3 bases, else 2), and adjust_first_unit
    int32_t cut_partial_unit = 1;  // a trailing partial unit is cut off a found repeat

    bool operator==(const search_params&) const = default;
};

// How a candidate of one unit length is searched.
struct unit_rule {
    int64_t max_recursion; // nesting allowed
    int64_t start_score;   // score once the first unit is taken
    int64_t gate;          // a mismatch branches only while the score after it is above this
    bool skip_n;           // an N is stepped over with no score (else it is a mismatch)
};

inline unit_rule rule_for_unit(const search_params& search, int unit_length)
{
    const bool automatic = search.auto_recursion != 0;
    unit_rule r;
    r.max_recursion = automatic ? (unit_length < 3 ? 1 : 2) : search.max_recursion;
    r.start_score = automatic || search.adjust_first_unit ? int64_t{search.match_score} * unit_length : 0;
    r.gate = search.fail_score + search.recursion_gate * unit_length;
    r.skip_n = r.max_recursion > 0;
    return r;
}

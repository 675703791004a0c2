// The values one candidate's extension reads, gathered once per call in
// 64-bit form so that no product of search values can overflow.
#pragma once

#include "engine/repeat_state.h"
#include "engine/search_params.h"

#include <cstdint>

// Deepest nesting of walks the extension keeps (about 80 MiB of walks on
// its stack).  A larger max_recursion acts as this one: results are those
// of the literal procedure whenever its nesting stays below this depth.
constexpr int64_t nesting_limit = int64_t{1} << 18;

struct extension_params {
    const char* bases;
    uint32_t length;
    const char* unit; // the candidate's first unit: bases + start
    int unit_length;
    int64_t match;
    int64_t mismatch;
    int64_t fail;          // a walk steps only while its score is above this
    int64_t min_score;     // found when the best score is above this
    int64_t degrade;       // mismatch times max_degrade: how far below its best a walk may go
    int64_t gate;          // a mismatch branches only when the score is above this
    int64_t max_recursion; // and the depth below this (at most nesting_limit)
    bool skip_n;           // an N is stepped over (else it is a mismatch)
};

inline extension_params make_extension_params(const base_sequence& sequence, const repeat_state& s,
                                              const search_params& search)
{
    const unit_rule rule = rule_for_unit(search, s.unit_length);
    extension_params p;
    p.bases = sequence.bases;
    p.length = sequence.length;
    p.unit = sequence.bases + s.start;
    p.unit_length = s.unit_length;
    p.match = search.match_score;
    p.mismatch = search.mismatch_score;
    p.fail = search.fail_score;
    p.min_score = search.min_score;
    p.degrade = static_cast<int64_t>(search.mismatch_score) * search.max_degrade;
    p.gate = rule.gate;
    p.max_recursion = rule.max_recursion < nesting_limit ? rule.max_recursion : nesting_limit;
    p.skip_n = rule.skip_n;
    return p;
}

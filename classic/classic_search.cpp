#include "classic/classic_search.h"

#include "classic/classic_report.h"
#include "engine/search_workspace.h"
#include "engine/sequence_scan.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Start positions scanned before the repeats found among them are
// printed, so that the found repeats held at once stay few.
constexpr uint64_t starts_per_pass = 1 << 16;

} // namespace

search_params classic_search_params()
{
    search_params p;
    p.min_unit = classic_min_unit;
    p.max_unit = classic_max_unit;
    p.match_score = classic_match_score;
    p.mismatch_score = classic_mismatch_score;
    p.min_score = classic_min_score;
    p.fail_score = -1;
    p.max_recursion = classic_max_depth;
    p.recursion_gate = 0;
    // The product of mismatch score and degrade bound lies far below any
    // score a walk reaches.
    p.max_degrade = INT32_MAX;
    p.errors_per_100 = -1;
    p.min_length = 0;
    p.adjust_first_unit = 0;
    p.auto_recursion = 0;
    p.cut_partial_unit = 0;
    return p;
}

void classic_scan(const classic_record& record, search_workspace& workspace)
{
    static const search_params search = classic_search_params();
    const base_sequence sequence = classic_bases(record);
    const uint64_t starts = static_cast<uint64_t>(record.length) + 1;
    std::vector<found_repeat> found;
    int already_reported = 0;
    for (uint64_t at = 0; at < starts;) {
        found.clear();
        at = scan_starts(sequence, search, at, std::min(starts, at + starts_per_pass), workspace, found);
        for (const found_repeat& repeat : found) {
            classic_report(record, repeat.state, already_reported);
            already_reported = 1;
        }
    }
}

void classic_scan(const classic_record& record)
{
    search_workspace workspace;
    classic_scan(record, workspace);
}

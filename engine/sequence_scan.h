// The scan of one sequence from left to right: at each start position the
// unit lengths from min_unit to max_unit, shortest first; the first that
// yields an accepted repeat is found and the scan resumes behind it.
#pragma once

#include "engine/repeat_state.h"
#include "engine/search_params.h"
#include "engine/search_workspace.h"

#include <cstdint>
#include <vector>

// 1 when the candidate's first unit holds an N, or (for units longer than
// one base) is one base repeated.
int is_trivial_unit(const base_sequence& sequence, const repeat_state& state);

// One repeat the scan found, as it is to be reported: with cut_partial_unit
// a trailing partial unit is cut off, lowering the end and the score.
struct found_repeat {
    repeat_state state; // start, end (one past its last base), unit, score and error counts
    int64_t length;     // unit positions it covers: end - start - insertions + deletions
};

// Reported length of a repeat: the unit positions it covers.
inline int64_t reported_length(const repeat_state& s)
{
    return static_cast<int64_t>(s.end) - s.start - s.insertions + s.deletions;
}

// Cuts a partial last unit off: end and the length go down by the
// remainder, and the score gives back the match points of each cut-off base
// that equals the base at the same place of the first unit.
void cut_partial_unit(const base_sequence& sequence, repeat_state& state, int64_t& length, int64_t match_score);

// Where the scan jumped over an accepted repeat (one too short to be found
// included): it went on at next.  found_end is the size of the list of
// found repeats once this one is counted.
struct repeat_jump {
    uint32_t start;
    uint64_t next;
    uint64_t found_end;
};

// One repeat that the scan accepted, as the tests see it: the found repeat
// shows the state only after the cut, and a repeat shorter than min_length
// not at all, so the untrimmed end, the phase and the counts that the
// extension handed over are recorded here.
struct accepted_repeat {
    repeat_state handed_over; // the state as extend_repeat left it
    int reported;             // 1 when it was found (long enough)
    uint32_t resumed_at;      // the start at which the scan went on
};

// Scans the start positions from `from` while they are below `stop` (and
// not past the sequence's length), appending each repeat found to found.
// When jumps is given, every accepted repeat's jump is appended to it (and
// to accepted likewise, for tests).  Returns the first start position at
// or past `stop` that the scan reaches (at most length + 1).  The next
// start depends only on the current one, so scans begun at different
// positions agree from the first position that both visit, and a scan
// continued from the returned position is the scan of the whole range.
uint64_t scan_starts(const base_sequence& sequence, const search_params& search, uint64_t from, uint64_t stop,
                     search_workspace& workspace, std::vector<found_repeat>& found,
                     std::vector<repeat_jump>* jumps = nullptr, std::vector<accepted_repeat>* accepted = nullptr);

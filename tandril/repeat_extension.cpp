#include "repeat_extension.h"

namespace {

inline void advance_phase(repeat_state& s)
{
    if (++s.phase == s.unit_length)
        s.phase = 0;
}

} // namespace

int extend_repeat(const sequence_record& record, repeat_state& state, const settings& v)
{
    const char* bases = record.bases;
    const int64_t degrade = static_cast<int64_t>(v.mismatch_score) * v.max_degrade;
    const int64_t gate = v.fail_score + v.recursion_gate * state.unit_length;
    repeat_state current = state;
    repeat_state best = state;
    while (current.end < record.length && current.score > v.fail_score && current.score > best.score + degrade) {
        char expected = bases[current.start + current.phase];
        char base = bases[current.end];
        if (base == expected) {
            current.score += v.match_score;
            ++current.end;
            advance_phase(current);
        } else if (base == 'N' && v.max_recursion > 0) {
            ++current.end;
            ++current.skipped_n;
            advance_phase(current);
        } else {
            current.score += v.mismatch_score;
            ++current.end;
            advance_phase(current);
            if (current.score > gate && current.depth < v.max_recursion) {
                repeat_state substitution = current;
                ++substitution.mismatches;
                ++substitution.depth;
                extend_repeat(record, substitution, v);
                repeat_state choice = substitution;

                repeat_state deletion = current;
                --deletion.end;
                ++deletion.deletions;
                ++deletion.depth;
                extend_repeat(record, deletion, v);
                if (deletion.score > choice.score)
                    choice = deletion;

                repeat_state insertion = current;
                insertion.phase = insertion.phase == 0 ? insertion.unit_length - 1 : insertion.phase - 1;
                ++insertion.insertions;
                ++insertion.depth;
                extend_repeat(record, insertion, v);
                if (insertion.score > choice.score)
                    choice = insertion;

                --choice.depth;
                current = choice;
            }
        }
        if (current.score > best.score)
            best = current;
    }
    if (best.score > v.min_score) {
        state = best;
        return 1;
    }
    return 0;
}

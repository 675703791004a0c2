#include "engine/small_extension.h"

namespace {

struct small_walk {
    const extension_params& p;
    uint32_t left; // steps and walks still allowed
    bool too_long = false;
    bool reached_end = false;
};

inline void advance_phase(repeat_state& s)
{
    if (++s.phase == s.unit_length)
        s.phase = 0;
}

bool walk_from(small_walk& w, repeat_state& state);

// At a mismatch that branches (cur is the state right after it): tries the
// three alternatives and goes on from the best of them.  False when the
// budget ran out.
bool branch(small_walk& w, repeat_state& cur)
{
    repeat_state choice = cur;
    ++choice.mismatches;
    ++choice.depth;
    walk_from(w, choice);
    repeat_state deletion = cur;
    --deletion.end;
    ++deletion.deletions;
    ++deletion.depth;
    walk_from(w, deletion);
    if (deletion.score > choice.score)
        choice = deletion;
    repeat_state insertion = cur;
    insertion.phase = insertion.phase == 0 ? insertion.unit_length - 1 : insertion.phase - 1;
    ++insertion.insertions;
    ++insertion.depth;
    walk_from(w, insertion);
    if (insertion.score > choice.score)
        choice = insertion;
    if (w.too_long)
        return false;
    --choice.depth;
    cur = choice;
    return true;
}

// Goes on with a walk from cur, best being its best so far.  Returns
// whether its best passes min_score; state is then its best.
bool walk_on(small_walk& w, repeat_state& state, repeat_state cur, repeat_state best)
{
    const extension_params& p = w.p;
    for (;;) {
        if (cur.end >= p.length) {
            w.reached_end = true;
            break;
        }
        if (!(cur.score > p.fail && cur.score > best.score + p.degrade))
            break;
        if (w.left == 0) {
            w.too_long = true;
            return false;
        }
        --w.left;
        const char expected = p.unit[cur.phase];
        const char base = p.bases[cur.end];
        if (base == expected) {
            cur.score += p.match;
            ++cur.end;
            advance_phase(cur);
        } else if (base == 'N' && p.skip_n) {
            ++cur.end;
            ++cur.skipped_n;
            advance_phase(cur);
        } else {
            cur.score += p.mismatch;
            ++cur.end;
            advance_phase(cur);
            if (cur.score > p.gate && cur.depth < p.max_recursion && !branch(w, cur))
                return false;
        }
        if (cur.score > best.score)
            best = cur;
    }
    if (best.score > p.min_score) {
        state = best;
        return true;
    }
    return false;
}

// One walk from state, nesting at a mismatch while the depth allows.
// Returns whether its best passes min_score; state is then its best.
bool walk_from(small_walk& w, repeat_state& state)
{
    if (w.left == 0) {
        w.too_long = true;
        return false;
    }
    --w.left;
    return walk_on(w, state, state, state);
}

} // namespace

small_outcome extend_small(const extension_params& p, repeat_state& state, const repeat_state& current,
                           const repeat_state& best, uint32_t budget, bool& reached_end)
{
    small_walk w{p, budget};
    repeat_state result = state;
    bool found = false;
    if (budget == 0) {
        w.too_long = true;
    } else {
        --w.left; // the candidate's own walk
        repeat_state at = current;
        if (branch(w, at))
            found = walk_on(w, result, at, at.score > best.score ? at : best);
    }
    if (w.reached_end)
        reached_end = true;
    if (w.too_long)
        return small_too_long;
    if (!found)
        return small_not_found;
    state = result;
    return small_found;
}

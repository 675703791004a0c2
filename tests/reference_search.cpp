/*
 * Searches one record for tandem repeats in the plainest way and writes the text report that goes
 * with it. The scan tries unit lengths in rising order at each start, screens out trivial units,
 * and lets the recursive extension grow a candidate. One repeat_state carries the candidate
 * through all of this: the extension fills it in, the report trims it, and the scan resumes at its
 * end. The order matters, since trimming decides where the next search begins. A shared budget
 * counts extension calls and ends the scan early once it is used up.
 */
#include "reference_search.h"

#include "output/canonical_unit.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps phase within 0 to unit_length - 1; it is used as an offset into the first unit.
void advance(repeat_state& s)
{
    s.phase = s.phase + 1;
    if (s.phase == s.unit_length)
        s.phase = 0;
}

} // namespace

// Returns 1 and overwrites state only if the best score is above min_score; otherwise state stays
// as handed in. The nested calls below rely on that.
int reference_extend_repeat(const sequence_record& record, repeat_state& state, const settings& v,
                            reference_budget& budget)
{
    // Nested calls count too, and a limit of n lets n calls run. The flag is never reset here, so
    // every later call with the same budget returns 0 at once.
    if (++budget.calls > budget.limit)
        budget.exhausted = true;
    if (budget.exhausted)
        return 0;
    // current walks on through bad stretches, while best keeps the highest-scoring state passed so
    // far.
    repeat_state current = state;
    repeat_state best = state;
    for (;;) {
        // The three tests before every step.
        if (!(current.end < record.length))
            break;
        if (!(current.score > v.search.fail_score))
            break;
        // Given a negative mismatch score, this bounds the drop below the best: with -6 and
        // max_degrade 1, a best of 10 ends the walk at 4. The cast keeps the product in 64 bits.
        if (!(current.score > best.score + static_cast<int64_t>(v.search.mismatch_score) * v.search.max_degrade))
            break;
        // The pattern is the first unit itself, read from the record at start, so the whole unit
        // must lie inside the record.
        char expected = record.bases[current.start + current.phase];
        char base = record.bases[current.end];
        if (expected == base) {
            current.score = current.score + v.search.match_score;
            current.end = current.end + 1;
            advance(current);
        } else if (base == 'N' && v.search.max_recursion > 0) {
            // An N uses up a position of the unit but leaves the score alone. With max_recursion 0
            // it falls through and is charged as a mismatch.
            current.end = current.end + 1;
            current.skipped_n = current.skipped_n + 1;
            advance(current);
        } else {
            current.score = current.score + v.search.mismatch_score;
            current.end = current.end + 1;
            advance(current);
            // At a low score or at the depth limit the mismatch is charged and stepped over, but
            // no counter records it.
            if (current.score > v.search.fail_score + v.search.recursion_gate * current.unit_length &&
                current.depth < v.search.max_recursion) {
                // First reading, a substitution: the base and its unit position are both used up.
                // The return value is ignored, as an extension that is not found leaves the copy
                // with its present score to compete with.
                repeat_state a = current;
                a.mismatches = a.mismatches + 1;
                a.depth = a.depth + 1;
                reference_extend_repeat(record, a, v, budget);
                repeat_state choice = a;

                // Second reading, a unit base missing from the record: end steps back so that the
                // same base meets the next phase. In CACACACACACCA the second C of the CC is
                // compared with C instead of A.
                repeat_state b = current;
                b.end = b.end - 1;
                b.deletions = b.deletions + 1;
                b.depth = b.depth + 1;
                reference_extend_repeat(record, b, v, budget);
                // A strict comparison, here and for the insertion, so a tie goes to the
                // substitution first and then to the deletion.
                if (b.score > choice.score)
                    choice = b;

                // Third reading, an extra base in the record: phase steps back, wrapping below 0,
                // so that the next base meets the unit base that was expected here.
                repeat_state c = current;
                if (c.phase == 0)
                    c.phase = c.unit_length - 1;
                else
                    c.phase = c.phase - 1;
                c.insertions = c.insertions + 1;
                c.depth = c.depth + 1;
                reference_extend_repeat(record, c, v, budget);
                if (c.score > choice.score)
                    choice = c;

                // The walk goes on from the chosen state at its own depth; without this, later
                // mismatches on the same level would reach the limit too early.
                choice.depth = choice.depth - 1;
                current = choice;
            }
        }
        // Strictly greater, so stepped-over N at the tail, which add nothing, never become part of
        // the repeat.
        if (current.score > best.score)
            best = current;
    }
    if (best.score > v.search.min_score) {
        state = best;
        return 1;
    }
    return 0;
}

namespace {

// Indexed by unit length, which therefore has to lie between 1 and 5 for a real name.
const char* const type_name_table[] = {"***ERROR***",   "mononucleotide",  "dinucleotide",
                                       "trinucleotide", "tetranucleotide", "pentanucleotide"};

std::string description_of(const sequence_record& r)
{
    // The field may be full without a terminator, so the size is tested before the byte is read.
    size_t n = 0;
    while (n < description_size && r.description[n] != 0)
        ++n;
    return std::string(r.description, n);
}

// Searches each list entry from the left, non-overlapping, as written.
std::string reference_unit(int unit_length, uint32_t start, uint32_t end, const char* bases, int collapse)
{
    const std::vector<std::string>& list = unit_list(unit_length);
    int best_entry = -1;
    long best_count = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        long count = 0;
        // Held in 64 bits so that adding the unit length cannot wrap near the top of the 32-bit
        // range.
        uint64_t at = start;
        while (at + static_cast<uint64_t>(unit_length) <= end) {
            if (std::memcmp(bases + at, list[k].data(), static_cast<size_t>(unit_length)) == 0) {
                ++count;
                at += static_cast<uint64_t>(unit_length);
            } else {
                ++at;
            }
        }
        // On equal counts the earlier entry wins, and an entry that never occurs cannot be chosen,
        // which leads to "unk" below.
        if (count > best_count) {
            best_count = count;
            best_entry = static_cast<int>(k);
        }
    }
    if (best_entry < 0)
        return "unk";
    // Entries are taken in pairs: index 5 becomes 4, and 4 stays 4.
    if (collapse)
        return list[static_cast<size_t>(best_entry - best_entry % 2)];
    return list[static_cast<size_t>(best_entry)];
}

// Changes s as well as writing: the trimmed end is where the scan goes on, so the bases cut off
// are searched again.
void reference_report(const sequence_record& r, repeat_state& s, int already_reported, const settings& v,
                      std::string& out)
{
    if (already_reported == 0) {
        out += description_of(r);
        out += '\n';
    }
    // Counts unit positions rather than bases: 22 bases with one insertion give 21.
    int64_t length = static_cast<int64_t>(s.end) - s.start - s.insertions + s.deletions;
    if (s.unit_length > 1) {
        int64_t remainder = length % s.unit_length;
        if (remainder != 0) {
            s.end = static_cast<uint32_t>(s.end - remainder);
            length = length - remainder;
            // A cut-off base equal to the first unit's base at that offset had earned a match,
            // which is taken back. From 21 to 48 with unit 4 the length is 27, three bases go, and
            // a score of 16 becomes 13.
            for (int64_t i = 0; i < remainder; ++i)
                if (r.bases[s.start + i] == r.bases[s.end + i])
                    s.score = s.score - v.search.match_score;
        }
    }
    int64_t score = s.score;
    // Divides by the trimmed length, but the error counts still include what lay in the part cut
    // off.
    if (v.report.percent_score)
        score = (length - (s.mismatches + s.insertions + s.deletions + s.skipped_n)) * 100 / length;
    out += type_name_table[s.unit_length];
    out += ' ';
    out += std::to_string(static_cast<uint64_t>(s.start) + 1);
    out += " : ";
    out += std::to_string(s.end);
    out += " -- length ";
    out += std::to_string(length);
    out += " score ";
    out += std::to_string(score);
    if (v.report.find_unit) {
        out += " unit ";
        out += reference_unit(s.unit_length, s.start, s.end, r.bases, v.report.collapse_strand);
    }
    out += '\n';
    // A positive flank length takes precedence over the line width; both flanks are clipped to the
    // record.
    if (v.report.flank_length > 0) {
        int64_t left = static_cast<int64_t>(s.start) - v.report.flank_length;
        if (left < 0)
            left = 0;
        int64_t right = static_cast<int64_t>(s.end) + v.report.flank_length;
        if (right > r.length)
            right = r.length;
        for (int64_t i = left; i < s.start; ++i)
            out += r.bases[i];
        out += ":";
        for (int64_t i = s.start; i < s.end; ++i)
            out += r.bases[i];
        out += ":";
        for (int64_t i = s.end; i < right; ++i)
            out += r.bases[i];
        out += "\n";
    } else if (v.report.line_width != 0) {
        // The break comes before a base and never before the first, so a width that divides the
        // length leaves no empty line. A negative width never breaks.
        for (int64_t k = 0; s.start + k < s.end; ++k) {
            if (v.report.line_width > 0 && k > 0 && k % v.report.line_width == 0)
                out += "\n";
            out += r.bases[s.start + k];
        }
        out += "\n";
    }
}

// Rejects a unit containing N, and a longer unit of one repeated base, such as AAA, which is
// really a mononucleotide.
int reference_trivial(const sequence_record& r, const repeat_state& s)
{
    for (int i = 0; i < s.unit_length; ++i)
        if (r.bases[s.start + i] == 'N')
            return 1;
    if (s.unit_length == 1)
        return 0;
    for (int i = 1; i < s.unit_length; ++i)
        if (r.bases[s.start + i] != r.bases[s.start])
            return 0;
    return 1;
}

} // namespace

// The settings are taken by value because automatic recursion rewrites two of them for each unit
// length.
std::string reference_scan_report(const sequence_record& r, settings v, reference_budget& budget)
{
    std::string out;
    repeat_state s{};
    int already_reported = 0;
    for (;;) {
        if (s.start > r.length)
            break;
        s.unit_length = v.search.min_unit;
        int found = 0;
        while (s.unit_length <= v.search.max_unit && found == 0) {
            if (v.search.auto_recursion) {
                v.search.max_recursion = s.unit_length < 3 ? 1 : 2;
                v.search.adjust_first_unit = 1;
            }
            s.score = v.search.adjust_first_unit ? static_cast<int64_t>(v.search.match_score) * s.unit_length : 0;
            s.phase = 0;
            s.end = s.start + static_cast<uint32_t>(s.unit_length);
            s.insertions = s.deletions = s.mismatches = s.skipped_n = 0;
            // Added in 64 bits, since the 32-bit end computed above could wrap.
            if (static_cast<uint64_t>(s.start) + static_cast<uint64_t>(s.unit_length) > r.length) {
                found = 0; // a first unit reaching past the last base is passed over
            } else if (reference_trivial(r, s)) {
                found = 0;
            } else {
                found = reference_extend_repeat(r, s, v, budget);
                if (found == 1 && v.search.errors_per_100 >= 0) {
                    // Rounds to the nearest whole error: 24 bases at 5 per 100 give (120 + 50) /
                    // 100 = 1. The span used is the one before trimming.
                    int64_t allowed = ((static_cast<int64_t>(s.end) - s.start) * v.search.errors_per_100 + 50) / 100;
                    if (s.mismatches + s.insertions + s.deletions + s.skipped_n > allowed)
                        found = 0;
                }
            }
            if (found == 0)
                s.unit_length = s.unit_length + 1;
        }
        if (found == 1) {
            // A repeat that is too short is not reported, yet the scan still jumps past it, and
            // the record still counts as having no report.
            if (static_cast<int64_t>(s.end) - s.start >= v.search.min_length) {
                reference_report(r, s, already_reported, v, out);
                already_reported = 1;
            }
            s.start = s.end;
        } else {
            if (s.start == r.length)
                break;
            s.start = s.start + 1;
        }
        // The text is incomplete at this point, so the caller must check exhausted before
        // comparing it.
        if (budget.exhausted)
            return out;
    }
    if (already_reported == 0 && v.report.show_all) {
        out += description_of(r);
        out += "\nzeronucleotide 0 : 0 -- length 0 score 0";
        if (v.report.find_unit)
            out += " unit none";
        out += '\n';
    }
    return out;
}

/*
 * Builds the report text for one record by walking start positions from left to right. At a start,
 * unit lengths are tried from short to long; a seed that fits and is not trivial is extended, and
 * the first accepted extension is added to the text. One state travels through these steps: the
 * scan fills it, the extension overwrites it on success and the printing reads it. The scan then
 * resumes at its end, so reported repeats do not overlap.
 */
#include "classic_reference.h"

#include <string>

namespace {

struct reference_state {
    long start;
    // Index one past the last base taken in, so bases[end] is the next base to compare.
    long end;
    long unit_length;
    long phase;
    long score;
    long depth;
};

struct reference_record {
    const std::string& bases;
    long length;
};

void advance(reference_state& s)
{
    s.phase = s.phase + 1;
    if (s.phase == s.unit_length)
        s.phase = 0;
}

// Walks right from given.end, comparing with the seed base at the current phase, and remembers the
// best point reached. Writes given and returns 1 when that score is above 8; otherwise given stays
// as it was. CACACACACAC with unit length 2 has nine matches after the seed and is accepted; one
// base fewer gives 8 and is rejected.
int reference_extend(const reference_record& r, reference_state& given)
{
    reference_state current = given;
    reference_state best = given;
    for (;;) {
        if (current.end >= r.length)
            break;
        if (current.score < 0)
            break;
        char base = r.bases[static_cast<size_t>(current.end)];
        char unit_base = r.bases[static_cast<size_t>(current.start + current.phase)];
        if (base == unit_base) {
            current.score = current.score + 1;
            current.end = current.end + 1;
            advance(current);
        } else if (base == 'N') {
            current.end = current.end + 1;
            advance(current);
        } else {
            current.score = current.score - 6;
            current.end = current.end + 1;
            advance(current);
            if (current.score >= 0 && current.depth < 5) {
                reference_state substitution = current;
                substitution.depth = substitution.depth + 1;
                reference_extend(r, substitution);

                // Steps back onto the mismatched base while phase has already moved on, so one
                // unit base counts as missing.
                reference_state deletion = current;
                deletion.depth = deletion.depth + 1;
                deletion.end = deletion.end - 1;
                reference_extend(r, deletion);

                // Keeps end past the mismatched base but takes phase back, so that base counts as
                // an extra one.
                reference_state insertion = current;
                insertion.depth = insertion.depth + 1;
                insertion.phase = insertion.phase - 1;
                if (insertion.phase < 0)
                    insertion.phase = insertion.unit_length - 1;
                reference_extend(r, insertion);

                // A call that returned 0 left its copy with the score it started from, so the
                // scores can be compared without the return values. On a tie the earlier
                // alternative stays.
                reference_state chosen = substitution;
                if (deletion.score > chosen.score)
                    chosen = deletion;
                if (insertion.score > chosen.score)
                    chosen = insertion;
                chosen.depth = chosen.depth - 1;
                current = chosen;
            }
        }
        if (current.score > best.score)
            best = current;
    }
    if (best.score <= 8)
        return 0;
    given = best;
    return 1;
}

int reference_is_trivial(const reference_record& r, const reference_state& s)
{
    for (long i = 0; i < s.unit_length; ++i)
        if (r.bases[static_cast<size_t>(s.start + i)] == 'N')
            return 1;
    for (long i = 0; i < s.unit_length; ++i)
        if (r.bases[static_cast<size_t>(s.start + i)] != r.bases[static_cast<size_t>(s.start)])
            return 0;
    return 1;
}

const char* reference_type_name(long unit_length)
{
    if (unit_length == 2)
        return "dinucleotide";
    if (unit_length == 3)
        return "trinucleotide";
    if (unit_length == 4)
        return "tetranucleotide";
    return "pentanucleotide";
}

void reference_print(std::string& out, const std::string& description, const reference_record& r,
                     const reference_state& s, int already_reported)
{
    if (already_reported == 0)
        out += description + "\n";
    out += std::string(reference_type_name(s.unit_length)) + " " + std::to_string(s.start + 1) + " : " +
           std::to_string(s.end) + " -- length " + std::to_string(s.end - s.start) + " score " +
           std::to_string(s.score) + "\n";
    int counter = 0;
    for (long i = s.start; i < s.end; ++i) {
        // Restarts at 1 because the base added below already belongs to the new line; exactly 60
        // bases give no empty line.
        if (counter == 60) {
            out += "\n";
            counter = 1;
        } else {
            counter = counter + 1;
        }
        out += r.bases[static_cast<size_t>(i)];
    }
    out += "\n";
}

} // namespace

std::string classic_reference_report(const std::string& description, const std::string& bases)
{
    std::string out;
    reference_record r{bases, static_cast<long>(bases.size())};
    long start = 0;
    int already_reported = 0;
    while (start <= r.length) {
        int accepted = 0;
        reference_state s{};
        for (long unit_length = 2; unit_length <= 5 && accepted == 0; ++unit_length) {
            s = reference_state{start, start + unit_length, unit_length, 0, 0, 0};
            // Must come before the trivial test, which reads unit_length bases without a bound of
            // its own.
            if (start + unit_length > r.length)
                continue;
            if (reference_is_trivial(r, s) == 1)
                continue;
            accepted = reference_extend(r, s);
        }
        if (accepted == 1) {
            reference_print(out, description, r, s, already_reported);
            already_reported = 1;
            start = s.end;
        } else {
            start = start + 1;
        }
    }
    return out;
}

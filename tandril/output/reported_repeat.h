// What every writer is given for one found repeat beyond its state: the
// values worked out once for all of them, so that every format tells of
// the same repeat with the same numbers.
#pragma once

#include <cstdint>
#include <string>

struct reported_repeat {
    int64_t length = 0;         // reported length: unit positions covered, after the cut
    int64_t printed_score = 0;  // the score, or the percent score under -p
    const char* unit = nullptr; // the unit's name (canonical, or as --motif chooses), nullptr under -x
    std::string motif;          // bed, gff3, tsv: the motif as it reads in the reference
};

// Name of the repeat type for a unit length of 1 to 5 ("mononucleotide" to
// "pentanucleotide").
const char* repeat_type_name(int unit_length);

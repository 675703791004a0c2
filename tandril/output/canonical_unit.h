// The canonical name of a repeat's unit: one name for every rotation and
// both strands of the same unit, found by counting the occurrences of each
// entry of a fixed list of units in the repeat's bases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The list for unit length L: pairs laid out one after the other, the first
// member of each pair (the smallest word of its class) at an even position,
// the second its reverse complement; pairs ordered by first member.
const std::vector<std::string>& unit_list(int unit_length);

// Name of the unit of bases[start .. end-1]: the list entry found most often
// (the earliest on equal counts), its pair's first member when
// collapse_strand is set, or "unk" when no entry occurs.  A unit length
// outside 1 to 5 prints the internal error and ends with status 3.
const char* canonical_unit(int unit_length, uint32_t start, uint32_t end, const char* bases, int collapse_strand);

// The list index of the name canonical_unit gives, or -1 for "unk"; the
// same checks and the same choice.
int canonical_unit_index(int unit_length, uint32_t start, uint32_t end, const char* bases, int collapse_strand);

// The text of a list index from canonical_unit_index: the entry, or "unk" for -1.
const char* unit_name(int unit_length, int unit_index);

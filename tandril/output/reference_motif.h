// The motif of a repeat as it reads in the reference, on the + strand and
// in the phase the repeat shows: the name genotypers' catalogs give a
// locus (a TGTGTG run is TG, where the canonical unit is AC).
#pragma once

#include <cstdint>
#include <string>

// The word of unit_length bases found most often among those that start
// at `start` and at every unit_length bases after it and lie wholly before
// `end`.  Only words of A, C, G and T are counted; on equal counts the
// word seen first wins; when no word is counted, the unit_length bases at
// `start` (which must lie inside the record) are the motif.
std::string reference_motif(const char* bases, uint32_t start, uint32_t end, int unit_length);

// 1 when every base of bases[start .. end-1] is A, C, G or T.
int is_acgt_only(const char* bases, uint32_t start, uint32_t end);

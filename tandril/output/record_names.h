// What a run learns of its records' names as they are read, in input
// order: how many earlier records bore the same name (catalog identifiers
// are made unique with it), and a name beginning with '#', which BED
// readers take for a comment line (warned of once on standard error).
#pragma once

#include "fasta_reader.h"
#include "settings.h"

#include <cstdint>
#include <string>
#include <unordered_map>

struct record_name_book {
    std::unordered_map<std::string, uint32_t> seen; // records read so far by name (catalog formats only)
    int warned_comment = 0;                         // the '#' warning has been printed
};

// Sets record.name_seen_before, and prints the '#' warning once in a run
// for the formats whose lines BED readers take.
void note_record_name(sequence_record& record, output_format format, record_name_book& book);

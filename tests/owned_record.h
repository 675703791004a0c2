// A record of tandril built from text, for tests: the bases are copied
// into a heap block of exactly their length with no terminator behind
// them, so that the address sanitizer flags any read past the last base.
#pragma once

#include "fasta_reader.h"

#include <memory>
#include <string>

struct owned_record {
    sequence_record record{};        // the record as the reader would hand it out
    std::string bases;               // the bases as given, for failure messages
    std::unique_ptr<char[]> storage; // what record.bases points into
    owned_record(const std::string& description, const std::string& bases);
    owned_record(const owned_record&) = delete;
    owned_record& operator=(const owned_record&) = delete;
};

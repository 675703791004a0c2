// The native report of tandril: the description line before a record's
// first repeat, the report line of each repeat, then its flank line or its
// bases folded into lines; and the line for a record without repeats.
#pragma once

#include "engine/repeat_state.h"
#include "fasta_reader.h"
#include "reported_repeat.h"
#include "settings.h"

#include <string>

// Appends the description text (up to its first zero byte) and a line feed.
void append_description(std::string& text, const sequence_record& record);

// Appends the report line of one repeat and its bases (or flanks).
void append_native_repeat(std::string& text, const sequence_record& record, const repeat_state& state,
                          const reported_repeat& repeat, const report_settings& report);

// Appends the description line and the zeronucleotide line.
void append_native_no_repeat(std::string& text, const sequence_record& record, const report_settings& report);

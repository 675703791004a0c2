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

// The same in parts, for a repeat whose text is sent on as it is made:
// the report line, then the text of the repeat's bases from..to (a piece
// of s.start..s.end; pieces in order, each beginning where the last ended),
// with the line ends that fall inside it, and the flanks with the first
// and the last piece.
void append_native_repeat_line(std::string& text, const repeat_state& state, const reported_repeat& repeat);
void append_native_bases(std::string& text, const sequence_record& record, const repeat_state& state,
                         const report_settings& report, uint64_t from, uint64_t to);

// Appends the description line and the zeronucleotide line.
void append_native_no_repeat(std::string& text, const sequence_record& record, const report_settings& report);

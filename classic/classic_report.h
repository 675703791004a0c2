// What tandril-classic prints for a repeat: the description line before the
// record's first repeat, the report line, and the bases 60 to a line.
#pragma once

#include "classic/classic_reader.h"
#include "engine/repeat_state.h"

constexpr int classic_line_width = 60;

// Prints one found repeat; already_reported is 0 for the record's first.
void classic_report(const classic_record& record, const repeat_state& state, int already_reported);

#include "classic/classic_report.h"

#include "common/output_stream.h"

#include <cinttypes>
#include <cstdio>

namespace {

const char* const classic_type_names[] = {
    "", "", "dinucleotide", "trinucleotide", "tetranucleotide", "pentanucleotide",
};

} // namespace

void classic_report(const classic_record& record, const repeat_state& state, int already_reported)
{
    if (!already_reported) {
        out_write(record.description, static_cast<size_t>(classic_description_length(record)));
        out_write("\n", 1);
    }
    // The length counts every base from the first to the last, the seed
    // included; nothing is trimmed.
    char line[160];
    int n = std::snprintf(line, sizeof line, "%s %" PRIu64 " : %" PRIu32 " -- length %" PRIu32 " score %" PRId64 "\n",
                          classic_type_names[state.unit_length], static_cast<uint64_t>(state.start) + 1, state.end,
                          state.end - state.start, state.score);
    out_write(line, static_cast<size_t>(n));
    // Full lines of 60 bases, then the rest; never an empty line.
    const char* bases = record.bases + state.start;
    uint32_t left = state.end - state.start;
    while (left > 0) {
        uint32_t count = left < classic_line_width ? left : classic_line_width;
        out_write(bases, count);
        out_write("\n", 1);
        bases += count;
        left -= count;
    }
}

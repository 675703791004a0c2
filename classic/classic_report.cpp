#include "classic/classic_report.h"

#include "common/number_text.h"
#include "common/output_stream.h"

#include <cstdint>

namespace {

const char* const classic_type_names[] = {
    "", "", "dinucleotide", "trinucleotide", "tetranucleotide", "pentanucleotide",
};

// Appends the text (the numbers come from put_number): the line is
// made by hand, since the C library's formatting cost more than the
// search on files of many short records.
char* put_text(char* at, const char* text)
{
    while (*text != 0)
        *at++ = *text++;
    return at;
}

} // namespace

void classic_report(const classic_record& record, const repeat_state& state, int already_reported)
{
    if (!already_reported) {
        out_write(record.description, static_cast<size_t>(classic_description_length(record)));
        out_write("\n", 1);
    }
    // The length counts every base from the first to the last, the seed
    // included; nothing is trimmed.
    // "TYPE FIRST : LAST -- length LENGTH score SCORE"
    char line[160];
    char* at = put_text(line, classic_type_names[state.unit_length]);
    at = put_text(at, " ");
    at = put_unsigned(at, static_cast<uint64_t>(state.start) + 1);
    at = put_text(at, " : ");
    at = put_unsigned(at, state.end);
    at = put_text(at, " -- length ");
    at = put_unsigned(at, state.end - state.start);
    at = put_text(at, " score ");
    at = put_number(at, state.score);
    *at++ = '\n';
    out_write(line, static_cast<size_t>(at - line));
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

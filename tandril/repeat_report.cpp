/*
 * Turns one found repeat, or a record without any, into text appended to the caller's
 * report_buffer. A repeat meets the filters first, and one that fails leaves the buffer's text,
 * counts, landscape and catalog state untouched. One that passes writes the record's prefix if
 * none came before it, feeds the statistics and the landscape if they are collected, and then
 * takes one of three ways out: the catalog formats, the other line formats, or the native report
 * with its flanks or folded bases.
 */
#include "repeat_report.h"

#include "canonical_unit.h"
#include "copy_number.h"
#include "output_stream.h"
#include "record_formats.h"
#include "reference_motif.h"

namespace {

// Indexed directly by unit length, so a repeat printed natively must have a unit of 1 to 5 bases;
// entry 0 only keeps the index equal to the length.
const char* const type_names[] = {
    "***ERROR***", "mononucleotide", "dinucleotide", "trinucleotide", "tetranucleotide", "pentanucleotide",
};

void append_bases(std::string& text, const char* bases, uint64_t from, uint64_t to)
{
    text.append(bases + from, static_cast<size_t>(to - from));
}

// The catalog filters, on the repeat as found (its partial unit cut off):
// they choose among the repeats found and never change where the scan
// goes on.
bool passes_filters(const sequence_record& record, const repeat_state& s, const settings& v)
{
    uint64_t span = static_cast<uint64_t>(s.end) - s.start;
    // A negative minimum counts as 0 here; cast as it is, it would become a huge unsigned number
    // and reject every repeat.
    if (span < static_cast<uint64_t>(v.min_span > 0 ? v.min_span : 0))
        return false;
    if (!has_copies(span, s.unit_length, v.min_copies_milli))
        return false;
    if (v.acgt_only && !is_acgt_only(record.bases, s.start, s.end))
        return false;
    return true;
}

} // namespace

void append_description(std::string& text, const sequence_record& record)
{
    text.append(record.description, static_cast<size_t>(description_text_length(record.description)));
    text.push_back('\n');
}

void append_first_report_prefix(std::string& text, const sequence_record& record, const settings& v)
{
    if (v.output_format == format_native)
        append_description(text, record);
}

int report_repeat(const sequence_record& record, const found_repeat& found, int already_reported,
                  const settings& v, report_buffer& out)
{
    const repeat_state& s = found.state;
    const int64_t length = found.length;
    std::string& text = out.text;
    const bool native = v.output_format == format_native;
    if (!passes_filters(record, s, v))
        return 0;
    // Comes after the filters, so that a rejected repeat does not leave a description line behind.
    if (!already_reported)
        append_first_report_prefix(text, record, v);
    int64_t printed_score = s.score;
    if (v.percent_score) {
        // The percentage is of error-free positions, rounded down: length 30 with 2 errors gives
        // 28 * 100 / 30 = 93. The length must not be 0.
        int64_t errors = s.mismatches + s.insertions + s.deletions + s.skipped_n;
        printed_score = (length - errors) * 100 / length;
    }
    const char* unit = nullptr;
    if (v.find_unit || v.collect_stats) {
        int unit_index = canonical_unit_index(s.unit_length, s.start, s.end, record.bases, v.collapse_strand);
        // Counting needs the unit's index even when no unit is to be printed; unit then stays null
        // and the report omits it.
        if (v.collect_stats)
            count_repeat(out.stats, s.unit_length, unit_index, s.start, s.end);
        if (v.find_unit)
            unit = unit_name(s.unit_length, unit_index);
    }
    if (v.collect_landscape)
        landscape_add_repeat(out.shape, s, length);
    if (is_catalog_format(v.output_format)) {
        catalog_add_repeat(text, record, s, v, out.catalog);
        return 1;
    }
    if (!native) {
        reported_repeat repeat;
        repeat.length = length;
        repeat.printed_score = printed_score;
        repeat.motif = reference_motif(record.bases, s.start, s.end, s.unit_length);
        repeat.unit = unit;
        // This pointer refers into repeat.motif, so the string must stay unchanged until the line
        // is written.
        if (unit != nullptr && v.motif_name == motif_reference)
            repeat.unit = repeat.motif.c_str();
        else if (unit != nullptr && v.motif_name == motif_strand)
            repeat.unit = canonical_unit(s.unit_length, s.start, s.end, record.bases, 0);
        append_format_repeat(text, record, s, repeat, v);
        return 1;
    }
    text.append(type_names[s.unit_length]);
    text.push_back(' ');
    // Positions are held from 0 with the end excluded and printed from 1 with the end included, so
    // only the start is shifted: 9 and 21 print as 10 : 21.
    append_unsigned(text, static_cast<uint64_t>(s.start) + 1);
    text.append(" : ");
    append_unsigned(text, s.end);
    text.append(" -- length ");
    append_number(text, length);
    text.append(" score ");
    append_number(text, printed_score);
    if (unit != nullptr) {
        text.append(" unit ");
        text.append(unit);
    }
    text.push_back('\n');

    if (v.flank_length > 0) {
        // Compared before subtracting because the values are unsigned: start 5 with a flank of 10
        // gives 0 instead of wrapping round.
        uint64_t left = s.start > static_cast<uint32_t>(v.flank_length) ? s.start - v.flank_length : 0;
        uint64_t right = static_cast<uint64_t>(s.end) + v.flank_length;
        if (right > record.length)
            right = record.length;
        append_bases(text, record.bases, left, s.start);
        text.push_back(':');
        append_bases(text, record.bases, s.start, s.end);
        text.push_back(':');
        append_bases(text, record.bases, s.end, right);
        text.push_back('\n');
    } else if (v.line_width != 0) {
        // A negative width puts all the bases on one line.
        uint64_t width = v.line_width < 0 ? UINT64_MAX : static_cast<uint64_t>(v.line_width);
        uint64_t at = s.start;
        while (at < s.end) {
            // Compares what is left with the width, since at + width could overflow at UINT64_MAX.
            // With width 10, 25 bases give lines of 10, 10 and 5.
            uint64_t stop = s.end - at > width ? at + width : s.end;
            append_bases(text, record.bases, at, stop);
            text.push_back('\n');
            at = stop;
        }
    }
    return 1;
}

void report_no_repeat(const sequence_record& record, const settings& v, report_buffer& out)
{
    if (v.output_format != format_native) {
        append_format_no_repeat(out.text, record, v);
        return;
    }
    append_description(out.text, record);
    out.text.append("zeronucleotide 0 : 0 -- length 0 score 0");
    if (v.find_unit)
        out.text.append(" unit none");
    out.text.push_back('\n');
}

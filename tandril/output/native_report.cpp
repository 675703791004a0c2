/*
 * Builds the native report as text appended to the caller's string. A repeat gets its report line
 * first, then either its flanks around the bases on one line, or the bases folded to the line
 * width, or nothing when both are off. The folding depends on the position within the repeat and
 * not on the piece passed in, so a repeat appended in several pieces reads the same as one
 * appended whole.
 */
#include "native_report.h"

#include "common/number_text.h"

namespace {

void append_bases(std::string& text, const char* bases, uint64_t from, uint64_t to)
{
    text.append(bases + from, static_cast<size_t>(to - from));
}

} // namespace

const char* repeat_type_name(int unit_length)
{
    // The unit length indexes the table directly, so it has to lie within 0 to 5; slot 0 keeps the
    // names aligned with their lengths.
    static const char* const names[] = {
        "***ERROR***", "mononucleotide", "dinucleotide", "trinucleotide", "tetranucleotide", "pentanucleotide",
    };
    return names[unit_length];
}

void append_description(std::string& text, const sequence_record& record)
{
    text.append(record.description, static_cast<size_t>(description_text_length(record.description)));
    text.push_back('\n');
}

void append_native_repeat_line(std::string& text, const repeat_state& s, const reported_repeat& repeat)
{
    text.append(repeat_type_name(s.unit_length));
    text.push_back(' ');
    // The state is 0-based and half-open, the report 1-based and inclusive: start 10 and end 14
    // print as 11 : 14. The end needs no change.
    append_unsigned(text, static_cast<uint64_t>(s.start) + 1);
    text.append(" : ");
    append_unsigned(text, s.end);
    text.append(" -- length ");
    append_number(text, repeat.length);
    text.append(" score ");
    append_number(text, repeat.printed_score);
    if (repeat.unit != nullptr) {
        text.append(" unit ");
        text.append(repeat.unit);
    }
    text.push_back('\n');
}

void append_native_bases(std::string& text, const sequence_record& record, const repeat_state& s,
                         const report_settings& report, uint64_t from, uint64_t to)
{
    if (report.flank_length > 0) {
        if (from == s.start) {
            // Compared before subtracting, because an unsigned start of 3 less a flank of 10 would
            // wrap; the flank then begins at base 0.
            uint64_t left = s.start > static_cast<uint32_t>(report.flank_length) ? s.start - report.flank_length : 0;
            append_bases(text, record.bases, left, s.start);
            text.push_back(':');
        }
        append_bases(text, record.bases, from, to);
        if (to == s.end) {
            // Widened to 64 bits before the flank is added, then cut at the record's end.
            uint64_t right = static_cast<uint64_t>(s.end) + report.flank_length;
            if (right > record.length)
                right = record.length;
            text.push_back(':');
            append_bases(text, record.bases, s.end, right);
            text.push_back('\n');
        }
    } else if (report.line_width != 0) {
        // A negative width means one unbroken line, which the largest width gives without a
        // separate branch.
        const uint64_t width = report.line_width < 0 ? UINT64_MAX : static_cast<uint64_t>(report.line_width);
        uint64_t at = from;
        while (at < to) {
            // The line holding at ends after the base width past the
            // repeat's start, or at the repeat's end.
            const uint64_t room = width - (at - s.start) % width;
            // With width 60 and a piece beginning 70 bases into the repeat, 10 bases already stand
            // on the line, so room is 50.
            const uint64_t stop = to - at > room ? at + room : to;
            append_bases(text, record.bases, at, stop);
            // A piece that stops in mid-line gets no line feed, and the next piece carries on that
            // line. When a full line is also the repeat's end, the single test gives one line feed
            // and no blank line.
            if (stop - at == room || stop == s.end)
                text.push_back('\n');
            at = stop;
        }
    }
}

void append_native_repeat(std::string& text, const sequence_record& record, const repeat_state& s,
                          const reported_repeat& repeat, const report_settings& report)
{
    append_native_repeat_line(text, s, repeat);
    if (report.flank_length <= 0 && report.line_width != 0) {
        // Room for the bases and their line ends at once: a repeat of many
        // Mbp would otherwise hold its old and its doubled text together.
        const uint64_t width = report.line_width < 0 ? UINT64_MAX : static_cast<uint64_t>(report.line_width);
        const uint64_t bases = s.end - s.start;
        // For 150 bases at width 60 this reserves 150 + 2 + 1 bytes, the bases and their three
        // line ends.
        text.reserve(text.size() + bases + bases / width + 1);
    }
    append_native_bases(text, record, s, report, s.start, s.end);
}

void append_native_no_repeat(std::string& text, const sequence_record& record, const report_settings& report)
{
    append_description(text, record);
    text.append("zeronucleotide 0 : 0 -- length 0 score 0");
    if (report.find_unit)
        text.append(" unit none");
    text.push_back('\n');
}

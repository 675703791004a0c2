/*
 * Turns a found repeat into one BED, GFF3 or TSV line. append_format_repeat picks the writer by
 * format, and the writers share the helpers for names, error counts and escapes. Coordinates
 * arrive 0-based and half-open; BED prints them as they are, while GFF3 and TSV add one to the
 * start. The header and the row for a record without repeats are spelled out by hand, so a change
 * to the TSV columns has to be made in three places. The set of declared names belongs to the
 * caller and has to last across records.
 */
#include "record_formats.h"

#include "common/number_text.h"
#include "copy_number.h"

namespace {

bool is_word_end(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0; }

int64_t error_count(const repeat_state& s) { return s.mismatches + s.insertions + s.deletions + s.skipped_n; }

void append_tab_number(std::string& text, int64_t value)
{
    text.push_back('\t');
    append_number(text, value);
}

// The four error counts, each after a tab.
void append_error_columns(std::string& text, const repeat_state& s)
{
    append_tab_number(text, s.mismatches);
    append_tab_number(text, s.insertions);
    append_tab_number(text, s.deletions);
    append_tab_number(text, s.skipped_n);
}

// Writes the high half of the byte first, so a comma (0x2C) becomes %2C. The unsigned parameter
// keeps both indexes within 0 to 15.
void append_hex_escape(std::string& text, unsigned char c)
{
    const char digits[] = "0123456789ABCDEF";
    text.push_back('%');
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
}

// A GFF3 seqid keeps letters, digits and .:^*$@!+_?-| as they are.
void append_gff3_seqid(std::string& text, const std::string& name)
{
    // Taken as unsigned so that bytes from 128 up shift correctly in the escape; they are not in
    // the plain set and are escaped too.
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c != 0 && std::string(".:^*$@!+_?-|").find(static_cast<char>(c)) != std::string::npos);
        if (plain)
            text.push_back(static_cast<char>(c));
        else
            append_hex_escape(text, c);
    }
}

// An attribute value escapes the characters GFF3 reserves (; = & , and %)
// and every control character.
void append_gff3_value(std::string& text, const char* value)
{
    for (const char* p = value; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // The percent sign is escaped as well, or a literal one in the value could be read as the
        // start of an escape. Bytes from 128 up pass unchanged, which keeps UTF-8 text whole.
        if (c < 32 || c == 127 || c == ';' || c == '=' || c == '&' || c == ',' || c == '%')
            append_hex_escape(text, c);
        else
            text.push_back(static_cast<char>(c));
    }
}

void append_gff3_attribute(std::string& text, const char* key, const char* value, bool first)
{
    // The separator goes before each attribute but the first, so the column does not end in a
    // semicolon.
    if (!first)
        text.push_back(';');
    text.append(key);
    text.push_back('=');
    append_gff3_value(text, value);
}

// Passes false for first, so this overload suits attributes after the first one.
void append_gff3_attribute(std::string& text, const char* key, int64_t value)
{
    std::string number;
    append_number(number, value);
    append_gff3_attribute(text, key, number.c_str(), false);
}

void append_bed(std::string& text, const sequence_record& record, const repeat_state& s, const reported_repeat& r)
{
    text.append(record_name(record));
    append_tab_number(text, s.start);
    append_tab_number(text, s.end);
    text.push_back('\t');
    // The unit is null when no unit was asked for; the type name then keeps the column filled.
    text.append(r.unit != nullptr ? r.unit : repeat_type_name(s.unit_length));
    append_tab_number(text, perfection_per_mille(s, r.length));
    text.append("\t.");
    append_tab_number(text, r.printed_score);
    append_tab_number(text, r.length);
    append_error_columns(text, s);
    append_tab_number(text, s.unit_length);
    text.push_back('\t');
    // The span in the reference is divided here, not the reported length, which is printed in its
    // own column.
    append_copies(text, static_cast<uint64_t>(s.end) - s.start, s.unit_length);
    text.push_back('\n');
}

void append_gff3(std::string& text, const sequence_record& record, const repeat_state& s, const reported_repeat& r)
{
    // Escaped in the same way as in the sequence-region line, so that the two names match for a
    // reader.
    append_gff3_seqid(text, record_name(record));
    text.append("\ttandril\t");
    text.append(s.unit_length == 1 ? "tandem_repeat" : "microsatellite");
    // Widened before one is added, to turn the 0-based start into a 1-based one; the half-open end
    // is already the inclusive one.
    append_tab_number(text, static_cast<int64_t>(s.start) + 1);
    append_tab_number(text, s.end);
    append_tab_number(text, r.printed_score);
    text.append("\t.\t.\t");
    append_gff3_attribute(text, "Name", r.unit != nullptr ? r.unit : repeat_type_name(s.unit_length), true);
    append_gff3_attribute(text, "unit_type", repeat_type_name(s.unit_length), false);
    append_gff3_attribute(text, "length", r.length);
    append_gff3_attribute(text, "mismatches", s.mismatches);
    append_gff3_attribute(text, "insertions", s.insertions);
    append_gff3_attribute(text, "deletions", s.deletions);
    append_gff3_attribute(text, "n_bases", s.skipped_n);
    text.push_back('\n');
}

void append_tsv(std::string& text, const sequence_record& record, const repeat_state& s, const reported_repeat& r)
{
    // The order of the fields has to follow the header line in append_format_header.
    text.append(record_name(record));
    text.push_back('\t');
    text.append(repeat_type_name(s.unit_length));
    append_tab_number(text, static_cast<int64_t>(s.start) + 1);
    append_tab_number(text, s.end);
    append_tab_number(text, r.length);
    append_tab_number(text, r.printed_score);
    text.push_back('\t');
    // A dot stands for a missing unit, so the columns after it keep their places.
    text.append(r.unit != nullptr ? r.unit : ".");
    append_error_columns(text, s);
    append_tab_number(text, s.unit_length);
    text.push_back('\t');
    append_copies(text, static_cast<uint64_t>(s.end) - s.start, s.unit_length);
    text.push_back('\t');
    text.append(r.motif);
    text.push_back('\n');
}

} // namespace

// Finds the word by two scans, first over blanks and then up to the next word end. A description
// of ">  chr1 assembly" gives chr1; an empty one, or a lone '>', leaves both scans at the same
// place and gives a dot, so the name column is not left empty.
std::string record_name(const sequence_record& record)
{
    const char* d = record.description;
    int length = description_text_length(d);
    int at = d[0] == '>' ? 1 : 0;
    while (at < length && (d[at] == ' ' || d[at] == '\t'))
        ++at;
    int end = at;
    while (end < length && !is_word_end(static_cast<unsigned char>(d[end])))
        ++end;
    if (end == at)
        return ".";
    return std::string(d + at, static_cast<size_t>(end - at));
}

int64_t perfection_per_mille(const repeat_state& s, int64_t length)
{
    // Guards the division below, and gives a repeat without length the lowest score.
    if (length <= 0)
        return 0;
    // Integer division cuts the fraction off: length 30 with one error gives 29000 / 30 = 966.
    // More errors than length would give a negative value, which the next line raises to 0.
    int64_t value = (length - error_count(s)) * 1000 / length;
    return value < 0 ? 0 : value > 1000 ? 1000 : value;
}

void append_format_header(std::string& text, output_format format)
{
    if (format == format_gff3)
        text.append("##gff-version 3\n");
    else if (format == format_tsv)
        text.append("record\ttype\tstart_1based\tend_1based_inclusive\tlength\tscore\tunit\tmismatches\tinsertions\t"
                    "deletions\tn_bases\tperiod\tcopies\tmotif\n");
}

void append_format_record_start(std::string& text, const sequence_record& record, output_format format,
                                std::unordered_set<std::string>& declared)
{
    if (format != format_gff3)
        return;
    std::string name = record_name(record);
    // The insert both tests and records the name. For records that share a name, the length of the
    // first one declared stands in the region line.
    if (!declared.insert(name).second)
        return;
    text.append("##sequence-region ");
    append_gff3_seqid(text, name);
    text.append(" 1 ");
    append_unsigned(text, record.length);
    text.push_back('\n');
}

void append_format_repeat(std::string& text, const sequence_record& record, const repeat_state& s,
                          const reported_repeat& r, output_format format)
{
    // Formats with no case here, such as native, add nothing.
    switch (format) {
    case format_bed: append_bed(text, record, s, r); break;
    case format_gff3: append_gff3(text, record, s, r); break;
    case format_tsv: append_tsv(text, record, s, r); break;
    default: break;
    }
}

void append_format_no_repeat(std::string& text, const sequence_record& record, const report_settings& report,
                             output_format format)
{
    if (format != format_tsv)
        return;
    text.append(record_name(record));
    text.append("\tzeronucleotide\t0\t0\t0\t0\t");
    text.append(report.find_unit ? "none" : ".");
    // Together with the name, type and unit this fills the same fourteen columns as a repeat's
    // row, with zeros for the numbers and a dot for the motif.
    text.append("\t0\t0\t0\t0\t0\t0.0\t.\n");
}

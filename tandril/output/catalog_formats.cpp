/*
 * Writes repeats as catalog entries: tab-separated lines for four formats, objects of a JSON array
 * for the fifth. catalog_add_repeat turns a repeat into a locus and either writes it at once or
 * holds it in catalog_state, where a later repeat of the same motif can extend it.
 * catalog_end_record has to follow a record's last repeat, as a held locus takes its name from the
 * record passed in when it is written. The header, catalog_prepare_write and the footer fit
 * separately built JSON texts together.
 */
#include "catalog_formats.h"

#include "copy_number.h"
#include "common/number_text.h"
#include "record_formats.h"
#include "reference_motif.h"

namespace {

void append_tab_unsigned(std::string& text, uint64_t value)
{
    text.push_back('\t');
    append_unsigned(text, value);
}

void append_hex_byte(std::string& text, const char* prefix, unsigned char c)
{
    const char digits[] = "0123456789ABCDEF";
    text.append(prefix);
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
}

// TRGT reads its fourth column as key=value pairs split at ';', and the
// motifs split at ',': those bytes, '%' itself and control bytes are
// percent-encoded, so that no two identifiers become one.
void append_trgt_value(std::string& text, const std::string& value)
{
    // Bytes are taken as unsigned, so those from 128 on pass unchanged instead of counting as
    // below 32; "a;b" becomes "a%3Bb".
    for (unsigned char c : value) {
        if (c < 32 || c == 127 || c == ';' || c == '=' || c == ',' || c == '%')
            append_hex_byte(text, "%", c);
        else
            text.push_back(static_cast<char>(c));
    }
}

// Length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8_sequence_length(const std::string& text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the reads below
    // within it.
    if (length == 0 || at + length > text.size())
        return 0;
    unsigned char second = static_cast<unsigned char>(text[at + 1]);
    unsigned char low = 0x80, high = 0xBF;
    if (c == 0xE0)
        low = 0xA0; // no overlong forms
    else if (c == 0xED)
        high = 0x9F; // no surrogates
    else if (c == 0xF0)
        low = 0x90;
    else if (c == 0xF4)
        high = 0x8F; // nothing beyond U+10FFFF
    if (second < low || second > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

// A JSON string: quotes, backslashes and control bytes escaped; a byte that
// is not part of well-formed UTF-8 is written as the code point of the
// same number (\u00XX), so the array always parses.
void append_json_string(std::string& text, const std::string& value)
{
    text.push_back('"');
    for (size_t at = 0; at < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[at]);
        if (c == '"' || c == '\\') {
            text.push_back('\\');
            text.push_back(static_cast<char>(c));
            ++at;
        } else if (c < 32 || c == 127) {
            append_hex_byte(text, "\\u00", c);
            ++at;
        } else if (c < 128) {
            text.push_back(static_cast<char>(c));
            ++at;
        } else if (size_t length = utf8_sequence_length(value, at)) {
            text.append(value, at, length);
            at += length;
        } else {
            append_hex_byte(text, "\\u00", c);
            ++at;
        }
    }
    text.push_back('"');
}

void append_locus(std::string& text, const sequence_record& record, const catalog_locus& locus,
                  output_format format, catalog_state& catalog)
{
    const std::string chrom = record_name(record);
    const std::string id = catalog_locus_id(chrom, record.name_seen_before, locus);
    // Loci are half-open and count from 0. Formats that count from 1 need only the start moved: 9
    // to 21 is written as 10 to 21, the same 12 bases.
    const uint64_t start1 = static_cast<uint64_t>(locus.start) + 1;
    switch (format) {
    case format_trgt:
        text.append(chrom);
        append_tab_unsigned(text, locus.start);
        append_tab_unsigned(text, locus.end);
        text.append("\tID=");
        append_trgt_value(text, id);
        text.append(";MOTIFS=");
        text.append(locus.motif);
        text.append(";STRUC=(");
        text.append(locus.motif);
        text.append(")n\n");
        break;
    case format_hipstr:
        text.append(chrom);
        append_tab_unsigned(text, start1);
        append_tab_unsigned(text, locus.end);
        append_tab_unsigned(text, static_cast<uint64_t>(locus.period));
        text.push_back('\t');
        // After a merge this length takes in the bases between the repeats too.
        append_copies(text, static_cast<uint64_t>(locus.end) - locus.start, locus.period);
        text.push_back('\t');
        text.append(id);
        text.push_back('\n');
        break;
    case format_gangstr:
        text.append(chrom);
        append_tab_unsigned(text, start1);
        append_tab_unsigned(text, locus.end);
        append_tab_unsigned(text, static_cast<uint64_t>(locus.period));
        text.push_back('\t');
        text.append(locus.motif);
        text.push_back('\n');
        break;
    case format_longtr:
        text.append(chrom);
        append_tab_unsigned(text, start1);
        append_tab_unsigned(text, locus.end);
        text.push_back('\t');
        text.append(locus.motif);
        text.push_back('\t');
        text.append(id);
        text.push_back('\n');
        break;
    case format_expansionhunter: {
        // The separator goes before an object, not after it, as it is not known here whether
        // another follows.
        if (catalog.first_object_pending)
            catalog.first_object_pending = 0;
        else
            text.append(",\n");
        text.append("  {\"LocusId\": ");
        append_json_string(text, id);
        text.append(", \"LocusStructure\": \"(");
        text.append(locus.motif);
        text.append(")*\", \"ReferenceRegion\": ");
        // The region is put together first and escaped as a whole, since the record's name may
        // hold quotes or bytes that JSON does not allow.
        std::string region = chrom;
        region.push_back(':');
        append_unsigned(region, locus.start);
        region.push_back('-');
        append_unsigned(region, locus.end);
        append_json_string(text, region);
        text.append(", \"VariantType\": \"Repeat\"}");
        break;
    }
    default: break;
    }
}

} // namespace

std::string catalog_locus_id(const std::string& chrom, uint32_t seen_before, const catalog_locus& locus)
{
    std::string id = chrom;
    id.push_back('-');
    // The id keeps the start that counts from 0, also in formats whose start column counts from 1.
    append_unsigned(id, locus.start);
    id.push_back('-');
    append_unsigned(id, locus.end);
    id.push_back('-');
    id.append(locus.motif);
    // Records that share a name would otherwise give equal ids for equal loci: a seen_before of 1
    // adds "_2".
    if (seen_before > 0) {
        id.push_back('_');
        append_unsigned(id, static_cast<uint64_t>(seen_before) + 1);
    }
    return id;
}

void catalog_add_repeat(std::string& text, const sequence_record& record, const repeat_state& state,
                        output_format format, const report_settings& report, catalog_state& catalog)
{
    catalog_locus locus;
    locus.start = state.start;
    locus.end = state.end;
    locus.period = state.unit_length;
    locus.motif = reference_motif(record.bases, state.start, state.end, state.unit_length);
    // A negative merge_gap turns merging off; 0 still joins repeats of one motif that touch or
    // overlap.
    if (report.merge_gap < 0) {
        append_locus(text, record, locus, format, catalog);
        return;
    }
    if (catalog.has_pending) {
        catalog_locus& waiting = catalog.pending;
        // Signed 64-bit, since an overlap gives a negative gap that unsigned subtraction would
        // wrap to a huge one. With 100 to 112 waiting, a repeat of the same motif from 115 has gap
        // 3 and joins it when merge_gap is at least 3.
        int64_t gap = static_cast<int64_t>(locus.start) - static_cast<int64_t>(waiting.end);
        if (waiting.motif == locus.motif && gap <= report.merge_gap) {
            waiting.end = locus.end;
            return;
        }
        append_locus(text, record, waiting, format, catalog);
    }
    catalog.pending = std::move(locus);
    catalog.has_pending = 1;
}

void catalog_end_record(std::string& text, const sequence_record& record, output_format format,
                        const report_settings& report, catalog_state& catalog)
{
    if (!catalog.has_pending || report.merge_gap < 0)
        return;
    append_locus(text, record, catalog.pending, format, catalog);
    // Cleared so that the next record neither extends this locus nor writes it under its own name.
    catalog.has_pending = 0;
}

void append_catalog_header(std::string& text, output_format format)
{
    if (format == format_expansionhunter)
        text.append("[\n");
}

void append_catalog_footer(std::string& text, output_format format, int objects_written)
{
    if (format != format_expansionhunter)
        return;
    // Objects end without a line feed; with none written the array is just "[" and "]" on two
    // lines.
    if (objects_written)
        text.push_back('\n');
    text.append("]\n");
}

void catalog_prepare_write(std::string& text, output_format format, int& objects_written)
{
    if (format != format_expansionhunter || text.empty())
        return;
    // A text built with first_object_pending already cleared begins with a separator, which would
    // be wrong at the head of the array.
    if (!objects_written && text.compare(0, 2, ",\n") == 0)
        text.erase(0, 2);
    objects_written = 1;
}

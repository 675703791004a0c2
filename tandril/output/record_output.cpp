/*
 * Decides what each record and found repeat adds to the output text, the statistics and the
 * landscape. The writing path runs from the header through begin_record_output, write_repeat or
 * write_no_repeat, and end_record_output to the footer, all on one run_output. The tally functions
 * do the counting alone, without text. Both paths go through passes_filters and count_found, so a
 * repeat counts alike whether or not it is printed.
 */
#include "record_output.h"

#include "canonical_unit.h"
#include "copy_number.h"
#include "native_report.h"
#include "record_formats.h"
#include "reference_motif.h"
#include "reported_repeat.h"

namespace {

// The catalog filters, on the repeat as found (its partial unit cut off):
// they choose among the repeats found and never change where the scan
// goes on.
bool passes_filters(const sequence_record& record, const repeat_state& s, const report_settings& report)
{
    uint64_t span = static_cast<uint64_t>(s.end) - s.start;
    // A minimum of zero or below turns this filter off; clamping it first keeps a negative value
    // from becoming a huge unsigned one.
    if (span < static_cast<uint64_t>(report.min_span > 0 ? report.min_span : 0))
        return false;
    if (!has_copies(span, s.unit_length, report.min_copies_milli))
        return false;
    // Tested last, since it concerns the bases themselves while the tests above need just the
    // coordinates.
    if (report.acgt_only && !is_acgt_only(record.bases, s.start, s.end))
        return false;
    return true;
}

// A streamed repeat's bases are appended this many at a time, and the
// text sent once it holds this many bytes.
constexpr uint64_t streamed_piece_bases = streamed_repeat_bases;
// One MiB. The size is checked after a whole piece has been appended, so the text can grow past it
// before it is sent.
constexpr size_t streamed_send_size = 1 << 20;

// The native report of a repeat sent on in pieces: a satellite of tens of
// Mbp never holds its whole text.  The bytes are those of
// append_native_repeat.
void stream_native_repeat(run_output& out, const sequence_record& record, const repeat_state& s,
                          const reported_repeat& repeat, const report_settings& report)
{
    append_native_repeat_line(out.text, s, repeat);
    // Without flanks or folded bases the report line is the whole text, so the loop has nothing to
    // add.
    if (report.flank_length <= 0 && report.line_width == 0)
        return;
    for (uint64_t at = s.start;;) {
        // Compares what is left instead of computing the end first, so the last piece stops
        // exactly at s.end. append_native_bases relies on that to write the right flank or the
        // closing line feed.
        const uint64_t to = s.end - at > streamed_piece_bases ? at + streamed_piece_bases : s.end;
        append_native_bases(out.text, record, s, report, at, to);
        // Smaller text stays in out.text, and what remains after the last piece is left there for
        // a later send.
        if (out.text.size() >= streamed_send_size)
            send_text(out.text, out.sink);
        if (to == s.end)
            return;
        at = to;
    }
}

// Counts a repeat that passed the filters in the summary and the page.
void count_found(run_output& out, const repeat_state& s, int64_t length, int unit_index)
{
    if (out.count_repeats)
        count_repeat(out.stats, s.unit_length, unit_index, s.start, s.end);
    if (out.draw_landscape)
        landscape_add_repeat(out.shape, s, length);
}

} // namespace

run_output make_run_output(const run_options& run)
{
    run_output out;
    out.format = run.format;
    out.count_repeats = run_counts_repeats(run);
    out.draw_landscape = run_draws_landscape(run);
    out.catalog.first_object_pending = 1; // this output writes the run's first object
    return out;
}

void write_run_header(run_output& out)
{
    append_format_header(out.text, out.format);
    append_catalog_header(out.text, out.format);
}

void write_run_footer(run_output& out)
{
    // The flag starts at 1 in make_run_output and is passed inverted, so the footer is told
    // whether the first object is still outstanding.
    append_catalog_footer(out.text, out.format, !out.catalog.first_object_pending);
}

void tally_record(run_output& out, const sequence_record& record)
{
    if (out.count_repeats)
        count_record(out.stats, record);
    // The count is read before it is raised below, so the first record gets index 0. It goes up
    // even when no landscape is drawn.
    if (out.draw_landscape)
        landscape_begin_record(out.shape, record, out.records_begun);
    ++out.records_begun;
}

int tally_repeat(run_output& out, const sequence_record& record, const found_repeat& found,
                 const report_settings& report)
{
    const repeat_state& s = found.state;
    if (!passes_filters(record, s, report))
        return 0;
    // Stays -1 when no statistics are kept; count_found uses the index just under the same
    // condition, so the search for the unit can be skipped.
    int unit_index = -1;
    if (out.count_repeats)
        unit_index = canonical_unit_index(s.unit_length, s.start, s.end, record.bases, report.collapse_strand);
    count_found(out, s, found.length, unit_index);
    return 1;
}

void tally_end_record(run_output& out)
{
    if (out.draw_landscape)
        landscape_end_record(out.shape);
}

void begin_record_output(run_output& out, sequence_record& record)
{
    // Comes first because it sets name_seen_before in the record, which is why the record is not
    // const here.
    note_record_name(record, out.format, out.names);
    tally_record(out, record);
    append_format_record_start(out.text, record, out.format, out.declared_regions);
}

void end_record_output(run_output& out, const sequence_record& record, const report_settings& report)
{
    catalog_end_record(out.text, record, out.format, report, out.catalog);
    tally_end_record(out);
}

void write_record_prefix(std::string& text, const sequence_record& record, output_format format)
{
    // The other line formats repeat the record's name on each line and need no description before
    // the repeats.
    if (format == format_native)
        append_description(text, record);
}

// Returns 1 when the repeat passed the filters and 0 when it was dropped, in which case neither
// text nor counts change. The caller passes already_reported as nonzero once the record has had a
// repeat written, so that its description appears once.
int write_repeat(run_output& out, const sequence_record& record, const found_repeat& found,
                 const report_settings& report, int already_reported)
{
    const repeat_state& s = found.state;
    if (!passes_filters(record, s, report))
        return 0;
    // Placed after the filters, so a record whose repeats are all dropped gets no description from
    // here.
    if (!already_reported)
        write_record_prefix(out.text, record, out.format);
    reported_repeat repeat;
    repeat.length = found.length;
    repeat.printed_score = s.score;
    if (report.percent_score) {
        int64_t errors = s.mismatches + s.insertions + s.deletions + s.skipped_n;
        // A whole percentage with the fraction cut off: length 40 with 3 errors gives 3700 / 40 =
        // 92. It replaces the printed score alone; s.score keeps its value.
        repeat.printed_score = (found.length - errors) * 100 / found.length;
    }
    int unit_index = -1;
    // The index serves both the printed unit and the statistics, so it is worked out once for
    // either. The unit stays null unless it was asked for, and the writers take null as the sign
    // to leave it out or use a substitute.
    if (report.find_unit || out.count_repeats) {
        unit_index = canonical_unit_index(s.unit_length, s.start, s.end, record.bases, report.collapse_strand);
        if (report.find_unit)
            repeat.unit = unit_name(s.unit_length, unit_index);
    }
    count_found(out, s, found.length, unit_index);
    if (out.format == format_native) {
        // Held output has to keep its text in out.text, so it is built whole at any size.
        // Otherwise a repeat longer than one piece is streamed.
        if (out.sink.kind == sink_held || s.end - s.start <= streamed_piece_bases)
            append_native_repeat(out.text, record, s, repeat, report);
        else
            stream_native_repeat(out, record, s, repeat, report);
    } else if (is_catalog_format(out.format)) {
        catalog_add_repeat(out.text, record, s, out.format, report, out.catalog);
    } else {
        // TSV always has the motif column; BED and GFF3 name by it on request.
        if (out.format == format_tsv || report.motif_name == motif_reference)
            repeat.motif = reference_motif(record.bases, s.start, s.end, s.unit_length);
        // A null unit is left null, so the motif choice changes the name only when units are
        // printed. The pointer refers to repeat.motif, which therefore must not be changed before
        // the line is written.
        if (repeat.unit != nullptr && report.motif_name == motif_reference)
            repeat.unit = repeat.motif.c_str();
        else if (repeat.unit != nullptr && report.motif_name == motif_strand)
            repeat.unit = canonical_unit(s.unit_length, s.start, s.end, record.bases, 0);
        // Runs after the unit has been replaced, so the line shows the chosen name, while the
        // statistics above were counted with the canonical index.
        append_format_repeat(out.text, record, s, repeat, out.format);
    }
    return 1;
}

void write_no_repeat(run_output& out, const sequence_record& record, const report_settings& report)
{
    // The native report has its own line for this case; of the other formats, TSV alone writes a
    // row.
    if (out.format == format_native)
        append_native_no_repeat(out.text, record, report);
    else
        append_format_no_repeat(out.text, record, report, out.format);
}

#include "record_output.h"

#include "canonical_unit.h"
#include "native_report.h"
#include "record_formats.h"
#include "reported_repeat.h"

run_output make_run_output(const run_options& run)
{
    run_output out;
    out.format = run.format;
    out.count_repeats = run_counts_repeats(run);
    out.draw_landscape = run_draws_landscape(run);
    return out;
}

run_output part_output(const run_output& whole)
{
    run_output part;
    part.format = whole.format;
    return part;
}

void write_run_header(run_output& out)
{
    append_format_header(out.text, out.format);
}

void begin_record_output(run_output& out, const sequence_record& record)
{
    if (out.count_repeats)
        count_record(out.stats, record);
    if (out.draw_landscape)
        landscape_begin_record(out.shape, record, out.records_begun);
    ++out.records_begun;
    append_format_record_start(out.text, record, out.format, out.declared_regions);
}

void end_record_output(run_output& out)
{
    if (out.draw_landscape)
        landscape_end_record(out.shape);
}

void write_record_prefix(std::string& text, const sequence_record& record, output_format format)
{
    if (format == format_native)
        append_description(text, record);
}

void write_repeat(run_output& out, const sequence_record& record, const found_repeat& found,
                  const report_settings& report, int already_reported)
{
    const repeat_state& s = found.state;
    if (!already_reported)
        write_record_prefix(out.text, record, out.format);
    reported_repeat repeat;
    repeat.length = found.length;
    repeat.printed_score = s.score;
    if (report.percent_score) {
        int64_t errors = s.mismatches + s.insertions + s.deletions + s.skipped_n;
        repeat.printed_score = (found.length - errors) * 100 / found.length;
    }
    if (report.find_unit || out.count_repeats) {
        int unit_index = canonical_unit_index(s.unit_length, s.start, s.end, record.bases, report.collapse_strand);
        if (out.count_repeats)
            count_repeat(out.stats, s.unit_length, unit_index, s.start, s.end);
        if (report.find_unit)
            repeat.unit = unit_name(s.unit_length, unit_index);
    }
    if (out.draw_landscape)
        landscape_add_repeat(out.shape, s, found.length);
    if (out.format == format_native)
        append_native_repeat(out.text, record, s, repeat, report);
    else
        append_format_repeat(out.text, record, s, repeat, out.format);
}

void write_no_repeat(run_output& out, const sequence_record& record, const report_settings& report)
{
    if (out.format == format_native)
        append_native_no_repeat(out.text, record, report);
    else
        append_format_no_repeat(out.text, record, report, out.format);
}

#include "driver.h"

#include "fasta_reader.h"
#include "html_report.h"
#include "input_stream.h"
#include "output_stream.h"
#include "parallel_run.h"
#include "progress_meter.h"
#include "record_formats.h"
#include "repeat_report.h"
#include "run_stats.h"
#include "record_scan.h"
#include "stats_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

namespace {

// A summary or page written over the input would destroy it before it is
// read: refused before any file is opened, also through a link.
void refuse_input_as_side_file(const char* file_name, const char* side_file)
{
    if (side_file == nullptr || !same_file(file_name, side_file))
        return;
    std::fprintf(stderr, "unable to write report %s: it is the input file\n", side_file);
    fatal_exit(1);
}

} // namespace

int run_file(const char* file_name, settings& values, const run_options& run)
{
    refuse_input_as_side_file(file_name, run.stats_file);
    refuse_input_as_side_file(file_name, run.report_file);
    // The counts of --stats and --report are taken on one thread: a long
    // record's chunks count repeats that their join then drops.
    if (run.threads > 1 && !values.collect_stats && !values.collect_landscape) {
        open_input(file_name);
        reset_input();
        parallel_options options;
        options.threads = run.threads;
        options.progress = run.progress;
        run_parallel(file_name, values, options);
        out_flush();
        return 0;
    }
    // The summary's file is opened first, so that a wrong name costs no scan.
    replaced_file stats_file;
    replaced_file report_file;
    if (run.stats_file != nullptr)
        open_stats_file(stats_file, run.stats_file);
    if (run.report_file != nullptr)
        open_html_report(report_file, run.report_file);
    uint64_t record_index = 0;
    // Under -A the scan rewrites two settings; the page shows them as given.
    const settings as_given = values;
    open_input(file_name);
    reset_input();
    report_buffer out;
    out.streaming = 1;
    append_format_header(out.text, values);
    progress_meter progress = start_progress(run.progress);
    std::unordered_set<std::string> declared_regions; // gff3: record names given a sequence region
    search_workspace workspace; // the extension's memory, kept from record to record
    // One frame serves every record: its bases buffer keeps the capacity of
    // the longest record so far, so later records cost no fresh memory.
    sequence_record* record = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    if (record == nullptr) {
        std::fputs("unable to malloc() memory for sequence.\n", stderr);
        fatal_exit(1);
    }
    while (!the_input.at_end) {
        if (!read_record_into(file_name, record))
            continue;
        if (values.collect_stats)
            count_record(out.stats, *record);
        if (values.collect_landscape)
            landscape_begin_record(out.shape, *record, record_index++);
        if (values.output_format != format_native)
            append_format_record_start(out.text, *record, values, declared_regions);
        scan_sequence(*record, values, out, workspace);
        if (values.collect_landscape)
            landscape_end_record(out.shape);
        out_write(out.text);
        out.text.clear();
        note_record_done(progress, record->length);
    }
    free_record(record);
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    // The report first: a run whose report cannot be written leaves the
    // side files of an earlier run as they were.
    out_flush();
    if (run.stats_file != nullptr)
        close_stats_file(stats_file, run.stats_file, out.stats, values);
    if (run.report_file != nullptr) {
        html_report_input page;
        page.file_name = file_name;
        if (run.arguments != nullptr)
            page.command_line = joined_arguments(run.argument_count, run.arguments);
        page.values = &as_given;
        page.stats = &out.stats;
        page.shape = &out.shape;
        write_html_report(report_file, run.report_file, page);
    }
    return 0;
}

#include "driver.h"

#include "fasta_reader.h"
#include "html_report.h"
#include "input_stream.h"
#include "output_stream.h"
#include "parallel_run.h"
#include "catalog_formats.h"
#include "progress_meter.h"
#include "record_formats.h"
#include "record_names.h"
#include "repeat_report.h"
#include "run_stats.h"
#include "record_scan.h"
#include "stats_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

int run_file(const char* file_name, settings& values, const run_options& run)
{
    // The counts of --stats and --report are taken on one thread: a long
    // record's chunks count repeats that their join then drops.  So are the
    // loci of --merge-adjacent, which join across the chunks' borders.
    if (run.threads > 1 && !values.collect_stats && !values.collect_landscape && values.merge_gap < 0) {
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
    std::FILE* stats_file = run.stats_file != nullptr ? open_stats_file(run.stats_file) : nullptr;
    std::FILE* report_file = run.report_file != nullptr ? open_html_report(run.report_file) : nullptr;
    uint64_t record_index = 0;
    // Under -A the scan rewrites two settings; the page shows them as given.
    const settings as_given = values;
    open_input(file_name);
    reset_input();
    report_buffer out;
    out.streaming = 1;
    out.catalog.first_object_pending = 1;
    append_format_header(out.text, values);
    append_catalog_header(out.text, values);
    record_name_book names;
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
        note_record_name(*record, values, names);
        if (values.collect_stats)
            count_record(out.stats, *record);
        if (values.collect_landscape)
            landscape_begin_record(out.shape, *record, record_index++);
        if (values.output_format != format_native)
            append_format_record_start(out.text, *record, values, declared_regions);
        scan_sequence(*record, values, out, workspace);
        catalog_end_record(out.text, *record, values, out.catalog);
        if (values.collect_landscape)
            landscape_end_record(out.shape);
        out_write(out.text);
        out.text.clear();
        note_record_done(progress, record->length);
    }
    free_record(record);
    append_catalog_footer(out.text, values, !out.catalog.first_object_pending);
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    if (stats_file != nullptr)
        close_stats_file(stats_file, run.stats_file, out.stats, values);
    if (report_file != nullptr) {
        html_report_input page;
        page.file_name = file_name;
        if (run.arguments != nullptr)
            page.command_line = joined_arguments(run.argument_count, run.arguments);
        page.values = &as_given;
        page.stats = &out.stats;
        page.shape = &out.shape;
        write_html_report(report_file, run.report_file, page);
    }
    out_flush();
    return 0;
}

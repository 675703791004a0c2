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
#include "side_outputs.h"
#include "stats_file.h"

#include <string>
#include <unordered_set>

int run_file(const char* file_name, settings& values, const run_options& run)
{
    // The counts of --stats and --report are taken on one thread: a long
    // record's chunks count repeats that their join then drops.  The
    // reports of --output are written from the one thread's scan too.
    if (run.threads > 1 && !values.collect_stats && !values.collect_landscape && run.outputs.empty()) {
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
    side_outputs sides = open_side_outputs(run, values);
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
    while (!the_input.at_end) {
        sequence_record* record = read_record(file_name);
        if (record == nullptr)
            continue;
        if (values.collect_stats)
            count_record(out.stats, *record);
        if (values.collect_landscape)
            landscape_begin_record(out.shape, *record, record_index++);
        if (values.output_format != format_native)
            append_format_record_start(out.text, *record, values, declared_regions);
        side_outputs_begin_record(sides, *record);
        scan_sequence(*record, values, out, sides, workspace);
        if (values.collect_landscape)
            landscape_end_record(out.shape);
        out_write(out.text);
        out.text.clear();
        side_outputs_send(sides, 0);
        note_record_done(progress, record->length);
        free_record(record);
    }
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    close_side_outputs(sides);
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

#include "driver.h"

#include "fasta_reader.h"
#include "input_stream.h"
#include "out_of_memory.h"
#include "output/html_report.h"
#include "output/record_output.h"
#include "output/stats_file.h"
#include "output_stream.h"
#include "parallel_run.h"
#include "progress_meter.h"
#include "record_scan.h"
#include "replaced_file.h"

#include <cstdio>
#include <cstdlib>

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

// One record after another on the calling thread, the text sent out after
// each record (and within a long one).
void run_in_turn(const char* file_name, const settings& values, run_output& out, progress_meter& progress)
{
    out.streaming = 1;
    search_workspace workspace; // the extension's memory, kept from record to record
    // One frame serves every record: its bases buffer keeps the capacity of
    // the longest record so far, so later records cost no fresh memory.
    sequence_record* record = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    if (record == nullptr) {
        out_of_memory(stage_reader);
    }
    while (!the_input.at_end) {
        enter_stage(stage_reader);
        if (!read_record_into(file_name, record))
            continue;
        enter_stage(stage_report);
        begin_record_output(out, *record);
        scan_sequence(*record, values, out, workspace);
        enter_stage(stage_report);
        end_record_output(out);
        out_write(out.text);
        out.text.clear();
        note_record_done(progress, record->length);
    }
    free_record(record);
}

} // namespace

int run_file(const char* file_name, const settings& values, const run_options& run)
{
    refuse_input_as_side_file(file_name, run.stats_file);
    refuse_input_as_side_file(file_name, run.report_file);
    // The side files are opened first, so that a wrong name costs no scan.
    replaced_file stats_file;
    replaced_file report_file;
    if (run.stats_file != nullptr)
        open_stats_file(stats_file, run.stats_file);
    if (run.report_file != nullptr)
        open_html_report(report_file, run.report_file);
    open_input(file_name);
    reset_input();
    enter_stage(stage_report);
    run_output out = make_run_output(run);
    write_run_header(out);
    progress_meter progress = start_progress(run.progress);
    // The counts of --stats and --report are taken on one thread: a long
    // record's chunks count repeats that their join then drops.
    if (run.threads > 1 && !out.count_repeats && !out.draw_landscape) {
        parallel_options options;
        options.threads = run.threads;
        run_parallel(file_name, values, out, progress, options);
    } else {
        run_in_turn(file_name, values, out, progress);
    }
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    // The report first: a run whose report cannot be written leaves the
    // side files of an earlier run as they were.
    out_flush();
    enter_stage(stage_stats);
    if (run.stats_file != nullptr)
        close_stats_file(stats_file, run.stats_file, out.stats, values.search);
    enter_stage(stage_page);
    if (run.report_file != nullptr) {
        html_report_input page;
        page.file_name = file_name;
        if (run.arguments != nullptr)
            page.command_line = joined_arguments(run.argument_count, run.arguments);
        page.values = &values;
        page.stats = &out.stats;
        page.shape = &out.shape;
        write_html_report(report_file, run.report_file, page);
    }
    // Both written: only now do they take their names.
    if (run.stats_file != nullptr)
        place_stats_file(stats_file, run.stats_file);
    if (run.report_file != nullptr)
        place_html_report(report_file, run.report_file);
    return 0;
}

#include "driver.h"

#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_stream.h"
#include "common/replaced_file.h"
#include "fasta_reader.h"
#include "output/html_report.h"
#include "output/record_output.h"
#include "output/side_outputs.h"
#include "output/stats_file.h"
#include "parallel_run.h"
#include "progress_meter.h"
#include "record_scan.h"
#include "stored_reader.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One record after another on the calling thread, the text sent out after
// each record (and within a long one).
void run_in_turn(const char* file_name, const settings& values, run_output& out, side_outputs& sides,
                 progress_meter& progress, int map_input)
{
    out.sink = standard_output_sink();
    search_workspace workspace; // the extension's memory, kept from record to record
    // One frame serves every record: its bases buffer keeps the capacity of
    // the longest record so far, so later records cost no fresh memory.
    sequence_record* record = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    if (record == nullptr) {
        out_of_memory(stage_reader);
    }
    // A plain file is parsed straight from its pages; other input (a pipe,
    // gzip) comes through the stream.
    stored_reader stored;
    const int mapped = map_input && open_stored_reader(stored);
    while (mapped ? !stored.at_end : !the_input.at_end) {
        enter_stage(stage_reader);
        if (!(mapped ? read_stored_record(stored, file_name, record) : read_record_into(file_name, record)))
            continue;
        enter_stage(stage_report);
        begin_record_output(out, *record);
        side_outputs_begin_record(sides, *record, out);
        scan_sequence(*record, values, out, sides, workspace);
        enter_stage(stage_report);
        end_record_output(out, *record, values.report);
        side_outputs_end_record(sides, *record, values.report);
        out_write(out.text);
        out.text.clear();
        side_outputs_send(sides, 0);
        note_record_done(progress, record->length);
    }
    free_record(record);
    close_stored_reader(stored);
}

int run_file_on(const char* file_name, const settings& values, const run_options& run, const parallel_options& sizes,
                int threaded)
{
    // Output files that would destroy the input or each other are refused
    // before any file is opened.
    refuse_clashing_files(file_name, run);
    // The side files are opened first, so that a wrong name costs no scan.
    replaced_file stats_file;
    replaced_file report_file;
    if (run.stats_file != nullptr)
        open_stats_file(stats_file, run.stats_file);
    if (run.report_file != nullptr)
        open_html_report(report_file, run.report_file);
    side_outputs sides = open_side_outputs(run);
    open_input(file_name);
    reset_input();
    enter_stage(stage_report);
    run_output out = make_run_output(run);
    // The format's header goes out before the first record is read, so a
    // fatal first record leaves the same bytes on one thread as on many.
    write_run_header(out);
    out_write(out.text);
    out.text.clear();
    progress_meter progress = start_progress(run.progress);
    // The catalog loci of --merge-adjacent join across the borders of a
    // long record's chunks, which standard output's report is written in:
    // a catalog joined so is written on one thread.  (The reports of
    // --output and the counts are made on the threaded run's writer, in
    // order, from the repeats that survive the chunks' join.)
    if (threaded && (values.report.merge_gap < 0 || !is_catalog_format(out.format))) {
        parallel_options options = sizes;
        options.threads = run.threads;
        run_parallel(file_name, values, out, sides, progress, options);
    } else {
        run_in_turn(file_name, values, out, sides, progress, sizes.map_input);
    }
    write_run_footer(out);
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    // The report first: a run whose report cannot be written leaves the
    // side files of an earlier run as they were.
    out_flush();
    close_side_outputs(sides);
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
    // Every file written: only now do they take their names.
    place_side_outputs(sides);
    if (run.stats_file != nullptr)
        place_stats_file(stats_file, run.stats_file);
    if (run.report_file != nullptr)
        place_html_report(report_file, run.report_file);
    return 0;
}

} // namespace

int run_file(const char* file_name, const settings& values, const run_options& run)
{
    return run_file_on(file_name, values, run, parallel_options{}, run.threads > 1);
}

int run_file(const char* file_name, const settings& values, const run_options& run, const parallel_options& sizes)
{
    return run_file_on(file_name, values, run, sizes, 1);
}

int run_file_in_turn(const char* file_name, const settings& values, const run_options& run, int map_input)
{
    parallel_options sizes;
    sizes.map_input = map_input;
    return run_file_on(file_name, values, run, sizes, 0);
}

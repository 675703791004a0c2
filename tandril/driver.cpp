#include "driver.h"

#include "fasta_reader.h"
#include "input_stream.h"
#include "output_stream.h"
#include "progress_meter.h"
#include "record_formats.h"
#include "repeat_report.h"
#include "run_stats.h"
#include "sequence_scan.h"
#include "stats_file.h"

#include <string>
#include <unordered_set>

int run_file(const char* file_name, settings& values, const run_options& run)
{
    // The summary's file is opened first, so that a wrong name costs no scan.
    std::FILE* stats_file = run.stats_file != nullptr ? open_stats_file(run.stats_file) : nullptr;
    open_input(file_name);
    reset_input();
    report_buffer out;
    out.streaming = 1;
    append_format_header(out.text, values);
    progress_meter progress = start_progress(run.progress);
    std::unordered_set<std::string> declared_regions; // gff3: record names given a sequence region
    while (!the_input.at_end) {
        sequence_record* record = read_record(file_name);
        if (record == nullptr)
            continue;
        if (values.collect_stats)
            count_record(out.stats, *record);
        if (values.output_format != format_native)
            append_format_record_start(out.text, *record, values, declared_regions);
        scan_sequence(*record, values, out);
        out_write(out.text);
        out.text.clear();
        note_record_done(progress, record->length);
        free_record(record);
    }
    out_write(out.text);
    out.text.clear();
    finish_progress(progress);
    if (stats_file != nullptr)
        close_stats_file(stats_file, run.stats_file, out.stats, values);
    out_flush();
    return 0;
}

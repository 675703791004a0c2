#include "driver.h"

#include "fasta_reader.h"
#include "input_stream.h"
#include "output_stream.h"
#include "parallel_run.h"
#include "repeat_report.h"
#include "sequence_scan.h"

int run_file(const char* file_name, settings& values, int threads)
{
    open_input(file_name);
    reset_input();
    if (threads > 1) {
        parallel_options options;
        options.threads = threads;
        run_parallel(file_name, values, options);
        out_flush();
        return 0;
    }
    report_buffer out;
    out.streaming = 1;
    while (!the_input.at_end) {
        sequence_record* record = read_record(file_name);
        if (record == nullptr)
            continue;
        scan_sequence(*record, values, out);
        out_write(out.text);
        out.text.clear();
        free_record(record);
    }
    out_flush();
    return 0;
}

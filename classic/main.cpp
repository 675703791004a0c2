// tandril-classic: reports the tandem repeats with units of 2 to 5 bases in
// every record of a FASTA file, with fixed scores and thresholds.
#include "classic/classic_reader.h"
#include "classic/classic_search.h"
#include "classic/classic_stored_reader.h"
#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_stream.h"
#include "common/standard_streams.h"

#include <cstdio>
#include <new>

namespace {

void run(const char* file_name)
{
    open_input(file_name);
    reset_input();
    // One frame serves every record: its bases buffer keeps the capacity of
    // the longest record so far, so later records cost no fresh memory.
    enter_stage(stage_reader);
    classic_record* record = classic_new_record();
    search_workspace workspace;
    // A plain file is parsed straight from its pages; other input (a pipe,
    // gzip) comes through the stream.
    classic_stored_reader stored;
    const int mapped = classic_open_stored(stored);
    while (mapped ? !stored.at_end : !the_input.at_end) {
        enter_stage(stage_reader);
        if (!(mapped ? classic_read_stored_record(stored, file_name, record)
                     : classic_read_record_into(file_name, record)))
            continue;
        enter_stage(stage_scan);
        classic_scan(*record, workspace);
    }
    classic_free_record(record);
    classic_close_stored(stored);
}

} // namespace

int main(int argc, char* argv[])
{
    guard_standard_streams();
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <fasta format sequence file name>\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "(null)");
        fatal_exit(1);
    }
    // Memory exhausted ends the run with the message of the stage it was
    // in, after the reports written before it.
    try {
        run(argv[1]);
    } catch (const std::bad_alloc&) {
        out_of_memory(current_stage());
    }
    out_flush();
    return 0;
}

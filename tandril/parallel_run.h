// The run over the records of the open input on several threads: the
// calling thread reads the records, worker threads scan them (a long
// record in chunks), and a writer thread writes their reports in input
// order, byte for byte as one thread would.
#pragma once

#include "output/record_output.h"
#include "progress_meter.h"
#include "settings.h"

#include <cstdint>

struct parallel_options {
    int threads = 2;                       // worker threads
    uint64_t chunk_bases = 1 << 20;        // a record with more start positions is cut into chunks of this many
    uint64_t window_bases = 32ull << 20;   // bases read but not yet written before the reader waits
    uint64_t batch_bases = 256 << 10;      // short records that one worker takes at a time
};

// Reads, scans and writes every record of the input opened under file_name,
// after the text that out holds so far.  out counts nothing: its format
// is the one each thread writes in, and the reader adds the records' gff3
// regions through it.  The writer thread notes each record in progress.
void run_parallel(const char* file_name, const settings& values, run_output& out, progress_meter& progress,
                  const parallel_options& options);

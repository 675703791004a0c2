// The run over the records of the open input on several threads: the
// calling thread reads the records, worker threads scan them (a long
// record in chunks), and a writer thread writes their reports in input
// order, byte for byte as one thread would.
#pragma once

#include "output/record_output.h"
#include "output/side_outputs.h"
#include "progress_meter.h"
#include "settings.h"

#include <cstdint>

struct parallel_options {
    int threads = 2;                       // worker threads
    uint64_t chunk_bases = 1 << 20;        // a record with more start positions is cut into chunks of this many
    // While a long record is read, a chunk is handed on once the bases this
    // far past its last start are read too (a walk from the chunk that gets
    // to the end of the bases read has the chunk scanned again on the whole
    // record); at most UINT64_MAX - chunk_bases.
    uint64_t lead_bases = 1 << 20;
    // Memory held for records read and not yet written: their frames and
    // bases, the queue's entries, and the report text and found repeats
    // (kept for the counts and the reports of --output) waiting to be written.
    // The reader begins a record while what is held and the record (guessed
    // as large as the last, with a report as many bytes a base as those
    // scanned so far) fit in this, or only one record is held and the next
    // fits beside it, or nothing is held; and then reads it whatever its
    // size.  Workers start no new work (but the writer's next
    // entries) while the frames, entries and text alone hold as much.  So
    // a run holds at most twice this plus its largest record.
    uint64_t window_bytes = 32ull << 20;
    uint64_t batch_bases = 256 << 10;      // short records that one worker takes at a time
    int batch_records = 256;               // and at most this many of them
    // A long record of a mapped input is parsed by the workers in stretches
    // of this many bytes, each straight into its place among the bases.
    uint64_t piece_bytes = 1 << 20;
    int map_input = 1;                     // 0: read a plain file through the stream too (as a pipe or gzip is)
};

// Reads, scans and writes every record of the input opened under file_name,
// after the text that out holds so far.  out's format is the one each
// thread writes in, and the reader adds the records' gff3 regions through
// it; the writer thread counts the reported repeats into out's stats and
// shape (as out asks), writes them to every report of sides (opened, and
// closed by the caller) and notes each record in progress.
void run_parallel(const char* file_name, const settings& values, run_output& out, side_outputs& sides,
                  progress_meter& progress, const parallel_options& options);

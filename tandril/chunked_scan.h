// The scan of a long record cut into chunks of start positions that are
// scanned apart (on several threads) and then joined in order into the
// report of one left-to-right scan.
//
// Why the join is exact: the scan's next start depends only on its current
// start.  A chunk's scan, begun at its first position, therefore agrees with
// the record's true scan from the first position that both visit.  A
// position q is visited by a chunk's scan unless it lies strictly inside one
// of the chunk's jumps (start < q < next).  The join carries the true scan
// into each chunk; where it lands inside a jump of the chunk, it scans on by
// itself until it reaches a visited position, drops the chunk's results
// before that point and takes the rest.
//
// A chunk's scan sees the bases only up to a bounded reach past its stop,
// and goes in steps of a few thousand starts.  A step whose result depended
// on where those bases end (a walk into a satellite that runs on past the
// reach) is dropped and the chunk cut there: its results hold only for the
// starts before that step.  The join scans on by itself from the cut on the
// whole record, so a satellite of many chunks is walked once, not once by
// every chunk that begins inside it.
#pragma once

#include "engine/search_workspace.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "output/text_sink.h"
#include "settings.h"

#include <cstdint>
#include <string>
#include <vector>

// A found repeat of a chunk as the join sees it: the scan went on at next,
// the chunk's report text up to and including it ends at text_end, and
// its found repeats up to and including it are the first found_end.
struct chunk_jump {
    uint32_t start;
    uint32_t found_end;
    uint64_t next;
    uint64_t text_end;
};

// What the scan of one chunk found.
struct chunk_scan {
    uint64_t first = 0;             // first start position of the chunk
    uint64_t stop = 0;              // the chunk holds the starts below this
    uint64_t exit = 0;              // first position at or past stop that its scan reaches
    std::vector<chunk_jump> jumps;  // its accepted repeats, in order of start
    std::string text;               // their reports, without the description line
    int keep_found = 0;             // the found repeats are kept too, for a writer that counts them
    std::vector<found_repeat> found; // under keep_found: every found repeat, in order (filtered ones too)
    // The scan or a report met the record's last base (a report's right
    // flank included): scanned on the first bases of a record still being
    // read, the chunk must be scanned again on the whole record.
    int reached_end = 0;
    // Bases past stop that the scan sees, and starts scanned in one step.
    uint64_t reach = uint64_t{1} << 20;
    uint64_t step = 4096;
    // The results hold for the starts below this: stop, or where the step
    // that met the end of the bases seen began (then exit is cut too).
    uint64_t cut = 0;
};

// The true scan of one record while its chunks are joined.
struct record_join {
    uint64_t position = 0;    // next start position of the true scan
    int already_reported = 0; // the description line has been written
    // Where the text goes while the join's own scan writes a repeat of
    // many Mbp (the writing thread's standard output, everything before
    // the record already written); held: all of it stays in the text.
    text_sink sink;
};

// Scans the starts of chunk.first up to chunk.stop, filling the rest; the
// repeats are written in the given format.
void scan_chunk(const sequence_record& record, const settings& values, output_format format, chunk_scan& chunk,
                search_workspace& workspace);

// 1 when the chunk's scan visits position q (chunk.first <= q < chunk.stop).
int chunk_visits(const chunk_scan& chunk, uint64_t q);

// Carries the true scan through a chunk: appends to text the reports of
// the true scan from join.position (at least chunk.first) up to the chunk's
// exit, and moves join.position there (from a cut on, the true scan is
// made here, on the whole record, up to chunk.stop).  A position at or
// past chunk.stop leaves everything as it is.  When kept is given, the found repeats of
// the true scan (the chunk's, under keep_found) are appended to it too.
void join_chunk(const sequence_record& record, const settings& values, output_format format, const chunk_scan& chunk,
                record_join& join, std::string& text, std::vector<found_repeat>* kept = nullptr);

// After the last chunk: the no-repeat line when nothing was reported.
void finish_join(const sequence_record& record, const settings& values, output_format format,
                 const record_join& join, std::string& text);

// Scans a whole record through chunks of chunk_bases starts each, one after
// the other, and joins them: the same report as scan_sequence.  reach and
// step (0: the defaults of chunk_scan) let tests make chunks cut.  For tests.
void scan_sequence_in_chunks(const sequence_record& record, const settings& values, output_format format,
                             uint64_t chunk_bases, std::string& text, uint64_t reach = 0, uint64_t step = 0);

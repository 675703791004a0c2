// What the threads of a run over several threads share: the queue and
// its entries (whole records, chunks of long ones, batches of short ones,
// pieces of a long record's bytes), and the procedures that one part of
// the run (reader, workers, writer) calls in another.
#pragma once

#include "chunked_scan.h"
#include "common/out_of_memory.h"
#include "fasta_reader.h"
#include "output/record_output.h"
#include "output/side_outputs.h"
#include "parallel_run.h"
#include "progress_meter.h"
#include "settings.h"
#include "block_summary.h"
#include "engine/score_bounds.h"
#include "engine/walk_table_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// What the chunks of one long record share: the true scan that joins
// them, and whether the record is read whole.  A record's chunks are
// handed on while the rest of it is still being read, each scanned on the
// bases read by then; the writer joins them once the record is whole.
struct chunked_record {
    record_join join;
    int complete = 0;            // the record is read whole: its length is final
    int dropped = 0;             // the run ends at the record (an error in its bases): its chunks are not written
    uint64_t next_first = 0;     // first start of the next chunk to hand on
    uint64_t counted_bases = 0;  // capacity counted in the window while the record was read
    int ended = 0;               // the reader has met its end: it completes once its pieces are parsed
    // Bytes of a mapped input from the record's first base to the input's
    // end (UINT64_MAX on a stream): the chunks get smaller near that end.
    uint64_t bytes_to_input_end = UINT64_MAX;
    struct scan_entry* first_entry = nullptr; // carries the format's record start
    struct scan_entry* last_entry = nullptr;  // the last handed on so far
};

// A record of a mapped input as the reader finds it: its description
// line and the bytes of its bases.
struct stored_record {
    uint64_t line = 0;     // the '>'
    uint64_t line_end = 0; // its line feed
    uint64_t from = 0;     // the bytes of its bases, up to the next '>' or the input's end
    uint64_t to = 0;
};

// Short records of a mapped input that one worker parses and scans, and
// the writer writes, as one piece of work.  The batch and its buffers go
// back to the reader to be filled again.
struct record_batch {
    std::vector<stored_record> stored;     // the reader's
    uint64_t stored_bytes = 0;             // bytes of their bases
    std::vector<sequence_record> records;  // parsed by the worker, their bases in `bases`
    char* bases = nullptr;
    uint64_t capacity = 0;
    std::string text;                      // their reports, one after the other
    std::vector<size_t> text_end;          // where each record's report ends in text
    std::vector<found_repeat> found;       // their found repeats (keep_found)
    std::vector<size_t> found_end;
    size_t readable = 0;                   // records parsed; the one with an error comes next
    int parse_done = 0;                    // parsed already (by the reader, under few threads)
    size_t parsed = 0;                     // records scanned (of the readable)
    stored_error error = stored_ok;
    unsigned char bad = 0;
};

// A long record of a mapped input while its bytes are parsed, a stretch
// (piece) per worker, each into its place among the bases (where it goes
// is known once the reader has counted the line ends before it).  As the
// pieces from the first on are parsed, the record's chunks are handed on
// as a stream reader hands them on.  A piece that holds other bytes than
// bases and line ends (or an error) is irregular: no chunk is handed on
// past it, and the reader parses the record again from there with the
// rules of one thread.
struct piece_parse {
    sequence_record* record = nullptr;
    chunked_record* chunked = nullptr;
    int pieces_left = 0;
    std::vector<uint64_t> piece_ends;     // bases of the record up to the end of each piece
    std::vector<unsigned char> piece_done;
    size_t parsed_pieces = 0;             // the pieces parsed from the first on, all regular
    std::vector<uint64_t> piece_byte_ends; // where each piece's bytes end in the input
    uint64_t released_to = 0;             // the pages before this have been given back
    size_t first_irregular = SIZE_MAX;
    std::vector<uint64_t> piece_starts;   // where each piece's bytes begin in the input
    // The reader has met the record's end (at end_to) and handed on its
    // last chunks (tail), which wait for the record: whoever parses the
    // last piece completes it.
    int ended = 0;
    uint64_t end_to = 0;
    std::vector<struct scan_entry*> tail;
};

// One piece of work: a whole short record, one chunk of a long one, a
// batch of short records or a piece of a long record's bytes to parse.
struct scan_entry {
    sequence_record* record = nullptr;
    chunked_record* chunked = nullptr; // null for a whole record
    record_batch* batch = nullptr;     // a batch (record null then)
    piece_parse* parse = nullptr;      // a piece (record null then): bytes [piece_from, piece_to) into bases piece_at
    size_t piece_index = 0;
    uint64_t piece_from = 0;
    uint64_t piece_to = 0;
    uint64_t piece_at = 0;
    uint64_t piece_bases = 0;
    int stop = 0;                      // the writer ends the run here: a record with an error (record set)
    stored_error error = stored_ok;
    unsigned char bad = 0;
    int null_record = 0;               // a record without bases: the writer says so
    uint64_t stored_end = 0;           // mapped input: the bytes before this are parsed once it is written
    uint64_t held_bases = 0;           // a batch's or a piece's share of held_bases
    uint64_t batch_growth = 0;         // what the batch's buffers grew by in its scan
    chunk_scan chunk;                  // the chunk of a long record
    uint64_t readable = 0;             // bases of the record read when the chunk was handed on
    int last_of_record = 1;            // the writer releases the record after this entry
    int waits_for_record = 0;          // a chunk handed on at its record's end: taken once the record is complete
    uint64_t bases = 0;                // start positions it covers
    std::string prefix;                // written before it: what the output writes at a record's start
    std::string text;                  // report of a whole record
    std::vector<found_repeat> found;   // its found repeats, when the writer counts them (keep_found)
    std::vector<std::string> side_prefixes; // what each report of --output writes at the record's start
    uint64_t held_bytes = 0;           // memory released once the writer is done with it
    int done = 0;
    int failed = 0;                    // memory ran out while scanning it: the run ends there
    memory_stage failed_stage = stage_scan;
};

// A block of a mapped input to summarise (claimed by a worker or the reader).
struct block_job {
    uint64_t start = 0;
    uint64_t end = 0;
    int claimed = 0;
    std::atomic<int> done{0}; // set under the lock; the reader also watches it without the lock
    int failed = 0; // memory ran out while a worker summarised it
    int consumed = 0; // stitched by the reader (from this summary or its own)
    block_summary summary;
};

// Everything the threads share, under one lock.
struct run_queue {
    std::mutex lock;
    std::condition_variable work_ready;  // workers wait here
    int workers_asleep = 0;              // workers waiting there
    int wake_on_way = 0;                 // one of them was woken and has not taken the lock since
    std::condition_variable entry_done;  // the writer waits here
    std::condition_variable room;        // the reader waits here
    std::condition_variable record_read; // workers whose chunk needs the whole record wait here
    std::deque<scan_entry> entries;      // handed on and not yet written, in input order
    size_t next_to_take = 0;             // index in entries of the first entry no worker has taken
    uint64_t held_bytes = 0;             // memory of the entries not yet written (see window_bytes)
    uint64_t held_bases = 0;             // the bases buffers among it
    std::vector<sequence_record*> returned; // frames written, for the reader to fill again
    uint64_t pooled_bytes = 0;           // frames waiting to be filled again (returned, and the reader's spares)
    // The reader's guess at what the next record will hold: its frame and
    // bases as the last record read whole, and its report text, jumps and
    // found repeats as many bytes a base as the entries scanned so far.
    uint64_t last_record_bytes = 0;
    uint64_t scanned_bases = 0;
    uint64_t scanned_report_bytes = 0;
    uint64_t bases_unannounced = 0;      // handed on since the workers were last woken
    int records_unannounced = 0;
    int reading_done = 0;
    int workers_running = 0;             // workers that have not ended yet
    int writing_done = 0;                // the writer has ended
    std::condition_variable writer_ended; // the last worker to end waits here a little
    int reader_failed = 0;               // memory ran out on the reader: the run ends after what was handed on
    memory_stage reader_failed_stage = stage_threads;
    std::condition_variable pieces_parsed; // the reader waits here for a long record's pieces
    std::deque<block_job> blocks;  // blocks of a mapped input handed on to summarise, in order
    // The pieces of the long record being read, not taken yet: workers take
    // them from here before any entry (the chunks wait for them), and the
    // reader takes what is left once the record's last piece is handed on.
    std::deque<scan_entry*> unparsed_pieces;
    std::vector<record_batch*> returned_batches; // batches written, for the reader to fill again
    walk_table_pool walk_tables; // the room the workers' tables of rests grow on
    bounds_room kept_bounds;     // the room their kept score bounds grow on past their share
    // A mapped input: the reader finds the records, the workers parse them,
    // and the writer begins each record's output (into begin_out and heads)
    // as it writes it; the bytes written go back (give_back_written).
    const stored_input* stored = nullptr;
    run_output* begin_out = nullptr;
    uint64_t released_to = 0;
    uint64_t release_due = 0;             // the pages before this are written and due to go back (give_back_written)
    const char* file_name = nullptr;
    int stopped = 0;                      // the writer ended the run (stop_run)
    stored_error stop_error = stored_ok;
    unsigned char stop_bad = 0;
    int stop_memory = 0;
    memory_stage stop_stage = stage_scan;
    int objects_written = 0;             // expansionhunter: the writer has written an object
    parallel_options options;
    output_format format = format_native; // what every thread writes in
    settings values;                      // the threads' own copy
    // The counts of --stats and --report and the reports of --output are
    // made by the writer from the found repeats that survive the join of a
    // record's chunks, in input order: the workers keep them for it.
    int keep_found = 0;
    run_output tally;                     // the writer's counts
    side_outputs* sides = nullptr;        // the reports of --output, written by the writer
    // The reader's side of those reports: what each writes at a record's
    // start, which (like standard output's) depends on the records before.
    side_outputs heads;
};

// An entry taken by a worker, with the bases it may read: those read when
// it was handed on, or all of them once the record is whole.
struct taken_entry {
    scan_entry* entry;
    uint64_t readable;
    bool whole;
};

// Bytes of the input to give back (from, to), once parsed, and the long
// record that the piece just parsed completes, if any.
struct parsed_bytes {
    uint64_t from = 0;
    uint64_t to = 0;
    // A piece parsed while one before it is not: its own bytes, given back
    // at once rather than when those before it are parsed (a piece held up
    // by a page fault in fresh memory would otherwise keep every MiB
    // parsed behind it among the run's memory).
    uint64_t own_from = 0;
    uint64_t own_to = 0;
    piece_parse* completes = nullptr;
};

// The pages go back 2 MiB at a time: each call costs every thread of the
// process a flush of its address translations, and fewer, larger calls
// would keep pages parsed long ago among the run's peak memory.
constexpr uint64_t release_step = 2 << 20;

// Under this many workers the reader of a mapped file also parses what it
// finds (batches and pieces): it would be idle otherwise, and the workers
// are the slower side.
constexpr int few_threads = 4;

// What the reader counts against the window before it reads on: the
// records in flight, and the room the workers' tables of rests have drawn
// (heavy nesting holds large tables while it scans, and the records read
// ahead would come on top of them).
uint64_t held_for_reading(const run_queue& q);

// The reader may begin a record (into frame, if it has one to fill again):
// what is held, the frames kept and the record, guessed as large as the
// last with a report as next_report_bytes guesses, fit in the window; or
// one record is held and this one fits in the window beside it; or nothing
// is held.  The room the tables of rests have drawn counts with what is
// held, not beside the guess.
bool room_to_read(const run_queue& q, const sequence_record* frame);

// The reader's guess at the report of the next record.
uint64_t next_report_bytes(const run_queue& q);

// What a record costs while it waits: its frame and its bases buffer.
uint64_t record_bytes(const sequence_record& record);
// Memory of a batch's buffers.
uint64_t batch_bytes(const record_batch& b);
// Start positions in one chunk of a long record (at least 1).
uint64_t chunk_size(const run_queue& q);
// The chunk of a long record that begins at start `first`: chunk_size, but
// near the end of a mapped input only a share of what is left, so that
// the last work of the run is spread over the threads instead of keeping
// one thread busy with a whole chunk while the others wait.
uint64_t chunk_size_at(const run_queue& q, const chunked_record& c, uint64_t first);

// The queue's lock, taken (relock_queue: taken again by a guard that let it
// go).  Every thread holds it for a few microseconds at a time, and a
// thread put to sleep on it comes back only after the system has woken it
// and found it a core again, tens of microseconds or a time slice later:
// so a contended lock is tried for a moment before the thread sleeps.
std::unique_lock<std::mutex> lock_queue(run_queue& q);
void relock_queue(std::unique_lock<std::mutex>& guard);
// Watches flag, without the lock, until it is set or `most` has passed
// (for a wait far shorter than a sleep and a wake-up); returns it.
int watch_flag(const std::atomic<int>& flag, std::chrono::microseconds most);

// Gives back the pages of a mapped input written before release_due, once
// they are a step past those given back, with the lock (held on entry and
// on return) let go meanwhile.  The writer leaves this to the workers
// while any is awake: each call stops every running thread of the process
// to flush its address translations, and the writer is the one thread of
// a run of many short records that every record passes through.
void give_back_written(run_queue& q, std::unique_lock<std::mutex>& guard);

// Wakes a sleeping worker for new work, unless one woken before has not
// yet come back for work: that one wakes the next if it finds more than
// it takes.  A wake-up costs its caller a call into the system (and an
// interrupt of a processor), and the reader, which hands on a piece of
// work every tenth of a millisecond, is the run's slowest thread.
void wake_worker(run_queue& q);

// Wakes the workers once enough work has been handed on (or at once).
void announce(run_queue& q, uint64_t starts, bool now);
// Hands on, under the lock, the chunks of a long record that can be scanned now.
uint64_t hand_on_chunks(run_queue& q, sequence_record* record, chunked_record* c, uint64_t readable, bool whole);
// Hands one record read whole on as a whole entry or as its chunks.
void hand_on(run_queue& q, sequence_record* record, chunked_record* c, run_output& out, uint64_t stored_end = 0);

// Parses a piece of a long record's bytes into its place among the bases.
int parse_piece(run_queue& q, const scan_entry& e);
// Under the lock, once a piece is parsed: hands on the chunks it makes scannable.
parsed_bytes piece_parsed(run_queue& q, scan_entry& e, int regular);
// Parses a piece taken off the queue: the lock (held on entry and on return)
// is let go while it is parsed and while the pages it finished are given back.
// The last piece of a record whose end the reader has met completes it.
void parse_taken_piece(run_queue& q, std::unique_lock<std::mutex>& guard, scan_entry& e);
// Completes a long record of a mapped input once all its pieces are
// parsed: its length or its error, and its last chunks.  The lock is held
// on entry and on return.  Returns 0 when the run ends at the record.
int complete_long_record(run_queue& q, std::unique_lock<std::mutex>& guard, piece_parse* parse);
// Room in a batch for the bases of its records.
void reserve_batch_bases(record_batch& b);
// Parses the records of a batch into its frames, up to the first with an error.
void parse_batch(const run_queue& q, record_batch& b);

// A worker thread: scans the entries the reader hands on.
void work(run_queue& q, std::vector<taken_entry>& taken);
// The writer thread: reports in input order.
void write_in_order(run_queue& q, progress_meter& progress);

// A frame for the next record, from those written before or a new one.
sequence_record* take_frame(run_queue& q, std::vector<sequence_record*>& spare);
// A frame goes back unused.
void keep_frame(run_queue& q, std::vector<sequence_record*>& spare, sequence_record* frame);
// Shrinks a frame far larger than its record.
void fit_frame(sequence_record* record);

// The stream's reader: reads the bases of the record begun into the frame and hands it on.
int read_and_hand_on(run_queue& q, const char* file_name, sequence_record* record, run_output& out);

// The mapped file's reader: reads its records from the first '>' at first.
void read_stored_records(run_queue& q, const stored_input& in, uint64_t first, std::vector<sequence_record*>& spare,
                         run_output& out);
// Frees a batch the mapped file's reader made.
void free_batch(record_batch* batch);

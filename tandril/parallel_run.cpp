#include "parallel_run.h"

#include "chunked_scan.h"
#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/output_stream.h"
#include "fasta_reader.h"
#include "output/catalog_formats.h"
#include "output/side_outputs.h"
#include "record_scan.h"
#include "stored_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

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
    struct scan_entry* first_entry = nullptr; // carries the format's record start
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
    int done = 0;
    int failed = 0; // memory ran out while a worker summarised it
    int consumed = 0; // stitched by the reader (from this summary or its own)
    block_summary summary;
};

// Everything the threads share, under one lock.
struct run_queue {
    std::mutex lock;
    std::condition_variable work_ready;  // workers wait here
    std::condition_variable entry_done;  // the writer waits here
    std::condition_variable room;        // the reader waits here
    std::condition_variable record_read; // workers whose chunk needs the whole record wait here
    std::deque<scan_entry> entries;      // handed on and not yet written, in input order
    size_t next_to_take = 0;             // index in entries of the first entry no worker has taken
    uint64_t held_bytes = 0;             // memory of the entries not yet written (see window_bytes)
    uint64_t held_bases = 0;             // the bases buffers among it
    std::vector<sequence_record*> returned; // frames written, for the reader to fill again
    uint64_t pooled_bytes = 0;           // frames waiting to be filled again (returned, and the reader's spares)
    uint64_t bases_unannounced = 0;      // handed on since the workers were last woken
    int records_unannounced = 0;
    int reading_done = 0;
    int reader_failed = 0;               // memory ran out on the reader: the run ends after what was handed on
    memory_stage reader_failed_stage = stage_threads;
    std::condition_variable pieces_parsed; // the reader waits here for a long record's pieces
    std::condition_variable block_summarized; // and here for the summary of the next block
    std::deque<block_job> blocks;  // blocks of a mapped input handed on to summarise, in order
    // The pieces of the long record being read, not taken yet: workers take
    // them from here before any entry (the chunks wait for them), and the
    // reader takes what is left once the record's last piece is handed on.
    std::deque<scan_entry*> unparsed_pieces;
    std::vector<record_batch*> returned_batches; // batches written, for the reader to fill again
    // A mapped input: the reader finds the records, the workers parse them,
    // and the writer begins each record's output (into begin_out and heads)
    // as it writes it, and gives back the bytes parsed.
    const stored_input* stored = nullptr;
    run_output* begin_out = nullptr;
    uint64_t released_to = 0;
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

// Within a long record the writer sends the text of the reports of
// --output once it grows past this; it sends all of it after each record,
// as one thread does, so that a failed write ends the run after the same
// record.
constexpr size_t side_send_size = 1 << 20;

// What a record costs while it waits: its frame and its bases buffer.
uint64_t record_bytes(const sequence_record& record)
{
    return sizeof(sequence_record) + record.capacity;
}

// Workers start new work while the report text, frames and entries held
// stay below the window, so that reports waiting for a slow writer stay
// bounded; the entries the writer needs next are always taken, so that
// the writer never waits for work that nobody may start.
bool may_take(const run_queue& q)
{
    if (q.next_to_take >= q.entries.size())
        return false;
    if (q.next_to_take < static_cast<size_t>(q.options.threads) || q.stopped)
        return true;
    return q.held_bytes - q.held_bases < q.options.window_bytes;
}

// Memory of a batch's buffers.
uint64_t batch_bytes(const record_batch& b)
{
    return sizeof(record_batch) + b.capacity + b.text.capacity() + b.found.capacity() * sizeof(found_repeat) +
           b.records.capacity() * sizeof(sequence_record) + b.stored.capacity() * sizeof(stored_record) +
           (b.text_end.capacity() + b.found_end.capacity()) * sizeof(size_t);
}

// Memory of what the scan of an entry left for the writer (a batch's
// growth is counted by its worker).
uint64_t result_bytes(const scan_entry& e)
{
    if (e.batch != nullptr)
        return e.batch_growth;
    if (e.parse != nullptr)
        return 0;
    if (e.chunked == nullptr)
        return e.text.capacity() + e.found.capacity() * sizeof(found_repeat);
    return e.chunk.text.capacity() + e.chunk.jumps.capacity() * sizeof(chunk_jump) +
           e.chunk.found.capacity() * sizeof(found_repeat);
}

// An entry taken by a worker, with the bases it may read: those read when
// it was handed on, or all of them once the record is whole.
struct taken_entry {
    scan_entry* entry;
    uint64_t readable;
    bool whole;
};

// Scans a chunk on the first bases of its record.  A scan that met the
// end of those bases is done again once the record is whole.
void scan_chunk_entry(run_queue& q, scan_entry& e, uint64_t readable, bool whole, search_workspace& workspace)
{
    if (!whole) {
        // The reader goes on writing the record's length and later bases:
        // the scan reads a copy of the frame that ends where the bases read
        // by then end.
        sequence_record view;
        std::memcpy(view.description, e.record->description, description_size);
        view.bases = e.record->bases;
        view.length = static_cast<uint32_t>(readable);
        view.capacity = readable;
        view.mapped = 0;
        view.name_seen_before = 0; // read by catalog formats only, which wait for the whole record
        scan_chunk(view, q.values, q.format, e.chunk, workspace);
        if (!e.chunk.reached_end)
            return;
        std::unique_lock<std::mutex> guard(q.lock);
        q.record_read.wait(guard, [&] { return e.chunked->complete != 0; });
    }
    scan_chunk(*e.record, q.values, q.format, e.chunk, workspace);
}

uint64_t hand_on_chunks(run_queue& q, sequence_record* record, chunked_record* c, uint64_t readable, bool whole);

// Parses a piece of a long record's bytes into its place among the
// bases, and gives back the bytes' pages.  Returns 1 when it held bases
// and line ends only.
int parse_piece(run_queue& q, const scan_entry& e)
{
    const stored_input& in = *q.stored;
    stored_bases parsed;
    parse_stored_bases(in.data + e.piece_from, static_cast<size_t>(e.piece_to - e.piece_from),
                       e.parse->record->bases + e.piece_at, e.piece_bases, UINT64_MAX, parsed);
    return parsed.error == stored_ok && parsed.length == e.piece_bases;
}

// Bytes of the input to give back (from, to), once parsed.
struct parsed_bytes {
    uint64_t from = 0;
    uint64_t to = 0;
};

// The pages go back a few MiB at a time: each call costs every thread of
// the process a flush of its address translations.
constexpr uint64_t release_step = 8 << 20;

// Under the lock, once a piece is parsed: the chunks whose bases (and the
// lead behind them) are parsed now go on.  Returns the bytes parsed from
// the first piece on that are due to be given back (by the caller, once it
// has let go of the lock).
parsed_bytes piece_parsed(run_queue& q, scan_entry& e, int regular)
{
    piece_parse& p = *e.parse;
    if (!regular)
        p.first_irregular = std::min(p.first_irregular, e.piece_index);
    p.piece_done[e.piece_index] = 1;
    const size_t before = p.parsed_pieces;
    while (p.parsed_pieces < p.piece_done.size() && p.parsed_pieces < p.first_irregular &&
           p.piece_done[p.parsed_pieces])
        ++p.parsed_pieces;
    // Without memory for the entries the chunks wait for the reader, which
    // hands on the rest once the record is whole.
    try {
        if (p.parsed_pieces != before &&
            hand_on_chunks(q, p.record, p.chunked, p.piece_ends[p.parsed_pieces - 1], false) != 0)
            q.work_ready.notify_all();
    } catch (const std::bad_alloc&) {
    }
    if (--p.pieces_left == 0)
        q.pieces_parsed.notify_one();
    parsed_bytes release;
    if (p.parsed_pieces != 0 && p.piece_byte_ends[p.parsed_pieces - 1] >= p.released_to + release_step) {
        release.from = p.released_to & ~uint64_t{4095};
        release.to = p.piece_byte_ends[p.parsed_pieces - 1];
        p.released_to = release.to;
    }
    return release;
}

// Room in a batch for the bases of its records: no more than their bytes.
void reserve_batch_bases(record_batch& b)
{
    if (b.capacity >= b.stored_bytes)
        return;
    char* grown = static_cast<char*>(std::realloc(b.bases, static_cast<size_t>(b.stored_bytes)));
    if (grown == nullptr)
        throw std::bad_alloc();
    b.bases = grown;
    b.capacity = b.stored_bytes;
}

// Parses and scans a batch of short records of a mapped input, up to the
// first record with an error (which the writer reports once it has
// written the records before it).
// Under this many workers the reader of a mapped file also parses what it
// finds (batches and pieces): it would be idle otherwise, and the workers
// are the slower side.
constexpr int few_threads = 4;

// Parses the records of a batch into its frames, up to the first with an
// error (readable of them).
void parse_batch(const run_queue& q, record_batch& b)
{
    const stored_input& in = *q.stored;
    reserve_batch_bases(b);
    if (b.records.size() < b.stored.size())
        b.records.resize(b.stored.size());
    b.readable = 0;
    b.error = stored_ok;
    uint64_t at = 0;
    for (size_t i = 0; i < b.stored.size(); ++i) {
        const stored_record& s = b.stored[i];
        sequence_record& r = b.records[i];
        parse_stored_description(in.data + s.line, static_cast<size_t>(s.line_end - s.line), r.description);
        stored_bases parsed;
        parse_stored_bases(in.data + s.from, static_cast<size_t>(s.to - s.from), b.bases + at, b.capacity - at,
                           record_length_limit, parsed);
        if (parsed.error != stored_ok) {
            b.error = parsed.error;
            b.bad = parsed.bad;
            break;
        }
        r.bases = b.bases + at;
        r.length = static_cast<uint32_t>(parsed.length);
        r.capacity = parsed.length;
        r.mapped = 0;
        r.name_seen_before = 0;
        at += parsed.length;
        b.readable = i + 1;
    }
    b.parse_done = 1;
}

// Returns the growth of the batch's buffers, counted with the entry.
uint64_t scan_batch(run_queue& q, record_batch& b, run_output& out, search_workspace& workspace)
{
    const uint64_t before = batch_bytes(b);
    if (!b.parse_done)
        parse_batch(q, b);
    b.text_end.clear();
    b.found_end.clear();
    b.found.clear();
    b.parsed = 0;
    out.text.clear();
    for (size_t i = 0; i < b.readable; ++i) {
        sequence_record& r = b.records[i];
        if (r.length != 0) {
            out.catalog = catalog_state{};
            if (q.keep_found)
                scan_sequence_keeping(r, q.values, out, workspace, b.found);
            else
                scan_sequence(r, q.values, out, workspace);
        }
        b.text_end.push_back(out.text.size());
        b.found_end.push_back(b.found.size());
        b.parsed = i + 1;
    }
    b.text.swap(out.text);
    const uint64_t after = batch_bytes(b);
    return after > before ? after - before : 0;
}

// A block of a mapped input that nobody summarises yet, if any.
block_job* block_to_summarize(run_queue& q)
{
    for (block_job& b : q.blocks)
        if (!b.claimed)
            return &b;
    return nullptr;
}

// Scans the entries the reader hands on.  taken has room for a batch, so
// that nothing but the scans asks for memory here; memory exhausted in a
// scan marks the entry, and the writer ends the run when it comes to it,
// after writing every entry before it.
void work(run_queue& q, std::vector<taken_entry>& taken)
{
    const settings& values = q.values;
    search_workspace workspace; // this thread's memory for the extensions
    share_workspace_memory(workspace, static_cast<unsigned>(q.options.threads));
    // A scan that ran out may leave the workspace half grown: it is not used
    // again, and every later entry of this worker is marked like the first.
    int ran_out = 0;
    memory_stage ran_out_in = stage_scan;
    // What a whole record's scan writes into, kept from record to record (a
    // new one would clear its counting tables for every record).
    run_output out;
    out.format = q.format;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        // The reader wakes the workers once per batch of short records; the
        // bounded wait lets a worker also find entries handed on since,
        // such as the last ones before a fatal input error.
        block_job* block = nullptr;
        while (!(may_take(q) || (block = block_to_summarize(q)) != nullptr || !q.unparsed_pieces.empty() ||
                 (q.reading_done && q.next_to_take == q.entries.size())))
            q.work_ready.wait_for(guard, std::chrono::milliseconds(5));
        // The reader waits for the summaries of the blocks ahead of it:
        // they come before any entry.
        if (block != nullptr || (block = block_to_summarize(q)) != nullptr) {
            block->claimed = 1;
            guard.unlock();
            try {
                summarize_block(*q.stored, block->start, block->end, block->summary);
            } catch (const std::bad_alloc&) {
                block->failed = 1; // the reader summarises it again, and says so if it cannot
            }
            guard.lock();
            block->done = 1;
            q.block_summarized.notify_one();
            continue;
        }
        // Then the pieces of a long record, which its chunks wait for.
        scan_entry* piece = nullptr;
        if (!q.unparsed_pieces.empty()) {
            piece = q.unparsed_pieces.front();
            q.unparsed_pieces.pop_front();
        }
        if (piece != nullptr) {
            guard.unlock();
            const int regular = parse_piece(q, *piece);
            guard.lock();
            piece->done = 1;
            const parsed_bytes release = piece_parsed(q, *piece, regular);
            q.entry_done.notify_one();
            if (release.to != 0) {
                guard.unlock();
                release_stored_bytes(*q.stored, release.from, release.to);
                guard.lock();
            }
            continue;
        }
        if (!may_take(q))
            return;
        taken.clear();
        uint64_t bases = 0;
        while (may_take(q) && (taken.empty() || (bases < q.options.batch_bases &&
                                                 taken.size() < static_cast<size_t>(q.options.batch_records)))) {
            scan_entry& e = q.entries[q.next_to_take++];
            if (e.parse != nullptr)
                continue; // pieces are taken from their own list
            bases += e.bases;
            const bool whole = e.chunked == nullptr || e.chunked->complete;
            taken.push_back(taken_entry{&e, whole && e.record != nullptr ? e.record->length : e.readable, whole});
        }
        guard.unlock();
        for (const taken_entry& t : taken) {
            scan_entry& e = *t.entry;
            if (!ran_out) {
                try {
                    if (e.batch != nullptr) {
                        e.batch_growth = scan_batch(q, *e.batch, out, workspace);
                    } else if (e.chunked == nullptr) {
                        // Counts are not taken on this path, so only the text
                        // and the catalog's state begin anew for each record.
                        out.text.clear();
                        out.catalog = catalog_state{};
                        if (q.keep_found)
                            scan_sequence_keeping(*e.record, values, out, workspace, e.found);
                        else
                            scan_sequence(*e.record, values, out, workspace);
                        e.text = std::move(out.text);
                    } else {
                        scan_chunk_entry(q, e, t.readable, t.whole, workspace);
                    }
                } catch (const std::bad_alloc&) {
                    ran_out = 1;
                    ran_out_in = current_stage();
                }
            }
            if (ran_out) {
                e.failed = 1;
                e.failed_stage = ran_out_in;
            }
        }
        guard.lock();
        for (const taken_entry& t : taken) {
            const uint64_t bytes = result_bytes(*t.entry);
            t.entry->held_bytes += bytes;
            q.held_bytes += bytes;
            t.entry->done = 1;
        }
        q.entry_done.notify_one();
    }
}

// Counts the found repeats of an entry that survived the join and writes
// them to the reports of --output, as one thread would in the same order.
void tally_found(run_queue& q, const sequence_record& record, bool begins, bool ends,
                 const std::vector<std::string>& side_prefixes, const found_repeat* found, const found_repeat* found_end)
{
    const report_settings& report = q.values.report;
    side_outputs& sides = *q.sides;
    if (begins) {
        tally_record(q.tally, record);
        for (size_t i = 0; i < sides.reports.size(); ++i) {
            sides.reports[i].out.text += side_prefixes[i];
            sides.reports[i].already_reported = 0;
        }
    }
    for (; found != found_end; ++found) {
        tally_repeat(q.tally, record, *found, report);
        side_outputs_repeat(sides, record, *found, report);
    }
    if (ends) {
        tally_end_record(q.tally);
        side_outputs_end_record(sides, record, report);
    }
    side_outputs_send(sides, ends ? 0 : side_send_size);
}

void tally_entry(run_queue& q, const scan_entry& e, const std::vector<found_repeat>& found)
{
    tally_found(q, *e.record, e.chunked == nullptr || e.chunk.first == 0, e.last_of_record != 0, e.side_prefixes,
                found.data(), found.data() + found.size());
}

// What the output and each report of --output write at a record's start,
// made on the writer for a mapped input (by the reader otherwise).
void begin_on_writer(run_queue& q, sequence_record& record, std::string& prefix,
                     std::vector<std::string>& side_prefixes)
{
    run_output& out = *q.begin_out;
    begin_record_output(out, record);
    side_prefixes.clear();
    if (!q.heads.reports.empty()) {
        side_outputs_begin_record(q.heads, record, out);
        for (side_output& head : q.heads.reports) {
            side_prefixes.push_back(std::move(head.out.text));
            head.out.text.clear();
        }
    }
    prefix = std::move(out.text);
    out.text.clear();
}

// The writer ends the run at an entry of a mapped input: at a record with
// an error, or one whose scan ran out of memory, once everything before it
// is written.  The calling thread says so once every other thread is done
// (so that no thread still runs while the process ends); meanwhile the
// workers may take every entry left, so that none waits on the writer.
void stop_run(run_queue& q, stored_error error, unsigned char bad, int memory, memory_stage stage)
{
    std::lock_guard<std::mutex> guard(q.lock);
    q.stopped = 1;
    q.stop_error = error;
    q.stop_bad = bad;
    q.stop_memory = memory;
    q.stop_stage = stage;
    q.room.notify_all();
    q.work_ready.notify_all();
    q.record_read.notify_all();
}

// Writes the records of a batch that were scanned (a record without bases
// said on standard error, as the reader says it on one thread); returns 1
// when the run ends at the record after them: an error in its bases, or
// memory that ran out in its scan.
int write_batch(run_queue& q, scan_entry& e, progress_meter& progress)
{
    record_batch& b = *e.batch;
    std::string prefix;
    std::vector<std::string> side_prefixes;
    size_t text_at = 0;
    size_t found_at = 0;
    for (size_t i = 0; i < b.parsed; ++i) {
        sequence_record& r = b.records[i];
        const size_t text_end = b.text_end[i];
        const size_t found_end = b.found_end[i];
        if (r.length == 0) {
            say_null_record(q.file_name, &r);
        } else {
            enter_stage(stage_report);
            begin_on_writer(q, r, prefix, side_prefixes);
            enter_stage(stage_output);
            out_write(prefix);
            out_write(b.text.data() + text_at, text_end - text_at);
            if (q.keep_found)
                tally_found(q, r, true, true, side_prefixes, b.found.data() + found_at, b.found.data() + found_end);
            note_record_done(progress, r.length);
        }
        text_at = text_end;
        found_at = found_end;
    }
    if (e.failed) {
        stop_run(q, stored_ok, 0, 1, e.failed_stage);
        return 1;
    }
    if (b.error != stored_ok) {
        stop_run(q, b.error, b.bad, 0, stage_reader);
        return 1;
    }
    return 0;
}

// kept: the writer's room for the found repeats of a chunk that survive its join.
void write_entry(run_queue& q, scan_entry& e, std::vector<found_repeat>& kept)
{
    const settings& values = q.values;
    const output_format format = q.format;
    if (q.stored != nullptr && (e.chunked == nullptr || e.chunk.first == 0)) {
        enter_stage(stage_report);
        begin_on_writer(q, *e.record, e.prefix, e.side_prefixes);
        enter_stage(stage_output);
    }
    out_write(e.prefix);
    if (e.chunked == nullptr) {
        catalog_prepare_write(e.text, format, q.objects_written);
        out_write(e.text);
        if (q.keep_found)
            tally_entry(q, e, e.found);
        e.found = std::vector<found_repeat>();
    } else {
        chunked_record& c = *e.chunked;
        std::string text;
        kept.clear();
        join_chunk(*e.record, values, format, e.chunk, c.join, text, q.keep_found ? &kept : nullptr);
        if (e.last_of_record)
            finish_join(*e.record, values, format, c.join, text);
        catalog_prepare_write(text, format, q.objects_written);
        out_write(text);
        if (q.keep_found)
            tally_entry(q, e, kept);
        e.chunk.jumps = std::vector<chunk_jump>();
        e.chunk.text = std::string();
        e.chunk.found = std::vector<found_repeat>();
    }
}

// Gives back, in steps, the pages of a mapped input that lie before the
// bytes of the entries still to be written (all of them parsed).
void release_parsed(run_queue& q, uint64_t parsed_to)
{
    if (q.stored == nullptr || parsed_to < q.released_to + release_step)
        return;
    release_stored_bytes(*q.stored, q.released_to & ~uint64_t{4095}, parsed_to);
    q.released_to = parsed_to;
}

// An entry the writer may write: scanned, and (a chunk) of a record read whole.
bool writable(const scan_entry& e)
{
    return e.done && (e.chunked == nullptr || e.chunked->complete);
}

// Nothing more will be written: reading is over and the next entry, if
// any, is a chunk of a record that was never read whole (the reader ran
// out of memory inside it).
bool nothing_left(const run_queue& q)
{
    if (!q.reading_done)
        return false;
    return q.entries.empty() || (q.entries.front().chunked != nullptr && !q.entries.front().chunked->complete);
}

void write_ready(run_queue& q, progress_meter& progress)
{
    std::vector<scan_entry*> ready;
    std::vector<found_repeat> kept;
    std::vector<sequence_record*> done_frames;
    std::vector<record_batch*> done_batches;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        q.entry_done.wait(guard, [&] {
            return (!q.entries.empty() && writable(q.entries.front())) || nothing_left(q);
        });
        if (nothing_left(q)) {
            guard.unlock();
            if (q.reader_failed)
                out_of_memory(q.reader_failed_stage);
            return;
        }
        ready.clear();
        for (size_t i = 0; i < q.entries.size() && writable(q.entries[i]); ++i)
            ready.push_back(&q.entries[i]);
        guard.unlock();
        uint64_t released_bytes = 0;
        uint64_t released_bases = 0;
        uint64_t released_records = 0;
        done_frames.clear();
        done_batches.clear();
        for (scan_entry* e : ready) {
            released_bytes += e->held_bytes;
            released_bases += e->held_bases;
            if (e->parse != nullptr)
                continue; // a piece of a long record's bytes, parsed: nothing to write
            if (e->chunked != nullptr && e->chunked->dropped)
                continue; // a chunk of the record the run ends at
            if (e->batch != nullptr) {
                if (write_batch(q, *e, progress))
                    return;
                done_batches.push_back(e->batch);
                ++released_records;
                release_parsed(q, e->stored_end);
                continue;
            }
            if (e->failed && q.stored != nullptr) {
                stop_run(q, stored_ok, 0, 1, e->failed_stage);
                return;
            }
            if (e->failed)
                out_of_memory(e->failed_stage); // the entries before it are written
            if (e->null_record) {
                say_null_record(q.file_name, e->record);
            } else if (e->stop) {
                stop_run(q, e->error, e->bad, 0, stage_reader);
                return;
            } else {
                write_entry(q, *e, kept);
            }
            if (e->last_of_record) {
                release_parsed(q, e->stored_end);
                released_bases += e->record->capacity;
                if (!e->null_record)
                    note_record_done(progress, e->record->length);
                delete e->chunked;
                done_frames.push_back(e->record);
                ++released_records;
            }
        }
        release_output(released_records);
        guard.lock();
        for (size_t i = 0; i < ready.size(); ++i)
            q.entries.pop_front();
        // Pieces the reader parsed itself may lie past the next entry to
        // take: entries written were all taken or such pieces.
        q.next_to_take = q.next_to_take > ready.size() ? q.next_to_take - ready.size() : 0;
        q.held_bytes -= released_bytes;
        q.held_bases -= released_bases;
        for (sequence_record* frame : done_frames) {
            q.returned.push_back(frame);
            q.pooled_bytes += record_bytes(*frame);
        }
        for (record_batch* batch : done_batches) {
            q.returned_batches.push_back(batch);
            q.pooled_bytes += batch_bytes(*batch);
        }
        q.room.notify_one();
        if (q.next_to_take < q.entries.size())
            q.work_ready.notify_all(); // entries held back by the distance to the writer
    }
}

// The writer: reports in input order.  Memory exhausted here ends the run
// once what was written before is out.
void write_in_order(run_queue& q, progress_meter& progress)
{
    enter_stage(stage_output);
    try {
        write_ready(q, progress);
    } catch (const std::bad_alloc&) {
        out_of_memory(stage_output);
    }
}

// Wakes the workers once enough work has been handed on since they were
// last woken (or at once).
void announce(run_queue& q, uint64_t starts, bool now)
{
    q.bases_unannounced += starts;
    ++q.records_unannounced;
    if (now) {
        q.work_ready.notify_all();
    } else if (q.bases_unannounced >= q.options.batch_bases || q.records_unannounced >= q.options.batch_records) {
        q.work_ready.notify_one();
    } else {
        return;
    }
    q.bases_unannounced = 0;
    q.records_unannounced = 0;
}

uint64_t chunk_size(const run_queue& q)
{
    return std::max<uint64_t>(q.options.chunk_bases, 1);
}

// Hands on, under the lock, the chunks of a long record that can be
// scanned now: while the record is being read, each chunk whose starts and
// the lead behind them are read; once it is whole, all the rest.  Returns
// the starts handed on.
uint64_t hand_on_chunks(run_queue& q, sequence_record* record, chunked_record* c, uint64_t readable, bool whole)
{
    const uint64_t size = chunk_size(q);
    const uint64_t starts = static_cast<uint64_t>(readable) + 1;
    uint64_t handed = 0;
    for (;;) {
        const uint64_t first = c->next_first;
        uint64_t stop = first + size;
        if (whole) {
            if (first >= starts)
                break;
            stop = std::min(starts, stop);
        } else if (readable < stop || readable - stop < q.options.lead_bases) {
            break;
        }
        scan_entry e;
        e.record = record;
        e.chunked = c;
        e.chunk.first = first;
        e.chunk.stop = stop;
        e.chunk.keep_found = q.keep_found;
        e.readable = readable;
        e.last_of_record = whole && stop == starts;
        e.bases = stop - first;
        e.held_bytes = sizeof(scan_entry);
        q.entries.push_back(std::move(e));
        q.held_bytes += sizeof(scan_entry);
        if (c->first_entry == nullptr)
            c->first_entry = &q.entries.back();
        c->next_first = stop;
        handed += stop - first;
    }
    return handed;
}

// Hands one record read whole on as a whole entry or as its chunks, with
// what the output writes at the record's start (which depends on the
// records before it, so the reader writes it in input order).  A long
// record whose first chunks were handed on while it was read comes with
// them (c), and its last chunks follow now.
void hand_on(run_queue& q, sequence_record* record, chunked_record* c, run_output& out, uint64_t stored_end = 0)
{
    const uint64_t starts = static_cast<uint64_t>(record->length) + 1;
    std::vector<std::string> side_prefixes;
    // A mapped input's records are begun on the writer.
    if (q.stored == nullptr) {
        enter_stage(stage_report);
        begin_record_output(out, *record);
        if (!q.heads.reports.empty()) {
            side_outputs_begin_record(q.heads, *record, out);
            side_prefixes.reserve(q.heads.reports.size());
            for (side_output& head : q.heads.reports) {
                side_prefixes.push_back(std::move(head.out.text));
                head.out.text.clear();
            }
        }
    }
    enter_stage(stage_threads);
    std::string prefix;
    if (q.stored == nullptr) {
        prefix = std::move(out.text);
        out.text.clear();
    }
    uint64_t prefix_bytes = prefix.capacity() + side_prefixes.capacity() * sizeof(std::string);
    for (const std::string& side_prefix : side_prefixes)
        prefix_bytes += side_prefix.capacity();
    std::lock_guard<std::mutex> guard(q.lock);
    if (c == nullptr && starts <= chunk_size(q)) {
        scan_entry e;
        e.record = record;
        e.bases = starts;
        e.prefix = std::move(prefix);
        e.side_prefixes = std::move(side_prefixes);
        e.held_bytes = sizeof(scan_entry) + prefix_bytes + record_bytes(*record);
        q.held_bytes += e.held_bytes;
        q.held_bases += record->capacity;
        e.stored_end = stored_end;
        q.entries.push_back(std::move(e));
        announce(q, starts, false);
        return;
    }
    // While the record was read its frame was counted as it then was; now
    // the whole of it goes with its last entry.
    uint64_t counted = 0;
    if (c == nullptr)
        c = new chunked_record;
    else
        counted = sizeof(chunked_record) + sizeof(sequence_record) + c->counted_bases;
    hand_on_chunks(q, record, c, record->length, true);
    c->complete = 1;
    c->first_entry->prefix = std::move(prefix);
    c->first_entry->side_prefixes = std::move(side_prefixes);
    const uint64_t record_share = record_bytes(*record) + sizeof(chunked_record);
    q.entries.back().held_bytes += record_share;
    q.entries.back().stored_end = stored_end;
    c->first_entry->held_bytes += prefix_bytes;
    q.held_bytes += record_share + prefix_bytes - counted;
    q.held_bases += record->capacity - c->counted_bases;
    announce(q, starts, true);
    q.record_read.notify_all();
    q.entry_done.notify_one();
}

// Bases buffer of a new frame and the least that a frame keeps: short
// records fill their frames again and again without growing them.
constexpr uint64_t small_frame_bases = 64 << 10;

// A frame for the next record: one written before when there is one, else
// a new one.  The reader waits while the records in flight and the frames
// kept for reuse hold the window, unless nothing is in flight (so a record
// of any size is read); kept frames beyond the window are released, on this
// thread, which allocated them.
sequence_record* take_frame(run_queue& q, std::vector<sequence_record*>& spare)
{
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        if (spare.empty())
            spare.swap(q.returned);
        if (q.stopped)
            return nullptr;
        const bool room = q.held_bytes + q.pooled_bytes < q.options.window_bytes || q.held_bytes == 0;
        if (room && !spare.empty()) {
            sequence_record* frame = spare.back();
            spare.pop_back();
            q.pooled_bytes -= record_bytes(*frame);
            return frame;
        }
        if (room)
            break;
        if (!spare.empty()) {
            sequence_record* frame = spare.back();
            spare.pop_back();
            q.pooled_bytes -= record_bytes(*frame);
            guard.unlock();
            free_record(frame);
            guard.lock();
            continue;
        }
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
        q.work_ready.notify_all();
        q.room.wait(guard);
    }
    guard.unlock();
    auto* frame = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    char* bases = frame != nullptr ? static_cast<char*>(std::malloc(small_frame_bases)) : nullptr;
    if (bases == nullptr) {
        out_of_memory(stage_reader);
    }
    frame->bases = bases;
    frame->capacity = small_frame_bases;
    return frame;
}

// A frame goes back unused (no record was read into it).
void keep_frame(run_queue& q, std::vector<sequence_record*>& spare, sequence_record* frame)
{
    std::lock_guard<std::mutex> guard(q.lock);
    spare.push_back(frame);
    q.pooled_bytes += record_bytes(*frame);
}

// A frame kept for reuse holds the capacity of its longest record; one far
// larger than its record (a short record after a long one) is shrunk, so
// that the window counts what the record needs.
void fit_frame(sequence_record* record)
{
    const uint64_t wanted = std::max<uint64_t>(record->length, small_frame_bases);
    if (record->capacity <= 2 * wanted)
        return;
    if (record->mapped != 0) {
        release_bases_after(record, wanted);
        return;
    }
    // A failed shrink keeps the larger buffer, which still holds every base.
    if (void* shrunk = std::realloc(record->bases, static_cast<size_t>(wanted))) {
        record->bases = static_cast<char*>(shrunk);
        record->capacity = wanted;
    }
}

// Reads the bases of the record begun into the frame and hands it on.  A
// record that outgrows its first chunks moves into mapped space that
// never moves, and its chunks are handed on as their bases arrive.
// Returns 0 for a record without bases.
int read_and_hand_on(run_queue& q, const char* file_name, sequence_record* record, run_output& out)
{
    const uint64_t size = chunk_size(q);
    const uint64_t early = size <= UINT32_MAX && q.options.lead_bases <= UINT32_MAX ? 2 * size + q.options.lead_bases
                                                                                    : UINT64_MAX;
    chunked_record* c = nullptr;
    enter_stage(stage_reader);
    const int ended = read_more_bases(file_name, record, early);
    // Catalog formats name a record's loci by the records of the same name
    // before it, which the reader counts once the record is whole.
    if (!ended && !is_catalog_format(q.format) && map_bases(record)) {
        enter_stage(stage_threads);
        c = new chunked_record;
        c->counted_bases = record->capacity;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            q.held_bytes += sizeof(chunked_record) + sizeof(sequence_record) + record->capacity;
            q.held_bases += record->capacity;
            const uint64_t handed = hand_on_chunks(q, record, c, record->length, false);
            if (handed != 0)
                q.work_ready.notify_all();
        }
        for (;;) {
            enter_stage(stage_reader);
            if (read_more_bases(file_name, record, record->length + size))
                break;
            enter_stage(stage_threads);
            std::lock_guard<std::mutex> guard(q.lock);
            if (hand_on_chunks(q, record, c, record->length, false) != 0)
                q.work_ready.notify_all();
        }
    } else if (!ended) {
        read_more_bases(file_name, record, UINT64_MAX);
    }
    if (c == nullptr) {
        if (!end_record(file_name, record))
            return 0;
        fit_frame(record);
    }
    enter_stage(stage_threads);
    hold_output();
    hand_on(q, record, c, out);
    return 1;
}

// Hands on the batch of short records gathered so far (none: nothing).
void hand_on_batch(run_queue& q, record_batch*& batch)
{
    if (batch == nullptr)
        return;
    if (batch->stored.empty()) {
        std::lock_guard<std::mutex> guard(q.lock);
        q.returned_batches.push_back(batch);
        q.pooled_bytes += batch_bytes(*batch);
        batch = nullptr;
        return;
    }
    // The room for the records' frames and bases is taken here, so that
    // the window counts it before any worker fills it.
    batch->records.reserve(batch->stored.size());
    reserve_batch_bases(*batch);
    // Under few threads the reader, idle otherwise, parses the batch too.
    if (q.options.threads <= few_threads) {
        enter_stage(stage_reader);
        parse_batch(q, *batch);
        enter_stage(stage_threads);
    }
    hold_output();
    std::lock_guard<std::mutex> guard(q.lock);
    scan_entry e;
    e.batch = batch;
    e.bases = batch->stored_bytes;
    e.held_bases = batch->stored_bytes + batch->capacity;
    e.held_bytes = sizeof(scan_entry) + batch->stored_bytes + batch_bytes(*batch);
    e.stored_end = batch->stored.back().to;
    q.held_bytes += e.held_bytes;
    q.held_bases += e.held_bases;
    q.entries.push_back(std::move(e));
    announce(q, batch->stored_bytes, false);
    batch = nullptr;
}

// A batch to fill: one written before while the records in flight leave
// room in the window, else a new one while they and the batches kept for
// reuse leave room (so that no more batches are made than the window
// holds); or any once nothing is in flight.
record_batch* take_batch(run_queue& q)
{
    std::unique_lock<std::mutex> guard(q.lock);
    record_batch* batch = nullptr;
    for (;;) {
        if (q.stopped)
            return nullptr;
        const bool room = q.held_bytes < q.options.window_bytes || q.held_bytes == 0;
        if (room && !q.returned_batches.empty()) {
            batch = q.returned_batches.back();
            q.returned_batches.pop_back();
            q.pooled_bytes -= batch_bytes(*batch);
            break;
        }
        if (room && (q.held_bytes + q.pooled_bytes < q.options.window_bytes || q.held_bytes == 0))
            break;
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
        q.work_ready.notify_all();
        q.room.wait(guard);
    }
    guard.unlock();
    if (batch == nullptr)
        batch = new record_batch;
    batch->stored.clear();
    batch->stored_bytes = 0;
    batch->parsed = 0;
    batch->readable = 0;
    batch->parse_done = 0;
    batch->error = stored_ok;
    return batch;
}

void free_batch(record_batch* batch)
{
    std::free(batch->bases);
    delete batch;
}

// A long record of a mapped input while the reader hands on its pieces.
struct long_read {
    sequence_record* record = nullptr;
    piece_parse* parse = nullptr;
    std::vector<uint64_t> piece_starts; // where each piece's bytes begin
    uint64_t bases = 0;  // the bases of the pieces handed on, if every byte but the line ends is a base
    uint64_t from = 0;   // the record's first byte of bases
    int carry = 0;       // the next piece's first byte, a line feed, went with the piece before
};

// Begins a long record: its frame, with bases space for the bytes left in
// the file.  Returns 0 when the writer has ended the run.
int begin_long_record(run_queue& q, const stored_input& in, uint64_t line, uint64_t line_end,
                      std::vector<sequence_record*>& spare, long_read& r)
{
    enter_stage(stage_threads);
    sequence_record* record = take_frame(q, spare);
    if (record == nullptr)
        return 0;
    enter_stage(stage_reader);
    parse_stored_description(in.data + line, static_cast<size_t>(line_end - line), record->description);
    record->length = 0;
    record->name_seen_before = 0;
    if (!map_bases(record, in.size - line_end))
        throw std::bad_alloc();
    enter_stage(stage_threads);
    r = long_read{};
    r.record = record;
    r.from = line_end + 1;
    r.parse = new piece_parse;
    r.parse->record = record;
    r.parse->released_to = r.from;
    r.parse->chunked = new chunked_record;
    std::lock_guard<std::mutex> guard(q.lock);
    q.held_bytes += sizeof(chunked_record) + sizeof(sequence_record);
    return 1;
}

// Parses the oldest piece nobody has taken while more than a few wait (so
// that the bytes found and not yet parsed stay few however busy the
// workers are).  Called with the lock held.
void parse_waiting_piece(run_queue& q, std::unique_lock<std::mutex>& guard)
{
    const size_t most_waiting =
        q.options.threads <= few_threads ? 0 : static_cast<size_t>(std::min(q.options.threads, 12)) + 4;
    if (q.unparsed_pieces.size() <= most_waiting)
        return;
    scan_entry* e = q.unparsed_pieces.front();
    q.unparsed_pieces.pop_front();
    guard.unlock();
    const int regular = parse_piece(q, *e);
    guard.lock();
    e->done = 1;
    const parsed_bytes release = piece_parsed(q, *e, regular);
    q.entry_done.notify_one();
    if (release.to != 0) {
        guard.unlock();
        release_stored_bytes(*q.stored, release.from, release.to);
        guard.lock();
    }
}

// Hands on the bytes [from, to) of a long record, holding `lines` line
// feeds and carriage returns, as a piece to parse.  A piece does not end
// between a carriage return and its line feed: the line feed goes with it.
void hand_on_piece(run_queue& q, const stored_input& in, long_read& r, uint64_t from, uint64_t to, uint64_t lines)
{
    if (r.carry) {
        r.carry = 0;
        ++from;
        --lines;
    }
    if (from >= to)
        return;
    if (to < in.size && in.data[to - 1] == '\r' && in.data[to] == '\n') {
        ++to;
        ++lines;
        r.carry = 1;
    }
    const uint64_t piece_bases = to - from - lines;
    r.piece_starts.push_back(from);
    sequence_record* record = r.record;
    piece_parse* parse = r.parse;
    std::unique_lock<std::mutex> guard(q.lock);
    parse_waiting_piece(q, guard);
    scan_entry e;
    e.parse = parse;
    e.piece_index = parse->piece_ends.size();
    e.piece_from = from;
    e.piece_to = to;
    e.piece_at = r.bases;
    e.piece_bases = piece_bases;
    e.bases = to - from;
    e.held_bytes = sizeof(scan_entry);
    parse->piece_ends.push_back(r.bases + piece_bases);
    parse->piece_byte_ends.push_back(to);
    parse->piece_done.push_back(0);
    r.bases += piece_bases;
    ++parse->pieces_left;
    record->capacity = std::max(record->capacity, r.bases);
    q.held_bytes += e.held_bytes + piece_bases;
    q.held_bases += piece_bases;
    // Its place in the list first, so that no piece is in the queue that
    // the list does not hold (the list is how pieces are taken).
    q.unparsed_pieces.push_back(nullptr);
    try {
        q.entries.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        q.unparsed_pieces.pop_back();
        throw;
    }
    q.unparsed_pieces.back() = &q.entries.back();
    q.work_ready.notify_one();
}


// Ends a long record whose bytes end at `to`: once every piece is parsed
// (those nobody has taken are parsed here), hands it on whole, or (an
// error in its bases, or none) what the writer says of it.  Returns 0 when
// the run ends at the record.
int finish_long_record(run_queue& q, const stored_input& in, long_read& r, uint64_t to, run_output& out)
{
    sequence_record* record = r.record;
    piece_parse* parse = r.parse;
    const uint64_t bases = r.bases;
    {
        // The pieces no worker has taken yet are parsed here rather than
        // waited for.
        std::vector<scan_entry*> mine;
        std::unique_lock<std::mutex> guard(q.lock);
        mine.assign(q.unparsed_pieces.begin(), q.unparsed_pieces.end());
        q.unparsed_pieces.clear();
        for (scan_entry* e : mine) {
            guard.unlock();
            const int regular = parse_piece(q, *e);
            guard.lock();
            e->done = 1;
            const parsed_bytes release = piece_parsed(q, *e, regular);
            q.entry_done.notify_one();
            if (release.to != 0) {
                guard.unlock();
                release_stored_bytes(in, release.from, release.to);
                guard.lock();
            }
        }
        q.pieces_parsed.wait(guard, [&] { return parse->pieces_left == 0; });
        // The pieces' bases were counted while they were parsed; the
        // record is counted whole from here on.
        q.held_bytes -= bases;
        q.held_bases -= bases;
    }
    // From the first irregular piece on the bytes are parsed again, here,
    // with the rules of one thread (the bases before it are right, and
    // chunks handed on may be reading them).
    stored_bases parsed;
    parsed.length = bases;
    const uint64_t limit = record_length_limit;
    const size_t irregular = parse->first_irregular;
    if (irregular != SIZE_MAX) {
        const uint64_t before = irregular == 0 ? 0 : parse->piece_ends[irregular - 1];
        if (before <= limit) {
            enter_stage(stage_reader);
            const uint64_t at = r.piece_starts[irregular];
            parse_stored_bases(in.data + at, static_cast<size_t>(to - at), record->bases + before, bases - before,
                               limit - before, parsed);
            enter_stage(stage_threads);
            parsed.length += before;
        } else {
            parsed.error = stored_too_long;
        }
    } else if (bases > limit) {
        parsed.error = stored_too_long;
    }
    chunked_record* c = parse->chunked;
    const int early_chunks = c->first_entry != nullptr;
    const uint64_t parsed_prefix = parse->parsed_pieces != 0 ? parse->piece_ends[parse->parsed_pieces - 1] : 0;
    delete parse;
    r.parse = nullptr;
    if (parsed.error == stored_ok && parsed.length != 0 &&
        record->capacity > 2 * std::max<uint64_t>(parsed.length, 1 << 16))
        release_bases_after(record, std::max<uint64_t>(parsed.length, 1 << 16));
    hold_output();
    if (parsed.error != stored_ok || parsed.length == 0) {
        // The writer says it in its turn, and ends the run at an error.
        std::lock_guard<std::mutex> guard(q.lock);
        q.held_bytes -= sizeof(chunked_record) + sizeof(sequence_record);
        if (early_chunks) {
            // Its chunks handed on are dropped: the writer passes them by.
            // A chunk that waits for the whole record is scanned again on
            // the bases parsed right, and its results are dropped.
            c->dropped = 1;
            record->length = static_cast<uint32_t>(parsed_prefix);
            c->complete = 1;
            q.record_read.notify_all();
        } else {
            delete c;
        }
        scan_entry e;
        e.record = record;
        e.stop = parsed.error != stored_ok;
        e.error = parsed.error;
        e.bad = parsed.bad;
        e.null_record = parsed.error == stored_ok;
        e.done = 1;
        e.stored_end = to;
        e.held_bytes = sizeof(scan_entry) + record_bytes(*record);
        q.held_bytes += e.held_bytes;
        q.held_bases += record->capacity;
        q.entries.push_back(std::move(e));
        q.entry_done.notify_one();
        return parsed.error == stored_ok;
    }
    record->length = static_cast<uint32_t>(parsed.length);
    hand_on(q, record, c, out, to);
    return 1;
}

// The bytes of the bases of the record being stitched together while it
// is short, kept to be handed on as pieces should it grow long.
struct bases_span {
    uint64_t from;
    uint64_t to;
    uint64_t lines;
};

// The reader's state while it stitches the blocks' summaries into records.
struct stitch_state {
    int in_description = 1; // in a description line (from line), else in a record's bases
    uint64_t line = 0;
    uint64_t line_end = 0;
    uint64_t from = 0;
    uint64_t bases = 0;     // the record's bases so far, if every byte but the line ends is a base
    std::vector<bases_span> spans;
    int is_long = 0;
    long_read long_record;
    record_batch* batch = nullptr;
    int stopped = 0;        // the run ends (an error in a long record, or the writer ended it)
};

// A record's bases go on: kept while the record is short, handed on as
// pieces once it is long.
void add_bases(run_queue& q, const stored_input& in, stitch_state& st, uint64_t from, uint64_t to, uint64_t lines,
               std::vector<sequence_record*>& spare)
{
    if (st.stopped || from >= to)
        return;
    st.bases += to - from - lines;
    if (st.is_long) {
        hand_on_piece(q, in, st.long_record, from, to, lines);
        return;
    }
    st.spans.push_back(bases_span{from, to, lines});
    if (st.bases < chunk_size(q))
        return;
    // Long: the short records before it go on first.
    hand_on_batch(q, st.batch);
    if (!begin_long_record(q, in, st.line, st.line_end, spare, st.long_record)) {
        st.stopped = 1;
        return;
    }
    st.is_long = 1;
    for (const bases_span& span : st.spans)
        hand_on_piece(q, in, st.long_record, span.from, span.to, span.lines);
    st.spans.clear();
}

// The record whose bases end at `to` goes on.
void end_record_at(run_queue& q, const stored_input& in, stitch_state& st, uint64_t to, run_output& out)
{
    if (st.stopped)
        return;
    if (st.is_long) {
        st.is_long = 0;
        if (!finish_long_record(q, in, st.long_record, to, out))
            st.stopped = 1;
        return;
    }
    if (st.batch == nullptr)
        st.batch = take_batch(q);
    if (st.batch == nullptr) {
        st.stopped = 1; // the writer has ended the run
        return;
    }
    st.batch->stored.push_back(stored_record{st.line, st.line_end, st.from, to});
    st.batch->stored_bytes += to - st.from;
    if (st.batch->stored_bytes >= q.options.batch_bases ||
        st.batch->stored.size() >= static_cast<size_t>(q.options.batch_records))
        hand_on_batch(q, st.batch);
}

void begin_bases(stitch_state& st, uint64_t line_end)
{
    st.in_description = 0;
    st.line_end = line_end;
    st.from = line_end + 1;
    st.bases = 0;
    st.spans.clear();
}

// Stitches one block's summary onto what came before.  Returns 1 when the
// input ends in it.
int stitch_block(run_queue& q, const stored_input& in, const block_summary& b, stitch_state& st,
                 std::vector<sequence_record*>& spare, run_output& out)
{
    const bool has_line_feed = b.line_feed < b.end;
    if (st.in_description) {
        if (!has_line_feed)
            return b.input_ends; // the input ends inside the description line: no record
        begin_bases(st, b.line_feed);
    } else {
        const uint64_t head_limit = has_line_feed ? b.line_feed + 1 : b.end;
        add_bases(q, in, st, b.start, b.head_end, b.head_lines, spare);
        if (b.head_end < head_limit) {
            end_record_at(q, in, st, b.head_end, out);
            st.in_description = 1;
            st.line = b.head_end;
            if (!has_line_feed)
                return b.input_ends;
            begin_bases(st, b.line_feed);
        } else if (!has_line_feed) {
            if (b.input_ends)
                end_record_at(q, in, st, b.end, out);
            return b.input_ends;
        }
    }
    uint64_t at = b.line_feed + 1;
    for (const description_mark& m : b.marks) {
        add_bases(q, in, st, at, m.greater, m.lines_before, spare);
        end_record_at(q, in, st, m.greater, out);
        st.in_description = 1;
        st.line = m.greater;
        if (m.line_end == b.end)
            return b.input_ends; // the line goes on in the next block
        begin_bases(st, m.line_end);
        at = m.line_end + 1;
    }
    add_bases(q, in, st, at, b.end, b.tail_lines, spare);
    if (b.input_ends)
        end_record_at(q, in, st, b.end, out);
    return b.input_ends;
}

// Reads the records of a mapped input from its first '>' at first.  The
// workers summarise blocks of it a little ahead (where the descriptions
// and the line ends are); the reader stitches the summaries together in
// order: short records go on in batches, long ones as pieces of bytes to
// parse and then as chunks.
void read_stored_records(run_queue& q, const stored_input& in, uint64_t first, std::vector<sequence_record*>& spare,
                         run_output& out)
{
    const uint64_t block_bytes = q.options.piece_bytes;
    // A few blocks ahead keep the reader fed (a worker summarises a block
    // in a fraction of a millisecond, the reader stitches it far faster);
    // more would only hold more of the file's pages.
    const size_t ahead = static_cast<size_t>(std::min(q.options.threads, 3)) + 1;
    uint64_t next_start = first;
    stitch_state st;
    st.line = first;
    block_summary own; // a summary made here of a block whose worker is slow
    for (;;) {
        std::unique_lock<std::mutex> guard(q.lock);
        // Blocks stitched go, once no worker is still at them.
        while (!q.blocks.empty() && q.blocks.front().consumed &&
               (q.blocks.front().done || !q.blocks.front().claimed))
            q.blocks.pop_front();
        size_t waiting = 0;
        for (const block_job& b : q.blocks)
            waiting += !b.consumed;
        for (; waiting < ahead && next_start < in.size; ++waiting) {
            q.blocks.emplace_back();
            q.blocks.back().start = next_start;
            next_start = in.size - next_start > block_bytes ? next_start + block_bytes : in.size;
            q.blocks.back().end = next_start;
            q.work_ready.notify_one();
        }
        block_job* job = nullptr;
        for (block_job& b : q.blocks) {
            if (!b.consumed) {
                job = &b;
                break;
            }
        }
        if (job == nullptr)
            break;
        const block_summary* summary = &job->summary;
        if (!job->claimed) {
            job->claimed = 1;
            guard.unlock();
            summarize_block(in, job->start, job->end, job->summary);
            guard.lock();
            job->done = 1;
        } else if (!job->done) {
            // A worker that does not finish soon (one the system does not
            // run, on a busy machine) is not waited for: the block is
            // summarised here too, and the worker's summary is dropped.
            q.block_summarized.wait_for(guard, std::chrono::microseconds(500), [&] { return job->done != 0; });
            if (!job->done) {
                guard.unlock();
                summarize_block(in, job->start, job->end, own);
                guard.lock();
                summary = &own;
            }
        }
        job->consumed = 1;
        const int redo = summary == &job->summary && job->failed;
        guard.unlock();
        if (redo)
            summarize_block(in, job->start, job->end, job->summary);
        enter_stage(stage_reader);
        const int ended = stitch_block(q, in, *summary, st, spare, out);
        enter_stage(stage_threads);
        if (ended || st.stopped)
            break;
    }
    if (!st.stopped)
        hand_on_batch(q, st.batch);
}

} // namespace

void run_parallel(const char* file_name, const settings& values, run_output& out, side_outputs& sides,
                  progress_meter& progress, const parallel_options& options)
{
    enter_stage(stage_threads);
    // Shared with threads that a fatal exit leaves running: never destroyed then.
    auto* q = new run_queue;
    q->options = options;
    q->options.threads = std::max(options.threads, 1);
    q->options.batch_records = std::max(options.batch_records, 1);
    q->options.chunk_bases = std::max<uint64_t>(options.chunk_bases, 1);
    q->options.lead_bases = std::min(options.lead_bases, UINT64_MAX - q->options.chunk_bases);
    q->format = out.format;
    q->values = values;
    // The writer counts; the reader's out only begins each record.
    q->tally.count_repeats = out.count_repeats;
    q->tally.draw_landscape = out.draw_landscape;
    out.count_repeats = false;
    out.draw_landscape = false;
    q->sides = &sides;
    q->heads.reports.resize(sides.reports.size());
    for (size_t i = 0; i < sides.reports.size(); ++i) {
        q->heads.reports[i].name = sides.reports[i].name;
        q->heads.reports[i].out.format = sides.reports[i].out.format;
    }
    q->keep_found = q->tally.count_repeats || q->tally.draw_landscape || !sides.reports.empty();
    // A plain file is mapped and its records parsed on the workers; a
    // catalog names each record by the records of the same name before it
    // while it is scanned, so it is read through the stream.
    stored_input stored;
    uint64_t first_record = UINT64_MAX;
    q->options.piece_bytes = std::max<uint64_t>(options.piece_bytes, 1);
    if (options.map_input && !is_catalog_format(q->format) && map_stored_input(stored)) {
        first_record = first_record_offset(stored);
        if (first_record == UINT64_MAX)
            unmap_stored_input(stored); // the stream's reader says what is wrong with its start
    }
    if (stored.data != nullptr) {
        q->stored = &stored;
        q->begin_out = &out;
        q->file_name = file_name;
    }
    // From here on the writer thread writes: what came before goes first.
    out_write(out.text);
    out.text.clear();
    begin_output_hold();
    // A thread that cannot be started (no memory for its stack) ends the
    // run before any record is read.
    std::vector<std::vector<taken_entry>> batches; // each worker's room for a batch
    std::vector<std::thread> workers;
    std::thread writer;
    try {
        batches.resize(static_cast<size_t>(q->options.threads));
        for (std::vector<taken_entry>& batch : batches)
            batch.reserve(static_cast<size_t>(q->options.batch_records));
        workers.reserve(batches.size());
        for (std::vector<taken_entry>& batch : batches)
            workers.emplace_back(work, std::ref(*q), std::ref(batch));
        writer = std::thread(write_in_order, std::ref(*q), std::ref(progress));
    } catch (const std::bad_alloc&) {
        out_of_memory(stage_threads);
    } catch (const std::system_error&) {
        out_of_memory(stage_threads);
    }

    std::vector<sequence_record*> spare; // frames for the next records, this thread's
    // Memory exhausted on this thread stops the reading; the writer writes
    // what was handed on before and then ends the run with the message.
    try {
        if (q->stored != nullptr) {
            read_stored_records(*q, stored, first_record, spare, out);
            the_input.at_end = 1;
        }
        while (!the_input.at_end) {
            enter_stage(stage_threads);
            sequence_record* record = take_frame(*q, spare);
            if (record == nullptr)
                break;
            enter_stage(stage_reader);
            if (!begin_record(record) || !read_and_hand_on(*q, file_name, record, out)) {
                enter_stage(stage_threads);
                keep_frame(*q, spare, record);
            }
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> guard(q->lock);
        q->reader_failed = 1;
        q->reader_failed_stage = current_stage();
    }
    {
        std::lock_guard<std::mutex> guard(q->lock);
        q->reading_done = 1;
        q->work_ready.notify_all();
        q->entry_done.notify_all();
    }
    for (std::thread& t : workers)
        t.join();
    writer.join();
    if (q->stopped) {
        // Every report before the record that ends the run is written;
        // its message comes last, as on one thread.
        end_output_hold();
        if (q->stop_memory)
            out_of_memory(q->stop_stage);
        if (q->stop_error == stored_bad_char)
            say_bad_char(file_name, q->stop_bad);
        else
            say_too_long(file_name);
        fatal_exit(1);
    }
    if (q->objects_written)
        out.catalog.first_object_pending = 0;
    out.count_repeats = q->tally.count_repeats;
    out.draw_landscape = q->tally.draw_landscape;
    out.stats = q->tally.stats;
    out.shape = std::move(q->tally.shape);
    for (sequence_record* frame : spare)
        free_record(frame);
    for (sequence_record* frame : q->returned)
        free_record(frame);
    for (record_batch* batch : q->returned_batches)
        free_batch(batch);
    unmap_stored_input(stored);
    end_output_hold();
    delete q;
}
